# The product file: everything product-specific, read at configure time and
# turned into the product's constants (product_values.cpp), the macros of its
# resource scripts (include/product_texts.h) and its manifests.
#
#   qu_read_product_file(FILE PREFIX)      PREFIX_<name> for each "name = value"
#   qu_product_version_text(a.b.c.d OUT)   "6.05h" for 6.5.8.1
#   qu_program_file_version(FILE OUT)      the fixed file version of a Windows
#                                          program's version resource, or ""
#   qu_generate_product(PREFIX FOLDER VERSION)  the generated files in FOLDER

set(QU_PRODUCT_LANGUAGES fr en de es pt nl da tr bg ro zh it cs no el pl he vi ja hu sr)
set(QU_PRODUCT_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/../res/manifests)

function(qu_read_product_file file prefix)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Product file ${file} not found")
  endif()
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()
  file(STRINGS ${file} lines ENCODING UTF-8)
  set(names)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([^=]+)=(.*)$")
      message(FATAL_ERROR "${file}:${number}: expected \"name = value\", found \"${line}\"")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" name)
    string(STRIP "${CMAKE_MATCH_2}" value)
    string(TOLOWER "${name}" name)
    string(REGEX REPLACE "[ -]+" "_" name "${name}")
    if(NOT name IN_LIST names)
      list(APPEND names ${name})
      set(${prefix}_${name} "${value}")
    else()
      # Names given more than once make lists (file types, editions, ...).
      set(${prefix}_${name} "${${prefix}_${name}};${value}")
    endif()
  endforeach()
  get_filename_component(folder ${file} DIRECTORY)
  foreach(name IN LISTS names)
    set(${prefix}_${name} "${${prefix}_${name}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_FILE ${file} PARENT_SCOPE)
  set(${prefix}_FOLDER ${folder} PARENT_SCOPE)
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
endfunction()

# The version as the maker writes it for a file version a.b.c.d, after the
# pattern of the product file's "version label" ({major}, {minor}, {minor2}:
# the minor in two digits, {build}, {build-letter}: 1 a, 2 b, ..., none for
# 0, {revision}). The default, {major}.{minor2}{build-letter}, makes 6.5.8.1
# "6.05h", 6.4.9.9 "6.04i", 6.6.0.0 "6.06".
function(qu_product_version_text version out)
  string(REPLACE "." ";" parts ${version})
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 build)
  list(GET parts 3 revision)
  set(minor2 ${minor})
  if(minor LESS 10)
    set(minor2 "0${minor}")
  endif()
  set(letter "")
  if(build GREATER 0 AND build LESS 27)
    math(EXPR index "${build} - 1")
    string(SUBSTRING "abcdefghijklmnopqrstuvwxyz" ${index} 1 letter)
  endif()
  set(label "${QU_VERSION_LABEL_PATTERN}")
  if(label STREQUAL "")
    set(label "{major}.{minor2}{build-letter}")
  endif()
  string(REPLACE "{major}" "${major}" label "${label}")
  string(REPLACE "{minor2}" "${minor2}" label "${label}")
  string(REPLACE "{minor}" "${minor}" label "${label}")
  string(REPLACE "{build-letter}" "${letter}" label "${label}")
  string(REPLACE "{build}" "${build}" label "${label}")
  string(REPLACE "{revision}" "${revision}" label "${label}")
  set(${out} "${label}" PARENT_SCOPE)
endfunction()

