# Fails when a source file includes a header of a layer it may not use, or tests the platform
# outside the platform layer. Run by the build (see src/CMakeLists.txt) with -DSOURCE_DIR=<src>.
# A layer may include its own headers and those of the layers below it; features never include
# each other; only the application sees them all.
#
#   platform  <-  core  <-  startup, links, acceptance, local  <-  app
cmake_minimum_required(VERSION 3.25)

set(allowed_platform platform)
set(allowed_core platform core)
foreach(feature startup links acceptance local)
  set(allowed_${feature} platform core ${feature})
endforeach()
set(allowed_app platform core startup links acceptance local app)
set(layers platform core startup links acceptance local app)

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
# What the operating system or the processor is, asked of the compiler: only platform/ may ask.
set(platform_macro "(^|[^A-Za-z0-9_])(Q_OS_[A-Z0-9_]+|Q_PROCESSOR_[A-Z0-9_]+|_WIN32|_WIN64|__linux__|__APPLE__)([^A-Za-z0-9_]|$)")
set(violations "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${source}")
  if(NOT layer IN_LIST layers)
    string(APPEND violations "\n  ${source}: not in any layer (${layers})")
    continue()
  endif()
  if(NOT layer STREQUAL "platform")
    file(STRINGS "${SOURCE_DIR}/${source}" platform_tests REGEX "${platform_macro}")
    foreach(line IN LISTS platform_tests)
      string(STRIP "${line}" line)
      string(APPEND violations "\n  ${source}: ${line} (platform tests belong in platform/)")
    endforeach()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/.*" "\\1" used "${line}")
    if(used IN_LIST layers AND NOT used IN_LIST allowed_${layer})
      string(STRIP "${line}" line)
      string(REPLACE ";" ", " may_use "${allowed_${layer}}")
      string(APPEND violations "\n  ${source}: ${line} (${layer} may use: ${may_use})")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "Includes that leave their layer, or platform tests outside platform/:${violations}")
endif()
