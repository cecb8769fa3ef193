# The link of the programs that ship: the setup program, the uninstaller and
# the stand-in application.
#
# On x86-64 Windows the linker keeps every function that has unwind data
# (its .pdata and .xdata are kept whole), so --gc-sections drops little.
# Link-time optimisation does the pruning instead: the project's libraries
# are compiled to fat objects (intermediate code and machine code), the
# shipped programs link the intermediate code, where whatever they do not
# reach is left out; the test programs link the machine code as before.
# The fat objects cost about 5 % more compile time; -DQU_LTO=OFF turns it
# off. GCC 12's partitioned link-time compilation stops with an internal
# error on the setup program, so it runs as one partition.
option(QU_LTO "Link-time optimisation for the shipped programs (release builds)" ON)
if(QU_LTO AND CMAKE_BUILD_TYPE STREQUAL "Release")
  set(QU_LTO_ACTIVE ON)
  # Archives of fat objects need the plugin-aware archiver for their index.
  find_program(QU_GCC_AR NAMES ${QU_CROSS_PREFIX}-gcc-ar-posix ${QU_CROSS_PREFIX}-gcc-ar REQUIRED)
  find_program(QU_GCC_RANLIB NAMES ${QU_CROSS_PREFIX}-gcc-ranlib-posix ${QU_CROSS_PREFIX}-gcc-ranlib REQUIRED)
  set(CMAKE_AR ${QU_GCC_AR})
  set(CMAKE_C_ARCHIVE_CREATE "<CMAKE_AR> qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_C_ARCHIVE_FINISH "${QU_GCC_RANLIB} <TARGET>")
  set(CMAKE_CXX_ARCHIVE_FINISH "${QU_GCC_RANLIB} <TARGET>")
  # The driver would link any program of fat objects through the link-time
  # compiler; all but the shipped ones take the machine code.
  add_link_options(-fno-lto)
else()
  set(QU_LTO_ACTIVE OFF)
endif()

# qu_lto_objects(target): the target's own sources compiled to fat objects.
function(qu_lto_objects target)
  if(QU_LTO_ACTIVE)
    target_compile_options(${target} PRIVATE -flto -ffat-lto-objects)
  endif()
endfunction()

# The run-time pieces every shipped program carries (app/runtime).
add_library(qu_runtime OBJECT ${CMAKE_CURRENT_LIST_DIR}/../app/runtime/terminate_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../app/runtime/dll_search.cpp)
qu_lto_objects(qu_runtime)

# qu_product_program(target): symbols stripped, unused sections dropped, no
# link time stamp (the same sources give the same bytes),
# a link map, link-time optimisation when on, the small terminate handler,
# libraries from the system folder only.
function(qu_product_program target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:qu_runtime>)
  qu_lto_objects(${target})
  # The link map beside the program tells what takes its room
  # (tools/size-report.sh).
  target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-s> -Wl,--gc-sections -Wl,--no-insert-timestamp
    "LINKER:-Map,$<TARGET_FILE:${target}>.map")
  if(QU_LTO_ACTIVE)
    # After the directory's -fno-lto on the command line: the last one counts.
    target_link_options(${target} PRIVATE -flto -flto-partition=one)
  endif()
endfunction()
