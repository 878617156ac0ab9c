# Fails when a source file includes a header of a layer it may not use, or tests the platform
# outside the platform layer. Run by the build (see src/CMakeLists.txt) with -DSOURCE_DIR=<src>.
# A layer may include its own headers and those of the layers below it; features never include
# each other; only the application sees them all, and it alone sees the engine (platform/web).
# Headers of the layers are included as "layer/name.h" and nothing else: a relative path
# ("../core/x.h") or angle brackets (<core/x.h>) would slip past the check, so both are refused.
#
#   platform  <-  core  <-  startup, links, acceptance, local  <-  app
#   platform  <-  platform/web  <-  app
#
# The platform itself is kept in rooms (platform/process, files, desktop, network, and the engine's
# platform/web); a folder of it that is no room fails the check.
cmake_minimum_required(VERSION 3.25)

set(allowed_platform platform)
set(allowed_web platform web)
set(allowed_core platform core)
foreach(feature startup links acceptance local)
  set(allowed_${feature} platform core ${feature})
endforeach()
set(allowed_app platform web core startup links acceptance local app)
set(layers platform web core startup links acceptance local app)
# The platform's rooms, one concern each: its own folder's files are the contracts every room and
# layer above speaks (the shell, command calls, diagnostics, its texts). A file in any other
# folder of the platform belongs to no room, and a newcomer could not say what it is for.
set(platform_rooms process files desktop network web)

# The layer of a path under src/ (a source, or an included header): its first folder, except that
# platform/web/ is a layer of its own.
function(layer_of path out)
  if(path MATCHES "^platform/web/")
    set(${out} web PARENT_SCOPE)
  else()
    string(REGEX MATCH "^[^/]+" first "${path}")
    set(${out} "${first}" PARENT_SCOPE)
  endif()
endfunction()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
# What the operating system or the processor is, asked of the compiler: only platform/ may ask.
set(platform_macro "(^|[^A-Za-z0-9_])(Q_OS_[A-Z0-9_]+|Q_PROCESSOR_[A-Z0-9_]+|_WIN32|_WIN64|__linux__|__APPLE__)([^A-Za-z0-9_]|$)")
set(violations "")
foreach(source IN LISTS sources)
  layer_of("${source}" layer)
  if(NOT layer IN_LIST layers)
    string(APPEND violations "\n  ${source}: not in any layer (${layers})")
    continue()
  endif()
  if(source MATCHES "^platform/([^/]+)/")
    if(NOT CMAKE_MATCH_1 IN_LIST platform_rooms)
      string(APPEND violations "\n  ${source}: not in any room of the platform (${platform_rooms})")
    endif()
  endif()
  if(NOT layer STREQUAL "platform" AND NOT layer STREQUAL "web")
    file(STRINGS "${SOURCE_DIR}/${source}" platform_tests REGEX "${platform_macro}")
    foreach(line IN LISTS platform_tests)
      string(STRIP "${line}" line)
      string(APPEND violations "\n  ${source}: ${line} (platform tests belong in platform/)")
    endforeach()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">].*" "\\1" bracket "${line}")
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">].*" "\\2" included "${line}")
    string(STRIP "${line}" line)
    if(included MATCHES "(^|/)\\.\\.?/")
      string(APPEND violations "\n  ${source}: ${line} (include headers of the client by their layer path)")
      continue()
    endif()
    layer_of("${included}" used)
    if(bracket STREQUAL "<")
      if(used IN_LIST layers)
        string(APPEND violations "\n  ${source}: ${line} (the client's headers are included with quotes)")
      endif()
      continue()
    endif()
    if(used IN_LIST layers AND NOT used IN_LIST allowed_${layer})
      string(REPLACE ";" ", " may_use "${allowed_${layer}}")
      string(APPEND violations "\n  ${source}: ${line} (${layer} may use: ${may_use})")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "Includes that leave their layer, or platform tests outside platform/:${violations}")
endif()
