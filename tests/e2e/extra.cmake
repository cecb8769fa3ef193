# The end-to-end scenarios start the build's own programs: the setup
# program, the uninstaller, the stand-in application and a stand-in of a
# newer and an older version (tests/e2e_standins/<version>/Sawline.exe).
qu_standin(e2e_standin_newer Sawline 6.6.0.0)
set_target_properties(e2e_standin_newer PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/e2e_standins/6.6.0.0)
add_dependencies(e2e_tests setup uninstaller standin_app e2e_standin_newer)
# An older stand-in, for the update over an older installation.
qu_standin(e2e_standin_older Sawline 6.4.9.9)
set_target_properties(e2e_standin_older PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/e2e_standins/6.4.9.9)
add_dependencies(e2e_tests e2e_standin_older)
