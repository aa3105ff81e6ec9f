# The Debian packages, made by CPack from what `cmake --install` installs:
#   tessarine     the program, the terminal window's module, tessarine-wire, the manual pages
#   tessarine-qt  the desktop window's module, the icon, the desktop entry, the AppStream entry
# The program runs without the second: headless and in the terminal it needs no Qt library,
# and a package cannot make a dependency depend on which module is used. Each package's
# dependencies are computed from its binaries (dpkg-shlibdeps). The module only works with
# the program of the same build, so tessarine-qt depends on that version of tessarine; each
# build has a version of its own (cmake/version.cmake), so a later build's packages upgrade
# both.
#
#   cmake --workflow --preset package      # build/package/tessarine_<version>_<arch>.deb ...
# or, in any build tree: cmake --build <tree> --target package.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarine)
set(CPACK_PACKAGE_VERSION ${TESSARINE_BUILD_VERSION})
set(CPACK_PACKAGE_CONTACT "${TESSARINE_MAINTAINER}")
# The same files wherever the build tree would install them: a package is for /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Descriptions: the first line is the synopsis, the rest the extended description.
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME tessarine)
set(CPACK_DEBIAN_MAIN_DESCRIPTION "serverless chat for the local network
Tessarine is a chat for one local network with no server, no account and no
registry: every participant's program broadcasts UDP datagrams to one port and
listens on it. It shows who is present and in which mode, has a common channel,
further channels and private conversations, personal messages with read
receipts, a shared topic and information sheets.
.
This package holds the program with its terminal window (ncurses) and its
headless mode for scripts and bots, and tessarine-wire, which shows and makes
the chat's datagrams. The desktop window is in tessarine-qt.")
set(CPACK_DEBIAN_MAIN_PACKAGE_SUGGESTS tessarine-qt)

if(TESSARINE_QT)
  list(APPEND CPACK_COMPONENTS_ALL qt)
  set(CPACK_DEBIAN_QT_PACKAGE_NAME tessarine-qt)
  set(CPACK_DEBIAN_QT_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_QT_DESCRIPTION "serverless chat for the local network - desktop window
Tessarine is a chat for one local network with no server, no account and no
registry: every participant's program broadcasts UDP datagrams to one port and
listens on it.
.
This package holds its desktop window (Qt 6), with the icon and the menu entry
of the program.")
endif()

include(CPack)
cpack_add_component(main DISPLAY_NAME "Tessarine")
if(TESSARINE_QT)
  cpack_add_component(qt DISPLAY_NAME "Tessarine desktop window" DEPENDS main)
endif()
