# The end-to-end tests start the setup program itself and stand-in
# applications of several versions, each built into a folder of its own as
# tests/standins/<version>/Sawline.exe.
set(qu_standin_versions 6.5.8.1 6.5.8.2 6.6.0.0 6.5.8.0 6.4.9.9 none)
foreach(version IN LISTS qu_standin_versions)
  string(REPLACE "." "_" suffix ${version})
  qu_standin(standin_${suffix} Sawline ${version})
  set_target_properties(standin_${suffix} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standins/${version})
  add_dependencies(app_tests standin_${suffix})
endforeach()
add_dependencies(app_tests setup standin_app uninstaller)
target_link_libraries(app_tests PRIVATE qu_standin_core)

# Setup programs whose version resources lack the identity, for its fallbacks.
foreach(variant without_application_id without_version without_manifest)
  add_executable(setup_${variant} WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp $<TARGET_OBJECTS:qu_resources>
                 $<TARGET_OBJECTS:qu_payload_resource> ${CMAKE_CURRENT_SOURCE_DIR}/app/setup_${variant}.rc)
  set_target_properties(setup_${variant} PROPERTIES OUTPUT_NAME "SetupVariant_${variant}"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/setups)
  target_link_options(setup_${variant} PRIVATE -municode -mwindows)
  target_link_libraries(setup_${variant} PRIVATE ${QU_LIBRARIES} qu_deps ${QU_SYSTEM_LIBS})
  add_dependencies(app_tests setup_${variant})
endforeach()

# The shipped programs import known DLLs only (the list is in the script).
add_test(NAME Programs.ImportKnownDllsOnly
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/imports_test.sh ${CMAKE_OBJDUMP}
    $<TARGET_FILE:setup> $<TARGET_FILE:uninstaller> $<TARGET_FILE:standin_app>)

# A library planted beside the setup program under a system library's name:
# built as tests/planted/planted.dll, copied under those names by the test.
add_library(planted_dll SHARED ${CMAKE_CURRENT_SOURCE_DIR}/app/planted/planted_dll.c)
set_target_properties(planted_dll PROPERTIES PREFIX "" OUTPUT_NAME "planted"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/planted)
add_dependencies(app_tests planted_dll)