# Little-endian 16-bit number at HEX offset (in hex digits) of a hex string.
function(qu_hex_word hex offset out)
  string(SUBSTRING "${hex}" ${offset} 4 word)
  string(SUBSTRING "${word}" 2 2 high)
  string(SUBSTRING "${word}" 0 2 low)
  math(EXPR value "0x${high}${low}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# The fixed file version of a program: the fields that follow the signature
# 0xFEEF04BD of its VS_FIXEDFILEINFO (the packer checks the same at build
# time, from the resource table). Empty when the file carries none.
function(qu_program_file_version file out)
  set(${out} "" PARENT_SCOPE)
  file(READ ${file} hex HEX)
  string(FIND "${hex}" "bd04effe" at)
  if(at LESS 0)
    return()
  endif()
  # Signature, structure version, then MS (minor, major), LS (revision, build).
  math(EXPR ms "${at} + 16")
  math(EXPR ls "${at} + 24")
  qu_hex_word("${hex}" ${ms} minor)
  math(EXPR ms "${ms} + 4")
  qu_hex_word("${hex}" ${ms} major)
  qu_hex_word("${hex}" ${ls} revision)
  math(EXPR ls "${ls} + 4")
  qu_hex_word("${hex}" ${ls} build)
  set(${out} "${major}.${minor}.${build}.${revision}" PARENT_SCOPE)
endfunction()

# Text for a C++ wide literal and for a resource script's string.
function(qu_cpp_text text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "L\"${text}\"" PARENT_SCOPE)
endfunction()
function(qu_rc_text text out)
  # "\n" in the product file starts a new line of the text.
  string(REPLACE "\\n" "\n" text "${text}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()
function(qu_xml_text text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(qu_product_required prefix)
  foreach(name IN LISTS ARGN)
    if("${${prefix}_${name}}" STREQUAL "")
      string(REPLACE "_" " " shown ${name})
      message(FATAL_ERROR "${${prefix}_FILE}: \"${shown} = ...\" is missing")
    endif()
  endforeach()
endfunction()

# A C++ table of rows ("{...}" each) named NAME of type TYPE.
function(qu_cpp_rows type name rows out)
  if("${rows}" STREQUAL "")
    set(${out} "const Rows<${type}> ${name} = {nullptr, 0};\n" PARENT_SCOPE)
    return()
  endif()
  list(LENGTH rows count)
  list(JOIN rows ",\n    " body)
  set(${out} "const ${type} ${name}Table[] = {\n    ${body}};\nconst Rows<${type}> ${name} = {${name}Table, ${count}};\n"
      PARENT_SCOPE)
endfunction()

function(qu_language_index code out)
  list(FIND QU_PRODUCT_LANGUAGES "${code}" index)
  if(index LESS 0)
    message(FATAL_ERROR "Unknown language \"${code}\" (one of: ${QU_PRODUCT_LANGUAGES})")
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

function(qu_generate_product prefix folder version)
  qu_product_required(${prefix} product_code registry_name product_word application_identity
    installer_mutex_suffix running_copies_suffix maker maker_folder web_address telephone postal_address e_mail
    copyright work_folder_prefix setup_program setup_description assembly_name program_product_name
    program_description uninstaller_description icon banner banner_150 banner_200)
  if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "The offered version \"${version}\" is not a.b.c.d")
  endif()
  if(NOT "${${prefix}_version}" STREQUAL "" AND NOT "${${prefix}_version}" STREQUAL "${version}")
    message(FATAL_ERROR "${${prefix}_FILE} names version ${${prefix}_version}, but the main program "
      "packed is ${version}: the version offered is the main program's; mend the product file or the program")
  endif()
  macro(text name)
    qu_cpp_text("${${prefix}_${name}}" cpp_${name})
  endmacro()
  foreach(name registry_name product_word application_identity installer_mutex_suffix running_copies_suffix
      maker maker_folder web_address telephone work_folder_prefix)
    text(${name})
  endforeach()
  if("${${prefix}_title_word}" STREQUAL "")
    set(${prefix}_title_word "${${prefix}_product_word}")
  endif()
  text(title_word)

  set(QU_VERSION_LABEL_PATTERN "${${prefix}_version_label}")
  qu_product_version_text(${version} label)
  string(REPLACE "." ";" fields ${version})
  set(packed "0x")
  foreach(field IN LISTS fields)
    math(EXPR field "${field}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${field}" 2 -1 digits)
    string(LENGTH "${digits}" length)
    while(length LESS 4)
      set(digits "0${digits}")
      string(LENGTH "${digits}" length)
    endwhile()
    string(APPEND packed "${digits}")
  endforeach()

  # Texts of a language: "name.xx = text", xx one of QU_PRODUCT_LANGUAGES.
  foreach(name IN LISTS ${prefix}_NAMES)
    if(name MATCHES "\\.([^.]*)$")
      qu_language_index("${CMAKE_MATCH_1}" index)
    endif()
  endforeach()
  # Per-language title words: "title word.xx = word".
  set(title_rows)
  foreach(code IN LISTS QU_PRODUCT_LANGUAGES)
    if(NOT "${${prefix}_title_word.${code}}" STREQUAL "")
      qu_language_index(${code} index)
      qu_cpp_text("${${prefix}_title_word.${code}}" word)
      list(APPEND title_rows "{${index}, ${word}}")
    endif()
  endforeach()
  set(type_rows)
  foreach(row IN LISTS ${prefix}_file_type)
    if(NOT row MATCHES "^([^ ]+) +(.+)$")
      message(FATAL_ERROR "${${prefix}_FILE}: \"file type = ${row}\": expected an extension and a program id")
    endif()
    qu_cpp_text("${CMAKE_MATCH_1}" extension)
    qu_cpp_text("${CMAKE_MATCH_2}" progid)
    list(APPEND type_rows "{${extension}, ${progid}}")
  endforeach()
  set(edition_rows)
  foreach(row IN LISTS ${prefix}_edition)
    if(NOT row MATCHES "^([0-9]+) +([^ ]+) +([^ ]+) +([a-z][a-z])$")
      message(FATAL_ERROR "${${prefix}_FILE}: \"edition = ${row}\": expected family, word, edition word, language")
    endif()
    set(family ${CMAKE_MATCH_1})
    qu_cpp_text("${CMAKE_MATCH_2}" word)
    qu_cpp_text("${CMAKE_MATCH_3}" edition)
    qu_language_index(${CMAKE_MATCH_4} index)
    list(APPEND edition_rows "{${family}, ${word}, ${edition}, ${index}}")
  endforeach()
  set(other_rows)
  foreach(row IN LISTS ${prefix}_other_product)
    if(NOT row MATCHES "^(0x[0-9a-fA-F]+)(-(0x[0-9a-fA-F]+))? +(.+)$")
      message(FATAL_ERROR "${${prefix}_FILE}: \"other product = ${row}\": expected a code or codes and a name")
    endif()
    set(first ${CMAKE_MATCH_1})
    set(last ${CMAKE_MATCH_3})
    if("${last}" STREQUAL "")
      set(last ${first})
    endif()
    qu_cpp_text("${CMAKE_MATCH_4}" name)
    list(APPEND other_rows "{${first}, ${last}, ${name}}")
  endforeach()
  qu_cpp_rows(FileType kFileTypes "${type_rows}" cpp_file_types)
  qu_cpp_rows(LanguageWord kTitleWords "${title_rows}" cpp_title_words)
  qu_cpp_rows(Edition kEditions "${edition_rows}" cpp_editions)
  qu_cpp_rows(CodeRange kOtherProducts "${other_rows}" cpp_other_products)
  qu_cpp_text("Software\\${${prefix}_maker}" cpp_maker_key)
  qu_cpp_text("${${prefix}_application_identity}.journal" cpp_journal_folder)
  set(QU_GENERATED_FROM ${${prefix}_FILE})
  set(QU_CODE ${${prefix}_product_code})
  set(QU_PACKED ${packed})
  set(QU_VERSION ${version})
  set(QU_LABEL ${label})
  file(CONFIGURE OUTPUT ${folder}/product_values.cpp @ONLY CONTENT [=[
// Generated by the build from @QU_GENERATED_FROM@: the product's constants.
#include "product/identity.h"
#include "winutil/known_folders.h"

namespace product {

const std::uint16_t kProductCode = @QU_CODE@;
const std::uint64_t kOfferedFileVersion = @QU_PACKED@ull;
const wchar_t kOfferedVersionText[] = L"@QU_VERSION@";
const wchar_t kVersionLabel[] = L"@QU_LABEL@";
const wchar_t kMakerName[] = @cpp_maker@;
const wchar_t kMakerKey[] = @cpp_maker_key@;
const wchar_t kMakerWebAddress[] = @cpp_web_address@;
const wchar_t kMakerTelephone[] = @cpp_telephone@;
const wchar_t kWorkFolderPrefix[] = @cpp_work_folder_prefix@;
const wchar_t kApplicationIdentity[] = @cpp_application_identity@;
const wchar_t kJournalFolderName[] = @cpp_journal_folder@;
const wchar_t kInstallerMutexSuffix[] = @cpp_installer_mutex_suffix@;
const wchar_t kRunningCopiesSuffix[] = @cpp_running_copies_suffix@;
const wchar_t kRegistryName[] = @cpp_registry_name@;
const wchar_t kProductWord[] = @cpp_product_word@;
const wchar_t kTitleWord[] = @cpp_title_word@;
@cpp_file_types@@cpp_title_words@@cpp_editions@@cpp_other_products@
}  // namespace product

namespace winutil {

const wchar_t kMakerFolderName[] = @cpp_maker_folder@;

}  // namespace winutil
]=])

  # The resource scripts' macros.
  macro(rc name)
    qu_rc_text("${${prefix}_${name}}" rc_${name})
  endmacro()
  foreach(name maker copyright postal_address e_mail telephone fax application_identity program_product_name
      program_description uninstaller_description web_address)
    rc(${name})
  endforeach()
  string(REPLACE "{version}" "${label}" setup_program "${${prefix}_setup_program}")
  string(REPLACE "{version}" "${label}" setup_description "${${prefix}_setup_description}")
  qu_rc_text("${setup_program}.exe" rc_setup_file)
  qu_rc_text("${setup_description}" rc_setup_description)
  string(REGEX REPLACE "^[a-z]+://" "" web_text "${${prefix}_web_address}")
  string(REGEX REPLACE "/$" "" web_text "${web_text}")
  qu_rc_text("${web_text}" rc_web_text)
  foreach(picture icon banner banner_150 banner_200)
    get_filename_component(path "${${prefix}_${picture}}" ABSOLUTE BASE_DIR ${${prefix}_FOLDER})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${${prefix}_FILE}: the picture ${path} is missing")
    endif()
    set(picture_${picture} ${path})
  endforeach()
  string(REPLACE "." "," commas ${version})
  file(CONFIGURE OUTPUT ${folder}/include/product_texts.h @ONLY CONTENT [=[
// Generated by the build from @QU_GENERATED_FROM@: the product's texts and
// pictures for the resource scripts.
#pragma once
#define QU_PRODUCT_MAKER @rc_maker@
#define QU_PRODUCT_COPYRIGHT @rc_copyright@
#define QU_PRODUCT_POSTAL_ADDRESS @rc_postal_address@
#define QU_PRODUCT_TELEPHONE @rc_telephone@
#define QU_PRODUCT_FAX @rc_fax@
#define QU_PRODUCT_E_MAIL @rc_e_mail@
#define QU_PRODUCT_WEB_TEXT @rc_web_text@
#define QU_PRODUCT_APPLICATION_IDENTITY @rc_application_identity@
#define QU_PRODUCT_PROGRAM_NAME @rc_program_product_name@
#define QU_PRODUCT_PROGRAM_DESCRIPTION @rc_program_description@
#define QU_PRODUCT_UNINSTALLER_DESCRIPTION @rc_uninstaller_description@
#define QU_PRODUCT_VERSION @commas@
#define QU_PRODUCT_VERSION_TEXT "@QU_VERSION@"
#define QU_PRODUCT_VERSION_LABEL "@QU_LABEL@"
#define QU_SETUP_FILE_NAME @rc_setup_file@
#define QU_SETUP_DESCRIPTION @rc_setup_description@
#define QU_PRODUCT_ICON_FILE "@picture_icon@"
#define QU_PRODUCT_BANNER_FILE "@picture_banner@"
#define QU_PRODUCT_BANNER_150_FILE "@picture_banner_150@"
#define QU_PRODUCT_BANNER_200_FILE "@picture_banner_200@"
#define QU_SETUP_MANIFEST_FILE "@folder@/setup_program.manifest"
#define QU_UNINSTALLER_MANIFEST_FILE "@folder@/uninstaller.manifest"
#define QU_TEST_MANIFEST_FILE "@folder@/test_program.manifest"
]=])
  qu_xml_text("${${prefix}_assembly_name}" xml_assembly)
  qu_xml_text("${setup_description}" xml_setup_description)
  qu_xml_text("${${prefix}_uninstaller_description}" xml_uninstaller_description)
  qu_xml_text("${${prefix}_registry_name}" xml_registry_name)
  foreach(manifest setup_program uninstaller test_program)
    configure_file(${QU_PRODUCT_TEMPLATES}/${manifest}.manifest.in ${folder}/${manifest}.manifest @ONLY)
  endforeach()
  set(QU_PRODUCT_SETUP_NAME ${setup_program} PARENT_SCOPE)
  set(QU_PRODUCT_PICTURES ${picture_icon} ${picture_banner} ${picture_banner_150} ${picture_banner_200} PARENT_SCOPE)
endfunction()

# The source of the manifest's "main" line, absolute; empty when none.
function(qu_manifest_main manifest out)
  set(${out} "" PARENT_SCOPE)
  file(STRINGS ${manifest} lines ENCODING UTF-8)
  get_filename_component(folder ${manifest} DIRECTORY)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(main|1)[ \t]*\\|[^|]*\\|[ \t]*(.*[^ \t])[ \t]*$")
      get_filename_component(source "${CMAKE_MATCH_2}" ABSOLUTE BASE_DIR ${folder})
      set(${out} ${source} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# qu_offered_version(OUT): the version the setup program offers, that of the
# program packed as "main": the stand-in application's (QU_STANDIN_VERSION)
# for the demo manifest, the version resource of the manifest's main program
# for a maker's; a ready archive is taken at the product file's word.
function(qu_offered_version prefix demo_manifest out)
  if(QU_PAYLOAD_ARCHIVE)
    if("${${prefix}_version}" STREQUAL "")
      message(FATAL_ERROR "A ready archive (QU_PAYLOAD_ARCHIVE) needs \"version = a.b.c.d\" in the product file "
        "${${prefix}_FILE}: the version of its main program")
    endif()
    set(${out} ${${prefix}_version} PARENT_SCOPE)
  elseif(QU_PAYLOAD_MANIFEST STREQUAL demo_manifest)
    set(${out} ${QU_STANDIN_VERSION} PARENT_SCOPE)
  else()
    qu_manifest_main(${QU_PAYLOAD_MANIFEST} main)
    if(main STREQUAL "" OR NOT EXISTS "${main}")
      message(FATAL_ERROR "${QU_PAYLOAD_MANIFEST}: no \"main\" line names an existing program (${main})")
    endif()
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QU_PAYLOAD_MANIFEST} ${main})
    qu_program_file_version(${main} version)
    if(version STREQUAL "")
      message(FATAL_ERROR "${main}: the main program carries no version resource; the setup program offers "
        "the version of the program it packs")
    endif()
    set(${out} ${version} PARENT_SCOPE)
  endif()
endfunction()
