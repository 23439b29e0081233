# SPDX-License-Identifier: MIT
# Installation of the man page, and a Debian package of everything installed.
# Included last by the top-level CMakeLists.txt, once every install rule is known.

install(FILES ${PROJECT_SOURCE_DIR}/man/zirlep3.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zirlep3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZIRLEP3 developers <zirlep3@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test pattern generator for colour monitors")
set(CPACK_PACKAGE_DESCRIPTION "Draws a fixed test pattern (border, grid, circle, a fan of coloured wedges, \
corner rings, captions and the date) full screen, in a window, or into a PNG file at 640 x 480, \
640 x 350 or any size up to 16384 x 16384.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# The program finds its screen driver relative to its own folder, so the
# package installs under /usr whatever prefix the build was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# dpkg-shlibdeps reads the libraries each installed binary links (the screen
# module's SDL2, libwayland-client and libX11 among them) and gives the
# packages with their least versions. Without it (dpkg-dev is not installed)
# the same packages are named by hand.
find_program(ZIRLEP3_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZIRLEP3_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(_zirlep3_depends libc6 libgcc-s1 libstdc++6 libpng16-16)
  if(TARGET zirlep3_screen)
    list(APPEND _zirlep3_depends libsdl2-2.0-0 libwayland-client0 libx11-6)
  endif()
  list(JOIN _zirlep3_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()

include(CPack)
