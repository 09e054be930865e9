# Subsystem libraries and what they may use.
#
# rl_module(NAME [SOURCES file...] [NOT_IN_LIBRARY file...] [DEPS dep...])
#
# Declares the static library rl_<NAME> from the source files listed, relative
# to the calling folder. A new file is a change of this list, reviewed with the
# rest, and CMake re-runs when the list changes.
#
# DEPS names what the module's own files include or call, and nothing more:
#  - other modules by their short name ("core", "track"). Each must have been
#    declared before, so modules are added lower layers first and a cycle
#    cannot be written;
#  - imported targets ("PkgConfig::ODE", "SDL2::SDL2"), which must exist.
# Anything else (a misspelt name, a module declared later) stops the configure
# with an error naming the module and the dependency, so a dependency can never
# silently drop out of the link.
#
# A module with no sources yet (a subsystem whose code is still to come) is an
# INTERFACE library: dependants can already name and link it, it builds
# nothing, and its DEPS pass on to them. It becomes a static library as soon as
# its first file is listed.
#
# Every .cpp under the folder must be listed in SOURCES or, when it belongs to
# something else built there (the game's main()), in NOT_IN_LIBRARY: a file
# left out stops the configure instead of going unbuilt.
#
# The declared module dependencies are written to
# <build>/rl_module_deps.cmake, which the layering check (tests/) reads: a
# module that includes another it does not declare, or declares one it does
# not include, fails that check.

set(RL_MODULE_DEPS_FILE ${CMAKE_BINARY_DIR}/rl_module_deps.cmake)
file(WRITE ${RL_MODULE_DEPS_FILE} "# Written by rl_module() at configure time.\n")
set_property(GLOBAL PROPERTY RL_MODULES "")

function(rl_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;NOT_IN_LIBRARY;DEPS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "rl_module(${name}): unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_property(known GLOBAL PROPERTY RL_MODULES)
  if(name IN_LIST known)
    message(FATAL_ERROR "rl_module(${name}): declared twice")
  endif()

  # Every source file in the folder is accounted for.
  set(listed "")
  foreach(f ${ARG_SOURCES} ${ARG_NOT_IN_LIBRARY})
    list(APPEND listed ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  file(GLOB_RECURSE present ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(f ${present})
    if(NOT f IN_LIST listed)
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
      message(FATAL_ERROR "rl_module(${name}): ${rel} is in the folder but not in SOURCES; "
                          "add it to ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()

  # Every dependency is a module declared before or an existing imported target.
  set(links "")
  set(module_deps "")
  foreach(dep ${ARG_DEPS})
    if(dep MATCHES "::")
      if(NOT TARGET ${dep})
        message(FATAL_ERROR "rl_module(${name}): unknown dependency '${dep}' (no such imported target)")
      endif()
      list(APPEND links ${dep})
    elseif(dep IN_LIST known)
      list(APPEND links rl_${dep})
      list(APPEND module_deps ${dep})
    else()
      string(REPLACE ";" " " known_text "${known}")
      message(FATAL_ERROR "rl_module(${name}): unknown dependency '${dep}': not a module declared "
                          "before it (declared so far: ${known_text}) nor an imported target")
    endif()
  endforeach()

  if(ARG_SOURCES)
    add_library(rl_${name} STATIC ${ARG_SOURCES})
    target_link_libraries(rl_${name} PUBLIC rl_flags ${links})
  else()
    add_library(rl_${name} INTERFACE)
    target_link_libraries(rl_${name} INTERFACE rl_flags ${links})
  endif()

  set_property(GLOBAL APPEND PROPERTY RL_MODULES ${name})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(APPEND ${RL_MODULE_DEPS_FILE}
       "list(APPEND RL_MODULES ${name})\nset(RL_MODULE_DIR_${name} \"${folder}\")\n"
       "set(RL_MODULE_DEPS_${name} \"${module_deps}\")\n")
endfunction()

# rl_link_modules(TARGET module...): links an executable (tools, tests,
# benchmarks, fuzz harnesses) against modules by their short name. A name that
# is not a declared module stops the configure.
function(rl_link_modules target)
  get_property(known GLOBAL PROPERTY RL_MODULES)
  foreach(m ${ARGN})
    if(NOT m IN_LIST known)
      message(FATAL_ERROR "rl_link_modules(${target}): unknown module '${m}'")
    endif()
    target_link_libraries(${target} PRIVATE rl_${m})
  endforeach()
endfunction()
