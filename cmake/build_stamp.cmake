# Writes the build stamp: the version and the commit the sources come from.
#
#   cmake -DSOURCE_DIR=... -DVERSION=0.1.0 -DOUT=build_stamp.cpp -P build_stamp.cmake
#
# Runs at every build (the commit moves without CMake noticing) and rewrites
# OUT only when its text changes, so an unchanged commit rebuilds nothing.
#
# The commit comes from git when SOURCE_DIR is the top of a git work tree
# (a tarball unpacked inside some other repository is not that repository's
# commit), else from the SOURCE_COMMIT file that the source tarball carries,
# else it is unknown and the program says it was built outside git.
cmake_minimum_required(VERSION 3.20)

set(commit "")
set(origin "unknown")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE top_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT top_failed)
    file(REAL_PATH "${top}" top_real)
    file(REAL_PATH "${SOURCE_DIR}" source_real)
    if(top_real STREQUAL source_real)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
        OUTPUT_VARIABLE commit RESULT_VARIABLE head_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(head_failed)
        set(commit "") # a repository without a commit yet
      else()
        set(origin "git")
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
          OUTPUT_VARIABLE changes RESULT_VARIABLE status_failed ERROR_QUIET)
        if(NOT status_failed AND NOT changes STREQUAL "")
          set(origin "git_modified")
        endif()
      endif()
    endif()
  endif()
endif()
if(origin STREQUAL "unknown" AND EXISTS ${SOURCE_DIR}/SOURCE_COMMIT)
  file(STRINGS ${SOURCE_DIR}/SOURCE_COMMIT recorded LIMIT_COUNT 1 REGEX "^[0-9a-f]+$")
  if(recorded)
    set(commit "${recorded}")
    set(origin "source_archive")
  endif()
endif()
if(NOT commit MATCHES "^[0-9a-f]*$")
  set(commit "")
  set(origin "unknown")
endif()

set(text "// Written by cmake/build_stamp.cmake at build time.
#include \"core/build_info.h\"

const BuildStamp kBuildStamp = {\"${VERSION}\", \"${commit}\", BuildOrigin::${origin}};
")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
