# The end-to-end tests start the setup program itself.
add_dependencies(app_tests setup)
