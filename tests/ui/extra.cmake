# The ui tests: a page larger than the frame's page area, and the setup
# program's own version record for the About box.
target_sources(ui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui/test_pages.rc)

# The program is its own file holder in a second mode. The progress page's
# tests install the archive embedded in the test program (the demo payload
# with the stand-in application).
target_sources(ui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/file_holder_child.cpp
  $<TARGET_OBJECTS:qu_payload_resource>)

# Every text fits, and the pictures follow the dpi, at 144 dpi (150 %) too:
# the same cases in a prefix of their own whose screen has that dpi.
add_test(NAME TextFit.At144Dpi
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ui/at_dpi.sh 144 ${CMAKE_BINARY_DIR}/wineprefix-dpi144
    $<TARGET_FILE:ui_tests> "TextFit*:Dpi*")
set_tests_properties(TextFit.At144Dpi PROPERTIES TIMEOUT 600 ENVIRONMENT "QU_BUILD_DIR=${CMAKE_BINARY_DIR}")
# The kill table cuts the uninstaller's removal too.
target_link_libraries(ui_tests PRIVATE qu_uninstaller)
# A real small drive (a tmpfs mapped as a drive letter): skipped where the
# machine does not let the test mount one.
add_test(NAME SmallDrive.MountedForTheTest
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ui/small_drive_test.sh ${CMAKE_SOURCE_DIR}/tools/wine-run ${QU_WINE_PREFIX}
    $<TARGET_FILE:ui_tests>)
set_tests_properties(SmallDrive.MountedForTheTest PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
  ENVIRONMENT "QU_BUILD_DIR=${CMAKE_BINARY_DIR}")
