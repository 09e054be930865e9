# The build stamp script names a commit only where it knows one:
#  - a folder inside some other git work tree (a tarball unpacked in a clone)
#    is not that work tree's commit;
#  - a folder with SOURCE_COMMIT (the source tarball) names that commit;
#  - a bad SOURCE_COMMIT, or none, leaves the build "outside git";
#  - the source tree itself, when it is a git work tree, names its HEAD.
#
#   cmake -DSCRIPT=build_stamp.cmake -DSOURCE_DIR=... -DWORK=... -P build_stamp_check.cmake
cmake_minimum_required(VERSION 3.20)

function(stamp_of dir out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DVERSION=1.2.3 -DOUT=${WORK}/stamp.cpp
                          -P ${SCRIPT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the stamp script failed for ${dir}")
  endif()
  file(READ ${WORK}/stamp.cpp text)
  string(REGEX MATCH "\\{[^}]*\\}" stamp "${text}")
  set(${out_var} "${stamp}" PARENT_SCOPE)
endfunction()

function(expect dir expected)
  stamp_of(${dir} stamp)
  if(NOT stamp STREQUAL expected)
    message(FATAL_ERROR "stamp of ${dir}: ${stamp}, expected ${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
# Inside the build folder, which lies in the source tree's work tree when the
# sources are a clone: the enclosing commit must not be taken.
file(MAKE_DIRECTORY ${WORK}/unpacked ${WORK}/recorded ${WORK}/bad)
file(WRITE ${WORK}/recorded/SOURCE_COMMIT "0123456789ab\n")
file(WRITE ${WORK}/bad/SOURCE_COMMIT "\"; int evil; //\n")

expect(${WORK}/unpacked "{\"1.2.3\", \"\", BuildOrigin::unknown}")
expect(${WORK}/recorded "{\"1.2.3\", \"0123456789ab\", BuildOrigin::source_archive}")
expect(${WORK}/bad "{\"1.2.3\", \"\", BuildOrigin::unknown}")

find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE not_git OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT not_git)
    stamp_of(${SOURCE_DIR} stamp)
    if(NOT stamp MATCHES "^\\{\"1.2.3\", \"${head}\", BuildOrigin::git(_modified)?\\}$")
      message(FATAL_ERROR "stamp of the source tree: ${stamp}, expected commit ${head}")
    endif()
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "build stamps as expected")
