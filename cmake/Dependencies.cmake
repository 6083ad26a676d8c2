# Third-party libraries. Linux (Debian 12) takes them from the system; Windows from vcpkg
# (vcpkg.json); macOS from Homebrew.

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Test)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig)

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
else()
  pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
  target_link_libraries(zerivo_sdl INTERFACE PkgConfig::SDL2_MIXER SDL2::SDL2)
endif()

if(ZERIVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(benchmark QUIET)
endif()

# The X11 platform layer.
if(NOT WIN32 AND NOT APPLE)
  pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xtst xi xext xrandr xcomposite)
endif()
