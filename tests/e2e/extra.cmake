# The end-to-end scenarios start the build's own programs: the setup
# program, the uninstaller, the stand-in application and a stand-in of a
# newer version (tests/e2e_standins/6.6.0.0/Sawline.exe).
qu_standin(e2e_standin_newer Sawline 6.6.0.0)
set_target_properties(e2e_standin_newer PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/e2e_standins/6.6.0.0)
add_dependencies(e2e_tests setup uninstaller standin_app e2e_standin_newer)
