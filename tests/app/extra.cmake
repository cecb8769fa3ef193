# The end-to-end tests start the setup program itself and the stand-in
# application.
add_dependencies(app_tests setup standin_app)
target_link_libraries(app_tests PRIVATE qu_standin_core)
