# The Windows install and installer: the Qt and Qt WebEngine runtime beside the executable, the
# login helper in the resources tree the client looks for beside it, and an NSIS installer made
# by CPack. Included after the install rules (cmake/install.cmake) and before the packages
# (cmake/package.cmake, which includes CPack). docs/windows.md has the commands.

if(NOT WIN32)
  return()
endif()

# The login helper and the optional Camoufox browser files are built and delivered apart from the
# client; an installer takes them from these folders.
set(TESSIVO_LOGIN_HELPER_DIR "" CACHE PATH
  "Folder holding xhs-login-helper.exe (and what it needs), installed as resources/login-helper")
set(TESSIVO_CAMOUFOX_BROWSERS_DIR "" CACHE PATH
  "Optional folder of Camoufox browser files, installed as resources/camoufox/browsers")

if(TESSIVO_LOGIN_HELPER_DIR)
  if(NOT EXISTS "${TESSIVO_LOGIN_HELPER_DIR}/xhs-login-helper.exe")
    message(FATAL_ERROR "TESSIVO_LOGIN_HELPER_DIR (${TESSIVO_LOGIN_HELPER_DIR}) has no xhs-login-helper.exe")
  endif()
  install(DIRECTORY "${TESSIVO_LOGIN_HELPER_DIR}/" DESTINATION "${TESSIVO_INSTALL_RESOURCES_DIR}/login-helper")
else()
  # The client starts without it, and every local feature then asks the user to reinstall.
  message(WARNING "TESSIVO_LOGIN_HELPER_DIR is not set: an install or installer made from this build has no "
                  "login helper")
endif()
if(TESSIVO_CAMOUFOX_BROWSERS_DIR)
  install(DIRECTORY "${TESSIVO_CAMOUFOX_BROWSERS_DIR}/" DESTINATION "${TESSIVO_INSTALL_RESOURCES_DIR}/camoufox/browsers")
endif()

# The Qt libraries, plugins and the WebEngine process and resources (windeployqt), beside the
# executable, with a qt.conf that says so; from Qt 6.5 on also the compiler's runtime libraries.
if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
  qt_generate_deploy_app_script(TARGET tessivo OUTPUT_SCRIPT tessivo_deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
else()
  qt_generate_deploy_app_script(TARGET tessivo FILENAME_VARIABLE tessivo_deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION "${TESSIVO_INSTALL_APP_DIR}")
  include(InstallRequiredSystemLibraries)
endif()
# The deploy script finds the executable, and puts the runtime, in this folder.
install(CODE "set(QT_DEPLOY_BIN_DIR \"${TESSIVO_INSTALL_APP_DIR}\")")
install(SCRIPT "${tessivo_deploy_script}")

# libarchive (the support bundle's zip) and the libraries it links in turn are DLLs that windeployqt
# knows nothing of. They are looked up among the executable's imports in the bin folder beside
# libarchive's headers (vcpkg's installed/x64-windows/bin) and installed beside the executable;
# the system's own DLLs and Qt's (windeployqt's) stay out.
get_filename_component(_tessivo_vendor_bin "${LibArchive_INCLUDE_DIR}/../bin" ABSOLUTE)
install(CODE "
  file(GET_RUNTIME_DEPENDENCIES EXECUTABLES \"$<TARGET_FILE:tessivo>\"
    RESOLVED_DEPENDENCIES_VAR _tessivo_libraries
    DIRECTORIES \"${_tessivo_vendor_bin}\"
    PRE_EXCLUDE_REGEXES [[^api-ms-]] [[^ext-ms-]] [[^[Qq]t6]]
    POST_EXCLUDE_REGEXES [[.*[Ss][Yy][Ss][Tt][Ee][Mm]32.*]] [[.*[Ss][Yy][Ss][Ww][Oo][Ww]64.*]])
  file(INSTALL \${_tessivo_libraries} DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${TESSIVO_INSTALL_APP_DIR}\")
")

# The installer: per machine, under Program Files, with a Start menu shortcut; it offers to remove
# an older version first, so that no file of it stays beside the new executable.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_FILE_NAME "tessivo-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tessivo")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Tessivo")
set(CPACK_PACKAGE_EXECUTABLES tessivo Tessivo)
set(CPACK_NSIS_PACKAGE_NAME "Tessivo")
set(CPACK_NSIS_DISPLAY_NAME "Tessivo ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The executable sits at the install root, not in bin/.
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_NSIS_INSTALLED_ICON_NAME "tessivo.exe")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/icons/icon.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/icons/icon.ico")
set(CPACK_NSIS_MUI_FINISHPAGE_RUN "tessivo.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A running client holds its files: the uninstaller ends it first (its helpers go with it, they
# run in its jobs).
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "nsExec::Exec 'taskkill /IM tessivo.exe /F'\n  Pop $0")
