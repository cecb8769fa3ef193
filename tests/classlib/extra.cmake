# Dialog templates of the class-library tests.
target_sources(classlib_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/classlib/test_dialogs.rc)
