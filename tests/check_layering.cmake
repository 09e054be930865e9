# Fails when a simulation or asset module includes window, GL, SDL or UI
# headers: those modules must build and run headless (tests, servers,
# benchmarks), so only platform/, render/ and ui/ may reach the display.
set(headless_modules core assets track bike race autopilot net sound)
set(bad "")
foreach(module ${headless_modules})
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${module}/*.h" "${SOURCE_DIR}/src/${module}/*.cpp")
  foreach(f ${files})
    file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](SDL|GL/|render/|platform/|ui/|game/)")
    if(hits)
      list(APPEND bad "${f}: ${hits}")
    endif()
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "Headless modules include display headers:\n${bad}")
endif()
