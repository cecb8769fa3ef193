# The formats library: the archive table, the uninstall log's text, the
# change journal's records and the registry snapshot's bytes, with the rule
# of the product's places. Plain C++17 without any Windows header, so that
# the same sources build for the setup program, for the packer on the build
# machine and for the fuzzers.
# Include this file from a project whose include root is the source root.
get_filename_component(QU_FORMATS_DIR ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)
get_filename_component(QU_SOURCE_ROOT_OF_FORMATS ${QU_FORMATS_DIR} DIRECTORY)
file(GLOB QU_FORMATS_SOURCES CONFIGURE_DEPENDS ${QU_FORMATS_DIR}/*.cpp)
add_library(qu_formats STATIC ${QU_FORMATS_SOURCES})
target_include_directories(qu_formats PUBLIC ${QU_SOURCE_ROOT_OF_FORMATS})
target_compile_features(qu_formats PUBLIC cxx_std_17)
