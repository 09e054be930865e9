# Records the sample demo that ships with the game data: the game itself rides
# a short headless race of four robots on rabbithill with recording on, so the
# demo always has the state format of the game that was just built.
#
#   cmake -DRUTLINE=<game executable> -DGAME_DIR=<data set> -DOUT=<demo file>
#         -DWORK=<scratch folder> -P record_sample_demo.cmake
foreach(var RUTLINE GAME_DIR OUT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "record_sample_demo.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
set(home "${WORK}/xdg/Rutline")
file(MAKE_DIRECTORY "${home}")
# Four robots at the first four gates, every other gate empty, one lap.
set(config "track=rabbithill\nrecord=Yes\nlaps=1\nminutes=0\n")
foreach(i RANGE 0 39)
  if(i LESS 10)
    set(n "0${i}")
  else()
    set(n "${i}")
  endif()
  if(i LESS 4)
    string(APPEND config "slot${n}=Robot\n")
  else()
    string(APPEND config "slot${n}=Empty\n")
  endif()
endforeach()
file(WRITE "${home}/config" "${config}")

# 40 frames of 100 steps: about 16 s of racing after the gate drops.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "XDG_DATA_HOME=${WORK}/xdg" "HOME=${WORK}" "KOBL_OPTIONS="
          "RL_HOME=${GAME_DIR}" "ASAN_OPTIONS=detect_leaks=0"
          "${RUTLINE}" --headless --race --warp --frames 40
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${home}/demos/default.rldemo")
  message(FATAL_ERROR "The sample demo race failed (${result}):\n${output}")
endif()
get_filename_component(out_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
file(COPY_FILE "${home}/demos/default.rldemo" "${OUT}")
file(REMOVE_RECURSE "${WORK}")
