# Where an installed client lives. The client looks for its login helper and browser files in a
# resources tree beside its own executable, so the two always share one folder: on Linux a folder
# private to the package, started through a link in the command path; on Windows the install root.

include(GNUInstallDirs)

if(WIN32)
  set(_tessivo_app_dir ".")
  set(_tessivo_launcher_dir "")
else()
  set(_tessivo_app_dir "lib/tessivo")
  set(_tessivo_launcher_dir "${CMAKE_INSTALL_BINDIR}")
endif()
set(TESSIVO_INSTALL_APP_DIR "${_tessivo_app_dir}" CACHE STRING
  "Folder under the install prefix that holds the executable and its resources tree")
set(TESSIVO_INSTALL_LAUNCHER_DIR "${_tessivo_launcher_dir}" CACHE STRING
  "Folder under the install prefix that gets a link to the executable (empty: no link)")
# Where the separately delivered login helper (resources/login-helper) and its browser files
# (resources/camoufox/browsers) go. No build installs anything there: the stand-in helper of a
# development build stays in the build tree.
set(TESSIVO_INSTALL_RESOURCES_DIR "${TESSIVO_INSTALL_APP_DIR}/resources")

# A package tool may run with a umask that leaves folders group-writable.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS tessivo RUNTIME DESTINATION "${TESSIVO_INSTALL_APP_DIR}")
if(UNIX AND NOT APPLE)
  # A stripped install (as CPack makes) also drops the compilers' version notes, as Debian's own
  # packaging tools do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TESSIVO_INSTALL_APP_DIR}/tessivo\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

if(TESSIVO_INSTALL_LAUNCHER_DIR)
  # A relative link keeps working wherever the tree is unpacked; the client resolves its own
  # path through /proc/self/exe, so the helper lookup still lands in the private folder.
  file(RELATIVE_PATH _tessivo_link_target "/${TESSIVO_INSTALL_LAUNCHER_DIR}" "/${TESSIVO_INSTALL_APP_DIR}/tessivo")
  set(_tessivo_link "${PROJECT_BINARY_DIR}/packaging/launcher/tessivo")
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/packaging/launcher")
  file(CREATE_LINK "${_tessivo_link_target}" "${_tessivo_link}" SYMBOLIC)
  install(FILES "${_tessivo_link}" DESTINATION "${TESSIVO_INSTALL_LAUNCHER_DIR}")
endif()

if(UNIX AND NOT APPLE)
  set(_tessivo_packaging "${PROJECT_SOURCE_DIR}/packaging")
  set(_tessivo_generated "${PROJECT_BINARY_DIR}/packaging")
  file(MAKE_DIRECTORY "${_tessivo_generated}")

  install(FILES "${_tessivo_packaging}/com.brennick.tessivo.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${_tessivo_packaging}/com.brennick.tessivo.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

  # Every PNG the icon generator makes goes into the icon theme under its real pixel size, read
  # from the PNG header (128x128@2x.png is a 256-pixel image).
  file(GLOB _tessivo_icons CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/icons/*.png")
  set(_tessivo_icon_sizes "")
  foreach(icon IN LISTS _tessivo_icons)
    file(READ "${icon}" _header OFFSET 12 LIMIT 12 HEX)
    string(SUBSTRING "${_header}" 0 8 _chunk)
    if(NOT _chunk STREQUAL "49484452")
      message(FATAL_ERROR "${icon} is not a PNG image")
    endif()
    string(SUBSTRING "${_header}" 8 8 _width)
    string(SUBSTRING "${_header}" 16 8 _height)
    math(EXPR _width "0x${_width}")
    math(EXPR _height "0x${_height}")
    if(NOT _width EQUAL _height)
      message(FATAL_ERROR "${icon} is ${_width}x${_height}; the icon theme takes square icons only")
    endif()
    if("${_width}" IN_LIST _tessivo_icon_sizes)
      message(FATAL_ERROR "two icons of ${_width} pixels in icons/; the icon theme takes one per size")
    endif()
    list(APPEND _tessivo_icon_sizes "${_width}")
    install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_width}x${_width}/apps"
            RENAME com.brennick.tessivo.png)
  endforeach()

  # Debian wants the changelog and the manual page compressed, without a time stamp inside.
  find_program(TESSIVO_GZIP gzip REQUIRED)
  foreach(source changelog tessivo.1)
    execute_process(COMMAND "${TESSIVO_GZIP}" -9 -n -c "${_tessivo_packaging}/${source}"
                    OUTPUT_FILE "${_tessivo_generated}/${source}.gz" COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${_tessivo_packaging}/${source}")
  endforeach()
  install(FILES "${_tessivo_generated}/tessivo.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${_tessivo_packaging}/copyright" "${_tessivo_packaging}/README" "${_tessivo_generated}/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tessivo")
  # Lintian findings that the package accepts, each with its reason; none at present.
  if(EXISTS "${_tessivo_packaging}/lintian-overrides")
    install(FILES "${_tessivo_packaging}/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
            RENAME tessivo)
  endif()
endif()
