# The packer (tools/packer) runs on the build machine: a native program
# built with the host compiler and Debian's libbz2, in its own build tree.
# QU_PACKER names the program for the rules that pack archives.
include(ExternalProject)
set(QU_PACKER_BINARY_DIR ${CMAKE_BINARY_DIR}/packer)
set(QU_PACKER ${QU_PACKER_BINARY_DIR}/qupack)
ExternalProject_Add(qu_packer
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/packer
  BINARY_DIR ${QU_PACKER_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QU_PACKER})

# qu_pack_archive(ARCHIVE MANIFEST COMMENT [EXPECT_VERSION a.b.c.d]
#                 [TREE_UNINSTALLER FILE] [DEPENDS ...]):
# the rule that packs MANIFEST into ARCHIVE; DEPENDS names the targets that
# build files the manifest names (the packer lists the files it read for the
# next build); EXPECT_VERSION, the version the main program must carry;
# TREE_UNINSTALLER, the file a source "<tree uninstaller>" stands for.
function(qu_pack_archive archive manifest comment)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "EXPECT_VERSION;TREE_UNINSTALLER" "DEPENDS")
  set(expect)
  if(arg_EXPECT_VERSION)
    list(APPEND expect --expect-version ${arg_EXPECT_VERSION})
  endif()
  if(arg_TREE_UNINSTALLER)
    list(APPEND expect --tree-uninstaller ${arg_TREE_UNINSTALLER})
  endif()
  add_custom_command(OUTPUT ${archive}
    COMMAND ${QU_PACKER} pack ${manifest} ${archive} --no-progress --depfile ${archive}.d ${expect}
    DEPENDS ${manifest} ${arg_DEPENDS} qu_packer ${QU_PACKER}
    DEPFILE ${archive}.d
    COMMENT "${comment}"
    VERBATIM)
endfunction()
