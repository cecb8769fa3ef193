# The uninstaller's tests start the program of the build and check its
# resources; the setup program's payload must carry it.
add_dependencies(uninstaller_tests uninstaller)
# The makers' payloads are resolved by the setup program's own resolver.
target_link_libraries(uninstaller_tests PRIVATE qu_engine)
add_test(NAME Uninstaller.PackedIntoThePayload
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/uninstaller/packed_test.sh ${QU_PACKER}
    ${CMAKE_BINARY_DIR}/res/payload.bz2 $<TARGET_FILE:uninstaller>)

# Stand-ins for the uninstaller's copy (exit code 21) and for another user's
# program put in its place (66), built next to the test program.
foreach(probe good:21 evil:66)
  string(REPLACE ":" ";" parts ${probe})
  list(GET parts 0 name)
  list(GET parts 1 code)
  add_executable(copy_probe_${name} ${CMAKE_CURRENT_SOURCE_DIR}/uninstaller/probe/exit_code.c)
  target_compile_definitions(copy_probe_${name} PRIVATE QU_EXIT_CODE=${code})
  set_target_properties(copy_probe_${name} PROPERTIES OUTPUT_NAME "copy_probe_${name}")
  add_dependencies(uninstaller_tests copy_probe_${name})
endforeach()
