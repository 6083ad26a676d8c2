# Third-party libraries. Linux (Debian 12) takes them from the system; the Windows program
# from the libraries scripts/build-windows.sh cross-builds from Debian's sources (static,
# Qt shared), found through the cache's toolchain; macOS from Homebrew.

set(zerivo_qt_components Core Gui Widgets Network)
if(ZERIVO_BUILD_TESTS)
  list(APPEND zerivo_qt_components Test)
endif()
find_package(Qt6 REQUIRED COMPONENTS ${zerivo_qt_components})
find_package(Threads REQUIRED)
find_package(PkgConfig)

# nlohmann's JSON is header-only. A cross build takes the host's headers, copied alone: its
# CMake package would add the host's /usr/include, whose C library headers clash with the
# cross compiler's.
if(CMAKE_CROSSCOMPILING)
  set(ZERIVO_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann-json's headers (cross builds)")
  file(COPY ${ZERIVO_JSON_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/third_party/include)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                             ${CMAKE_BINARY_DIR}/third_party/include)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
endif()

# OpenCV: only core, imgproc and imgcodecs. Debian ships OpenCVConfig.cmake only with the
# all-modules package, so fall back to the headers and the three libraries themselves.
find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs)
if(OpenCV_FOUND)
  add_library(zerivo_opencv INTERFACE)
  target_include_directories(zerivo_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(zerivo_opencv INTERFACE opencv_core opencv_imgproc opencv_imgcodecs)
else()
  find_path(ZERIVO_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  add_library(zerivo_opencv INTERFACE)
  target_include_directories(zerivo_opencv SYSTEM INTERFACE ${ZERIVO_OPENCV_INCLUDE})
  foreach(m core imgproc imgcodecs)
    find_library(ZERIVO_OPENCV_${m} NAMES opencv_${m} opencv_${m}4 REQUIRED)
    target_link_libraries(zerivo_opencv INTERFACE ${ZERIVO_OPENCV_${m}})
  endforeach()
endif()

# Tesseract and Leptonica.
find_package(Tesseract QUIET CONFIG)
if(Tesseract_FOUND)
  add_library(zerivo_tesseract INTERFACE)
  target_link_libraries(zerivo_tesseract INTERFACE Tesseract::libtesseract)
  # Its package does not always name its include folder.
  find_path(ZERIVO_TESSERACT_INCLUDE tesseract/baseapi.h REQUIRED)
  target_include_directories(zerivo_tesseract SYSTEM INTERFACE ${ZERIVO_TESSERACT_INCLUDE})
else()
  pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
  add_library(zerivo_tesseract INTERFACE)
  target_link_libraries(zerivo_tesseract INTERFACE PkgConfig::TESSERACT)
endif()

# SDL2 and SDL2_mixer.
find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_mixer QUIET CONFIG)
add_library(zerivo_sdl INTERFACE)
if(TARGET SDL2_mixer::SDL2_mixer)
  target_link_libraries(zerivo_sdl INTERFACE SDL2_mixer::SDL2_mixer SDL2::SDL2)
elseif(TARGET SDL2_mixer::SDL2_mixer-static)
  # The static libraries of the Windows build.
  target_link_libraries(zerivo_sdl INTERFACE SDL2_mixer::SDL2_mixer-static SDL2::SDL2-static)
else()
  pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
  target_link_libraries(zerivo_sdl INTERFACE PkgConfig::SDL2_MIXER SDL2::SDL2)
endif()

if(ZERIVO_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # GoogleTest built for the target from the sources of Debian's googletest package.
    set(ZERIVO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${ZERIVO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
    find_package(benchmark QUIET)
  endif()
endif()

# The X11 platform layer.
if(NOT WIN32 AND NOT APPLE)
  pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xtst xi xext xrandr xcomposite)
endif()
