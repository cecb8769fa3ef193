# The end-to-end scenarios start the build's own programs: the setup
# program, the uninstaller, the stand-in application and a stand-in of a
# newer and an older version (tests/e2e_standins/<version>/Sawline.exe).
qu_standin(e2e_standin_newer Sawline 6.6.0.0)
set_target_properties(e2e_standin_newer PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/e2e_standins/6.6.0.0)
add_dependencies(e2e_tests setup uninstaller standin_app e2e_standin_newer)
# The demo's next version and a second product (tests/product/extra.cmake).
add_dependencies(e2e_tests next_product acme_product)
# An older stand-in, for the update over an older installation.
qu_standin(e2e_standin_older Sawline 6.4.9.9)
set_target_properties(e2e_standin_older PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/e2e_standins/6.4.9.9)
add_dependencies(e2e_tests e2e_standin_older)

# A setup program of an older version of the product: the demo payload with
# the 6.4.9.9 stand-in as its application, embedded through the same
# resource script as the setup program's own archive, and linked like the
# setup program (tests/e2e_older_setup/InstallSawline6.05h.exe).
set(e2e_older ${CMAKE_CURRENT_BINARY_DIR}/e2e_older_setup)
qu_demo_manifest(${e2e_older}/older.manifest e2e_standin_older)
qu_pack_archive(${e2e_older}/payload.bz2 ${e2e_older}/older.manifest "Packing the payload of the older setup program"
  DEPENDS e2e_standin_older uninstaller)
add_custom_target(e2e_older_archive DEPENDS ${e2e_older}/payload.bz2)
qu_test_setup_program(e2e_setup_older ${e2e_older} ${e2e_older}/payload.bz2 e2e_older_archive)
add_dependencies(e2e_tests e2e_setup_older)

# The host program that swaps a folder for a link while the setup program
# works in it (the link scenarios), beside the test programs.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/e2e/link_swapper.py ${CMAKE_CURRENT_BINARY_DIR}/e2e_link_swapper.py COPYONLY)
