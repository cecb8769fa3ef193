# System libraries outside the system's known DLLs are not imported by the
# programs: the loader would look for them in the program's own folder
# first (a Downloads folder, say), before any of our code runs. They are
# delay-loaded instead: the import libraries made here from
# cmake/delay_load/*.def resolve a function on its first call, and the
# shipped programs' hook (app/runtime/dll_search.cpp) loads the library
# from the system folder only. A function missing from a .def file falls
# through to the ordinary import library that follows on the link line,
# and the import check of the tests (tests/app/imports_test.sh) names it.
#
# The libraries are made while configuring (dlltool takes milliseconds), so
# that every program of the tree can name them as plain files ahead of the
# ordinary import libraries: QU_DELAY_LOAD_LIBS.
find_program(QU_DLLTOOL NAMES ${QU_CROSS_PREFIX}-dlltool REQUIRED)
set(QU_DELAY_LOAD_LIBS)
foreach(dll comctl32 version bcrypt)
  set(def ${CMAKE_SOURCE_DIR}/cmake/delay_load/${dll}.def)
  set(lib ${CMAKE_BINARY_DIR}/delay_load/libdelay_${dll}.a)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  if(NOT EXISTS ${lib} OR ${def} IS_NEWER_THAN ${lib})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/delay_load)
    execute_process(COMMAND ${QU_DLLTOOL} --input-def ${def} --output-delaylib ${lib}
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dlltool could not make ${lib}")
    endif()
  endif()
  list(APPEND QU_DELAY_LOAD_LIBS ${lib})
endforeach()
