# The ui tests: a page larger than the frame's page area, and the setup
# program's own version record for the About box.
target_sources(ui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui/test_pages.rc)
