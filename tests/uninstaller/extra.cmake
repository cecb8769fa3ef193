# The uninstaller's tests start the program of the build and check its
# resources; the setup program's payload must carry it.
add_dependencies(uninstaller_tests uninstaller)
add_test(NAME Uninstaller.PackedIntoThePayload
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/uninstaller/packed_test.sh ${QU_PACKER}
    ${CMAKE_BINARY_DIR}/res/payload.bz2 $<TARGET_FILE:uninstaller>)
