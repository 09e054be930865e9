# The source tarball holds the committed tree under one top folder with the
# commit it was made from in SOURCE_COMMIT; sources that are not the top of a
# work tree (a tarball unpacked inside a clone) make none.
#
#   cmake -DSCRIPT=source_tarball.cmake -DSOURCE_DIR=... -DWORK=... -P source_tarball_check.cmake
cmake_minimum_required(VERSION 3.20)
find_program(GIT git)
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
  OUTPUT_VARIABLE top RESULT_VARIABLE not_git OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT GIT OR not_git)
  message(STATUS "the sources are not a git work tree: nothing to check")
  return()
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/nested)

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/nested -DNAME=t -DOUT=${WORK}/nested.tar.gz
                        -DWORK=${WORK}/scratch -P ${SCRIPT}
  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
if(NOT failed OR EXISTS ${WORK}/nested.tar.gz)
  message(FATAL_ERROR "a folder inside the work tree made a tarball of the work tree")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DNAME=rutline-t -DOUT=${WORK}/t.tar.gz
                        -DWORK=${WORK}/scratch -P ${SCRIPT}
  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "no tarball from the work tree")
endif()
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
file(ARCHIVE_EXTRACT INPUT ${WORK}/t.tar.gz DESTINATION ${WORK}/x PATTERNS rutline-t/SOURCE_COMMIT
     rutline-t/CMakeLists.txt rutline-t/cmake/build_stamp.cmake)
file(READ ${WORK}/x/rutline-t/SOURCE_COMMIT recorded)
if(NOT recorded STREQUAL "${head}\n")
  message(FATAL_ERROR "SOURCE_COMMIT holds '${recorded}', HEAD is ${head}")
endif()
foreach(f CMakeLists.txt cmake/build_stamp.cmake)
  if(NOT EXISTS ${WORK}/x/rutline-t/${f})
    message(FATAL_ERROR "the tarball lacks ${f} under its top folder")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "source tarball as expected (commit ${head})")
