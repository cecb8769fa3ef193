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
