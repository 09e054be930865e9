# Makes the source tarball NAME.tar.gz (OUT) from the commit at HEAD of
# SOURCE_DIR, with a top folder NAME/ and the file NAME/SOURCE_COMMIT that
# holds the commit id (see build_stamp.cmake). WORK is a scratch folder.
cmake_minimum_required(VERSION 3.20)
find_program(GIT_EXECUTABLE git)
if(NOT GIT_EXECUTABLE)
  message(FATAL_ERROR "The source tarball is made from git, which is not installed")
endif()
# Sources unpacked from a tarball inside some other clone are not that
# clone: only the top of a work tree is archived.
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
  OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT failed)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${SOURCE_DIR}" source)
  if(NOT top STREQUAL source)
    set(failed 1)
  endif()
endif()
if(NOT failed)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(failed)
  message(FATAL_ERROR "${SOURCE_DIR} is not the top of a git work tree with a commit: no source tarball "
                      "(a tarball's sources are already released as they are)")
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
  OUTPUT_VARIABLE changes)
if(NOT changes STREQUAL "")
  message(WARNING "Uncommitted changes are not in the tarball; it holds commit ${commit}")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/SOURCE_COMMIT "${commit}\n")
execute_process(
  COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} archive --format=tar.gz --prefix=${NAME}/
          --add-file=${WORK}/SOURCE_COMMIT -o ${OUT}.tmp HEAD
  RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "git archive failed")
endif()
file(RENAME ${OUT}.tmp ${OUT})
file(REMOVE_RECURSE ${WORK})
message(STATUS "Wrote ${OUT} (commit ${commit})")
