# The signing build, tried with a certificate that its test makes
# (signing_test.sh): the test writes the certificate and the password files
# named below, then builds these targets, which are left out of the normal
# build:
#   signing_test_setup            the demo setup program, its installed program
#                                 and uninstaller signed before packing, itself
#                                 signed after linking (signing/setup/)
#   signing_test_wrong_manifest   the same signing of the payload's programs,
#   signing_test_wrong_program    and of a linked program, with a wrong
#                                 password: both must fail
# The signatures carry no time stamp (the tests need no network).
# E2E.SignedSetup then runs the installation and removal scenario with the
# signed setup program.
if(NOT QU_OSSLSIGNCODE)
  message(WARNING "osslsigncode is missing: the signing tests are left out (run tools/setup.sh)")
  return()
endif()
set(signing ${CMAKE_CURRENT_BINARY_DIR}/signing)
set(signing_certificate ${signing}/certificate)

qu_demo_manifest(${signing}/demo.manifest standin_app)
qu_signed_manifest(${signing}/demo.manifest ${signing}/payload/payload.manifest
  ${signing_certificate}/test.p12 ${signing_certificate}/password DEPENDS standin_app uninstaller)
qu_pack_archive(${signing}/payload.bz2 ${signing}/payload/payload.manifest "Packing the signed demo payload"
  DEPENDS standin_app uninstaller)
add_custom_target(signing_test_archive DEPENDS ${signing}/payload.bz2)
qu_test_setup_program(signing_test_setup ${signing}/setup ${signing}/payload.bz2 signing_test_archive
  EXCLUDE_FROM_ALL)
qu_sign_program(signing_test_setup ${signing_certificate}/test.p12 ${signing_certificate}/password)

qu_signed_manifest(${signing}/demo.manifest ${signing}/wrong/payload.manifest
  ${signing_certificate}/test.p12 ${signing_certificate}/wrong-password DEPENDS standin_app uninstaller)
add_custom_target(signing_test_wrong_manifest DEPENDS ${signing}/wrong/payload.manifest)
add_executable(signing_test_wrong_program EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/tiny.c)
set_target_properties(signing_test_wrong_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${signing}/wrong-program)
qu_sign_program(signing_test_wrong_program ${signing_certificate}/test.p12 ${signing_certificate}/wrong-password)

add_test(NAME Signing.Build
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/signing_test.sh build ${CMAKE_BINARY_DIR} ${signing} ${QU_PACKER})
add_test(NAME Signing.Checks
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/signing_test.sh check ${CMAKE_BINARY_DIR} ${signing} ${QU_PACKER})
set_tests_properties(Signing.Build PROPERTIES FIXTURES_SETUP signed_build TIMEOUT 600)
set_tests_properties(Signing.Checks PROPERTIES FIXTURES_REQUIRED signed_build TIMEOUT 600)
# The installation and removal scenario, with the signed setup program.
add_test(NAME E2E.SignedSetup COMMAND e2e_tests --gtest_brief=1
  --gtest_filter=Life/EndToEnd.Scenario/QuickInstallThenUninstall)
set_tests_properties(E2E.SignedSetup PROPERTIES FIXTURES_REQUIRED "e2e_prefix;signed_build" TIMEOUT 600
  ENVIRONMENT "QU_BUILD_DIR=${CMAKE_BINARY_DIR};QU_E2E_SETUP=tests\\signing\\setup\\InstallSawline6.05h.exe")
