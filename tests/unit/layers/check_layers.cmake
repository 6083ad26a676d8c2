# Fails when a file under SOURCE_DIR (the src folder) includes a header of a folder its layer may
# not use. Run as: cmake -DSOURCE_DIR=<src> -P check_layers.cmake
#
cmake_minimum_required(VERSION 3.25)

# The folders and what each may include besides itself; dependencies point down only.

set(allowed_program app ui modules script update recognition vision input config core platform)
set(allowed_ui app modules script update recognition vision input config core platform)
set(allowed_app modules script update recognition vision input config core platform)
set(allowed_modules recognition vision input config core platform)
set(allowed_script recognition vision input config core platform)
set(allowed_update recognition vision input config core platform)
set(allowed_recognition vision config core platform)
set(allowed_vision core platform)
set(allowed_input config core platform)
set(allowed_config core platform)
set(allowed_core platform)  # the calling thread's stop (platform/thread_stop.h)
set(allowed_platform)
set(layers program ui app modules script update recognition vision input config core platform)

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "no source folder: '${SOURCE_DIR}'")
endif()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.mm")
set(violations "")
set(checked 0)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(layer STREQUAL file)
    continue()  # a file directly under src belongs to no layer
  endif()
  if(NOT layer IN_LIST layers)
    string(APPEND violations "\n  ${file}: folder '${layer}' has no place in the layers")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([a-z_]+)/.*" "\\1" used "${line}")
    # Only our own folders count; <opencv2/...>, <nlohmann/...> and the like are not layers.
    if(used STREQUAL layer OR NOT used IN_LIST layers)
      continue()
    endif()
    if(NOT used IN_LIST allowed_${layer})
      string(STRIP "${line}" line)
      string(APPEND violations "\n  ${file}: ${layer} may not use ${used}: ${line}")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under '${SOURCE_DIR}'")
endif()
if(violations)
  message(FATAL_ERROR "includes that point up the layers:${violations}")
endif()
message(STATUS "${checked} files keep to their layers")
