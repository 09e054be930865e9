# Makes the source tarball NAME.tar.gz (OUT) from the commit at HEAD of
# SOURCE_DIR, with a top folder NAME/ and the file NAME/SOURCE_COMMIT that
# holds the commit id (see build_stamp.cmake). WORK is a scratch folder.
cmake_minimum_required(VERSION 3.20)
find_program(GIT_EXECUTABLE git)
if(NOT GIT_EXECUTABLE)
  message(FATAL_ERROR "The source tarball is made from git, which is not installed")
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
  OUTPUT_VARIABLE commit RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed)
  message(FATAL_ERROR "${SOURCE_DIR} is not a git work tree with a commit: no source tarball")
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
