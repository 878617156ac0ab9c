# The installable packages of a release build, made with CPack from the install rules
# (cmake/install.cmake). scripts/package.sh builds and validates the Debian package.

set(CPACK_PACKAGE_NAME tessivo)
set(CPACK_PACKAGE_VENDOR "Brennick Tech")
set(CPACK_PACKAGE_CONTACT "Brennick Tech <desktop@tessivo.com>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Tessivo cloud workbench")
# Debian shows the long description as it stands: lines under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tessivo shows the Tessivo cloud workbench, with which sales teams find"
  "customer leads on the Xiaohongshu social platform, in a window of its own."
  "It adds a scan-code login to Xiaohongshu accounts with the account profiles"
  "kept on this computer, a local collection worker, reading a post through a"
  "local account, a post viewer and a tray icon."
  ""
  "The local features need the Tessivo login helper, which is delivered"
  "separately (see /usr/share/doc/tessivo/README).")
set(CPACK_STRIP_FILES ON)
# A package made from a build that trusts the stand-in service's test authority would carry that
# authority to users' machines, and one with remote debugging a DevTools port any local user drives.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/package_release_only.cmake")
set(CPACK_TESSIVO_EXTRA_CA "${TESSIVO_EXTRA_CA}")
set(CPACK_TESSIVO_REMOTE_DEBUGGING "${TESSIVO_REMOTE_DEBUGGING}")

if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the program links come from dpkg-shlibdeps; what it loads by name at run time
  # does not show there: Wayland sessions need Qt's Wayland plugin, and without a CJK font every
  # text of the client is a row of boxes.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Qt's catalogs are loaded by name at start: without them the standard buttons and the file
  # chooser speak English in a Chinese client.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# --- Windows: the NSIS installer's settings come from cmake/windows.cmake, included before this
# file. Settings of any other generator go here, under their platform's if(), before include(CPack).

include(CPack)
