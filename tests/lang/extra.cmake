# Fixtures of the lang tests, built next to lang_tests.exe.

# Resource-only libraries carrying crafted version resources.
set(lang_version_fixtures
  ver_1252_only ver_two_unicode ver_flags ver_beta ver_plain ver_fugenwerk ver_fugenwerk_space ver_no_root)
foreach(fixture IN LISTS lang_version_fixtures)
  add_library(${fixture} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/lang/fixtures/${fixture}.rc
              ${CMAKE_CURRENT_SOURCE_DIR}/lang/fixtures/no_code.c)
  set_target_properties(${fixture} PROPERTIES PREFIX "" SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(lang_tests ${fixture})
endforeach()

# A child program that answers in another user language (its Wine process
# takes the user's language from LC_ALL) and carries the setup program's own
# version resource.
add_executable(lang_probe ${CMAKE_CURRENT_SOURCE_DIR}/lang/probe/lang_probe.cpp
  $<TARGET_OBJECTS:qu_resources> ${CMAKE_SOURCE_DIR}/res/setup_program.rc)
target_link_options(lang_probe PRIVATE -municode)
target_link_libraries(lang_probe PRIVATE qu_lang qu_deps ${QU_SYSTEM_LIBS})
set_target_properties(lang_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(lang_tests lang_probe)

# Under Wine the user's language follows LC_ALL of the Wine process (child
# processes inherit their parent's): the user-language tests run again, once
# per language, each told which LANGID to expect.
set(lang_user_languages
  nl_NL.UTF-8=1043 ja_JP.UTF-8=1041 fr_FR.UTF-8=1036 de_DE.UTF-8=1031 zh_CN.UTF-8=2052 zh_SG.UTF-8=4100
  zh_TW.UTF-8=1028 zh_HK.UTF-8=3076 cs_CZ.UTF-8=1029 hu_HU.UTF-8=1038)
foreach(entry IN LISTS lang_user_languages)
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 locale)
  list(GET parts 1 language)
  add_test(NAME UserLanguage.StartupChoice.${locale} COMMAND lang_tests --gtest_filter=UserLanguage.*)
  set_tests_properties(UserLanguage.StartupChoice.${locale} PROPERTIES TIMEOUT 120
    ENVIRONMENT "LC_ALL=${locale};QU_EXPECTED_USER_LANGUAGE=${language}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endforeach()
