cmake_minimum_required(VERSION 3.20)
# Generates a product's files as the build does, in script mode:
#   cmake -DPRODUCT_FILE=... -DFOLDER=... -DVERSION=a.b.c.d -P generate_product.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/product_file.cmake)
qu_read_product_file(${PRODUCT_FILE} P)
qu_generate_product(P ${FOLDER} ${VERSION})
file(WRITE ${FOLDER}/setup_name.txt "${QU_PRODUCT_SETUP_NAME}")
