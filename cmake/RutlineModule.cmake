# rl_module(NAME [DEPS lib...]): a static library rl_<NAME> made of every .cpp
# in the current folder and its subfolders. Folders that hold no sources yet
# produce no library; dependants link through rl_link_modules(), which skips
# modules that do not exist.
function(rl_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(rl_${name} STATIC ${sources})
  target_link_libraries(rl_${name} PUBLIC rl_flags)
  foreach(dep ${ARG_DEPS})
    if(TARGET ${dep} OR dep MATCHES "::")
      target_link_libraries(rl_${name} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# rl_link_modules(TARGET module...): links the modules that exist.
function(rl_link_modules target)
  foreach(m ${ARGN})
    if(TARGET rl_${m})
      target_link_libraries(${target} PRIVATE rl_${m})
    endif()
  endforeach()
endfunction()
