# The module layering, checked from the sources:
#  1. the simulation and asset modules include no window, GL, SDL or UI
#     headers: they must build and run headless (tests, servers, benchmarks),
#     so only platform/, render/ and ui/ may reach the display;
#  2. a module includes headers of exactly the modules its rl_module() call
#     declares (read from DEPS_FILE, written at configure time): one it
#     includes without declaring would link only by the accident of another
#     dependency, and one it declares without including is a false edge in
#     the layering.
cmake_minimum_required(VERSION 3.20)
include(${DEPS_FILE})
set(headless_modules core assets track editor bike race autopilot net server sound)
set(bad "")

foreach(module ${headless_modules})
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${module}/*.h" "${SOURCE_DIR}/src/${module}/*.cpp")
  foreach(f ${files})
    file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](SDL|GL/|render/|platform/|ui/|game/)")
    if(hits)
      list(APPEND bad "${f}: display header in a headless module: ${hits}")
    endif()
  endforeach()
endforeach()

foreach(module ${RL_MODULES})
  set(dir "${SOURCE_DIR}/${RL_MODULE_DIR_${module}}")
  file(GLOB_RECURSE files "${dir}/*.h" "${dir}/*.cpp")
  set(included "")
  foreach(f ${files})
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" other "${line}")
      if(other STREQUAL module OR NOT other IN_LIST RL_MODULES)
        continue()
      endif()
      list(APPEND included ${other})
      if(NOT other IN_LIST RL_MODULE_DEPS_${module})
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
        list(APPEND bad "${rel}: includes ${other}/ but module ${module} does not declare it in DEPS")
      endif()
    endforeach()
  endforeach()
  foreach(dep ${RL_MODULE_DEPS_${module}})
    if(NOT dep IN_LIST included)
      list(APPEND bad "module ${module} declares ${dep} in DEPS but none of its files includes ${dep}/")
    endif()
  endforeach()
endforeach()

if(bad)
  list(REMOVE_DUPLICATES bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "Module layering broken:\n${bad}")
endif()
