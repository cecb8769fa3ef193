# The engine's tests read the setup program's archive resource.
target_sources(engine_tests PRIVATE $<TARGET_OBJECTS:qu_payload_resource>)

# The program is its own file holder in a second mode.
target_sources(engine_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/file_holder_child.cpp)

# Fixtures of the payload tests, built next to engine_tests.exe:
#   payload_fixtures/demo/     the demo manifest and its files
#   payload_fixtures/demo.bz2  the archive the packer makes of them

set(payload_fixtures ${CMAKE_CURRENT_BINARY_DIR}/payload_fixtures)
file(GLOB_RECURSE demo_payload_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/payload/*)
add_custom_command(OUTPUT ${payload_fixtures}/demo.bz2
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${payload_fixtures}/demo
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/res/payload ${payload_fixtures}/demo
  COMMAND ${QU_PACKER} pack ${payload_fixtures}/demo/demo.manifest ${payload_fixtures}/demo.bz2 --no-progress
    --any-program
  DEPENDS qu_packer ${QU_PACKER} ${demo_payload_files}
  COMMENT "Packing the demo payload for the tests"
  VERBATIM)
add_custom_target(payload_fixtures DEPENDS ${payload_fixtures}/demo.bz2)
add_dependencies(engine_tests payload_fixtures)

# The packer itself runs on the build machine.
add_test(NAME Packer.ManifestsListingAndDamagedArchives
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/engine/packer_test.sh ${QU_PACKER} ${CMAKE_CURRENT_BINARY_DIR}/packer_test_work)

# The packer's checks of the main program and the uninstaller: a program of
# this build with the offered version, one without a version resource and a
# library.
add_test(NAME Packer.DeliveredProgramsChecked
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/engine/packer_programs_test.sh ${QU_PACKER}
    ${CMAKE_CURRENT_BINARY_DIR}/packer_programs_work $<TARGET_FILE:uninstaller> ${QU_OFFERED_VERSION}
    $<TARGET_FILE:standin_none> $<TARGET_FILE:planted_dll>)

# Links made for real (Unix symbolic links that Wine shows as links).
add_test(NAME RealLinks.MadeByTheShell
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/engine/links_test.sh ${CMAKE_SOURCE_DIR}/tools/wine-run ${QU_WINE_PREFIX}
    $<TARGET_FILE:engine_tests>)

# Archives of every bzip2 writer at hand: the packer (libbz2) at levels 1
# and 9, and the bzip2, pbzip2 and lbzip2 programs.
set(bzip2_fixtures ${payload_fixtures}/bzip2)
add_custom_command(OUTPUT ${bzip2_fixtures}/pbzip2-9.bz2
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/engine/make_bzip2_archives.sh ${QU_PACKER} ${bzip2_fixtures}
  DEPENDS qu_packer ${QU_PACKER} ${CMAKE_CURRENT_SOURCE_DIR}/engine/make_bzip2_archives.sh
  COMMENT "Compressing the bzip2 writer fixtures"
  VERBATIM)
add_custom_target(bzip2_fixtures DEPENDS ${bzip2_fixtures}/pbzip2-9.bz2)
add_dependencies(engine_tests bzip2_fixtures)
