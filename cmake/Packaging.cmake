# Installation into a prefix, the Debian package and the source tarball.
#
#   cmake --install build --prefix /usr     the game, its data, menu entry,
#                                           icons, AppStream data, manual page
#   cmake --build build --target package    build/rutline_<version>_<arch>.deb
#   cmake --build build --target dist       build/rutline-<version>.tar.gz
#
# The program finds its data from its own folder (bin/../share/rutline), so
# the same files work under any prefix; it writes only below the user's
# $XDG_DATA_HOME (~/.local/share/Rutline), never into the prefix.
include(GNUInstallDirs)

# Names the desktop and the software centres know the program by. The
# identifier is reverse-DNS as AppStream asks; the screenshots are the ones in
# docs/screenshots, as the repository's web view serves them.
set(RL_APP_ID "io.github.rutline.rutline" CACHE STRING "Desktop and AppStream identifier")
set(RL_HOMEPAGE "https://github.com/rutline/rutline" CACHE STRING "The project's home page")
set(RL_SCREENSHOT_URL "https://raw.githubusercontent.com/rutline/rutline/main/docs/screenshots"
  CACHE STRING "Where docs/screenshots is served from")

# --- What is installed ----------------------------------------------------------

install(TARGETS rutline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET rutline-server)
  install(TARGETS rutline-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The generated data set, as the game runs from build/game, without the
# programs beside it and without anything a run may leave unfinished there.
install(DIRECTORY ${RL_GAME_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/rutline
  PATTERN "rutline" EXCLUDE
  PATTERN "rutline-server" EXCLUDE
  PATTERN ".datagen-*" EXCLUDE
  PATTERN "*.tmp" EXCLUDE
  PATTERN "*.part" EXCLUDE)

foreach(size ${RL_ICON_SIZES})
  install(FILES ${RL_ICON_DIR}/${size}x${size}/apps/rutline.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/rutline.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${RL_APP_ID}.desktop)

configure_file(${CMAKE_SOURCE_DIR}/packaging/rutline.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${RL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${RL_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages go compressed, as Debian keeps them; -n leaves the name and time
# out of the gzip header so that two builds give the same bytes.
find_program(RL_GZIP gzip)
if(RL_GZIP)
  add_custom_command(OUTPUT ${RL_MANPAGE}.gz
    COMMAND ${RL_GZIP} -9nc ${RL_MANPAGE} > ${RL_MANPAGE}.gz
    DEPENDS ${RL_MANPAGE} rl_manual_page
    COMMENT "Compressing the manual page")
  add_custom_target(rl_manual_page_gz ALL DEPENDS ${RL_MANPAGE}.gz)
  install(FILES ${RL_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
else()
  install(FILES ${RL_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()

# --- The Debian package -----------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rutline)
set(CPACK_PACKAGE_VENDOR "The Rutline developers")
set(CPACK_PACKAGE_CONTACT "The Rutline developers <rutline@users.noreply.github.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "motocross riding simulator")
set(CPACK_PACKAGE_DESCRIPTION
  "Rutline is a motocross riding simulator: a physically simulated dirt bike
on tracks that rut under its wheels, races against robot riders that learn
their lines, demos with rewind and points series, with engine sound
synthesised for every bike.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${RL_HOMEPAGE})
# The package installs where the program was built to look (the same prefix).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (SDL2, ODE, libpng, zlib, libOpenGL) are
# found by dpkg-shlibdeps. SDL opens libGL.so.1 itself when it makes the
# window's GL context, so that one is named here. The GL driver is loaded at
# run time too and only recommended: a machine without one still runs
# headless races.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "") # the source tarball is the dist target below
include(CPack)

# --- The source tarball -------------------------------------------------------------
# The committed tree of HEAD (git archive: nothing untracked, no build
# folders) with the commit it was made from in SOURCE_COMMIT, so that a build
# from the tarball names its commit without git. Everything the build needs is
# in it: nothing is downloaded.
set(RL_DIST_NAME rutline-${PROJECT_VERSION})
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DNAME=${RL_DIST_NAME}
          -DOUT=${CMAKE_BINARY_DIR}/${RL_DIST_NAME}.tar.gz -DWORK=${CMAKE_BINARY_DIR}/dist
          -P ${CMAKE_SOURCE_DIR}/cmake/source_tarball.cmake
  COMMENT "Making ${RL_DIST_NAME}.tar.gz from the committed sources"
  VERBATIM)
