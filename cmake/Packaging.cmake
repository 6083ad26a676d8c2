# Installation and the Debian package (CPack). Everything is placed relative to the install
# prefix, so `cmake --install <tree> --prefix <dir>` lays out the same tree as the package:
#
#   <prefix>/lib/zerivo-ocr/zerivo            the program, with voice/ and icon/ beside it (it
#                                             looks for them in the folder of its executable)
#   <prefix>/bin/zerivo                       a relative symbolic link to it, for the PATH
#   <prefix>/share/applications/zerivo-ocr.desktop
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/zerivo-ocr.png
#
# The package installs into /usr. `cpack` in an already built tree makes it without compiling
# again: `cd build && cpack` writes zerivo-ocr_<version>_<arch>.deb there. Only the program and
# its files are installed (no tests, benchmarks or libraries).
#
# The hicolor icons are the pictures of resources/icon/zerivo.ico, one file per size.

if(NOT TARGET zerivo)
  return()
endif()

set(ZERIVO_INSTALL_APPDIR lib/zerivo-ocr)

install(TARGETS zerivo RUNTIME DESTINATION ${ZERIVO_INSTALL_APPDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/voice ${PROJECT_SOURCE_DIR}/resources/icon
        DESTINATION ${ZERIVO_INSTALL_APPDIR})

if(UNIX AND NOT APPLE)
  # bin/zerivo -> ../lib/zerivo-ocr/zerivo; the program still finds its folder, since Qt reads
  # the executable's real place (/proc/self/exe).
  set(link ${PROJECT_BINARY_DIR}/package/zerivo)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
  file(CREATE_LINK ../${ZERIVO_INSTALL_APPDIR}/zerivo ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION bin)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/zerivo-ocr.desktop
          DESTINATION share/applications)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/desktop/icons/ DESTINATION share/icons)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zerivo-ocr)
set(CPACK_PACKAGE_VENDOR Zerivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Screen automation: reads text, numbers, images and colours")
set(CPACK_PACKAGE_DESCRIPTION
    "Zerivo OCR watches regions of the screen or of one window, reads text and numbers with\n"
    "Tesseract, finds template images and colours, and answers with keys, clicks and alarm\n"
    "sounds. Its interface is in Chinese.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackConfig.cmake)

# zerivo-ocr_<version>_<arch>.deb (no Debian revision).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zerivo OCR developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links (Qt 6 Core/Gui/Widgets/Network, OpenCV, Tesseract, SDL2 and
# SDL2_mixer, the X11 libraries) come from dpkg-shlibdeps; Qt's xcb platform plugin ships in
# libqt6gui6. Added here what is loaded or run rather than linked: the OCR engine with its
# English and Chinese data, and a font with Chinese glyphs for the interface.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "tesseract-ocr, tesseract-ocr-eng, tesseract-ocr-chi-sim, tesseract-ocr-chi-tra, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
# Qt's own texts (standard buttons, file dialogs) in Chinese; xdg-open for the links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")

include(CPack)
