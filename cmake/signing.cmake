# Authenticode signatures (SHA-256) on the shipped programs, made with
# Debian's osslsigncode when the maker names a certificate:
#   -DQU_SIGN_PKCS12=FILE          the certificate and its private key (PKCS#12)
#   -DQU_SIGN_PASSWORD_FILE=FILE   a file whose first line is the password
#   -DQU_SIGN_TIMESTAMP_URL=URL    a time-stamping authority (RFC 3161);
#                                  without it the signatures carry no time stamp
# osslsigncode reads the password from the file itself: only the file's
# path is in the build's files, the password in none of them nor on any
# command line. The installed program and the uninstaller are signed before
# the packer puts them into the archive (qu_signed_manifest), the setup
# program last, once its resources are final (qu_sign_program).
set(QU_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file that signs the shipped programs")
set(QU_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of QU_SIGN_PKCS12")
set(QU_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping URL for the signatures (none when empty)")

set(QU_SIGNING OFF)
if(QU_SIGN_PKCS12 OR QU_SIGN_PASSWORD_FILE)
  if(NOT QU_SIGN_PKCS12 OR NOT QU_SIGN_PASSWORD_FILE)
    message(FATAL_ERROR "Signing needs both QU_SIGN_PKCS12 and QU_SIGN_PASSWORD_FILE")
  endif()
  foreach(file QU_SIGN_PKCS12 QU_SIGN_PASSWORD_FILE)
    if(NOT EXISTS "${${file}}")
      message(FATAL_ERROR "${file}: ${${file}} not found")
    endif()
  endforeach()
  set(QU_SIGNING ON)
endif()
find_program(QU_OSSLSIGNCODE osslsigncode)
if(QU_SIGNING AND NOT QU_OSSLSIGNCODE)
  message(FATAL_ERROR "Signing needs osslsigncode: run tools/setup.sh")
endif()

set(QU_SIGN_PROGRAM ${CMAKE_CURRENT_LIST_DIR}/../tools/sign-program.sh)
set(QU_SIGN_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/../tools/sign-manifest.sh)

# qu_signed_manifest(MANIFEST OUTPUT PKCS12 PASSWORD_FILE [TIMESTAMP_URL URL]
#                    [DEPENDS ...]):
# the rule that writes OUTPUT, the manifest whose installed program and
# uninstaller are signed copies (in OUTPUT's folder); DEPENDS names what
# builds the files the manifest names.
function(qu_signed_manifest manifest output pkcs12 password_file)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "TIMESTAMP_URL" "DEPENDS")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E env QU_OSSLSIGNCODE=${QU_OSSLSIGNCODE}
      bash ${QU_SIGN_MANIFEST} ${manifest} ${output} ${pkcs12} ${password_file} ${arg_TIMESTAMP_URL}
    DEPENDS ${manifest} ${pkcs12} ${password_file} ${QU_SIGN_MANIFEST} ${QU_SIGN_PROGRAM} ${arg_DEPENDS}
    DEPFILE ${output}.d
    COMMENT "Signing the installed program and the uninstaller of ${manifest}"
    VERBATIM)
endfunction()

# qu_sign_program(TARGET PKCS12 PASSWORD_FILE [TIMESTAMP_URL URL]): the
# program is signed in place as the last step of its link; a new
# certificate or password links it again.
function(qu_sign_program target pkcs12 password_file)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "TIMESTAMP_URL" "")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env QU_OSSLSIGNCODE=${QU_OSSLSIGNCODE}
      bash ${QU_SIGN_PROGRAM} ${pkcs12} ${password_file} $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>
      ${arg_TIMESTAMP_URL}
    COMMENT "Signing the program of ${target}"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${pkcs12} ${password_file})
endfunction()
