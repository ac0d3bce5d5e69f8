# What `cmake --install` puts where, and the packages CPack makes of it:
# the Debian package on Linux (`cpack -G DEB` in the build folder), the
# Windows zip and, made of the same files, the Windows Installer package in
# the cross build (`cmake --build build-win --target package`).
include(GNUInstallDirs)

# Every file the README shows or links to, by the path it uses: installed
# beside it, so the installed README has its pictures and pages
# (tests/docs/run checks that none is missing).
set(KAP_README_FILES
  docs/tour-page1.png
  docs/tour-page1-abiword.png
  docs/tour-characters.png
  docs/READERS.md
  docs/playground.png
  docs/vim.png
  docs/check.schema.json
  docs/SYNTAX.md
  bench/RESULTS.md)

set(KAP_TOUR_FILES
  examples/tour/tour.txt
  examples/tour/tour-include.txt
  examples/tour/tour-diagram.txt
  examples/tour/tour-picture.png
  examples/tour/tour-picture.jpg)

set(CPACK_PACKAGE_NAME kap)
set(CPACK_PACKAGE_VENDOR "KAP developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a line-oriented markup document into RTF")
set(CPACK_PACKAGE_DESCRIPTION
  "KAP turns a plain-text, line-oriented markup document into one RTF document
that Word, WordPad and LibreOffice open: headings and body styles, fonts,
colours, alignment, tabs and breaks, text copied in from other files,
diagram listings and embedded JPEG and PNG pictures.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  # The zip's top folder holds kap.exe, the READMEs and the tour in the
  # folders its paths expect (examples/tour/, and build/ for its output).
  install(TARGETS kap RUNTIME DESTINATION .)
  # Read as plain text there: a README for Windows users, and the full one.
  include(${CMAKE_CURRENT_LIST_DIR}/windows/readme.cmake)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/README-full.txt
    ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  install(FILES docs/tour-page1.png DESTINATION docs)
  install(FILES ${KAP_TOUR_FILES} DESTINATION examples/tour)
  install(DIRECTORY DESTINATION build)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kap-${PROJECT_VERSION}-win64)
  # kap-VERSION-x64.msi and its .sha256 beside the zip, of the zip's files.
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows/msi.cmake)
else()
  install(TARGETS kap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/kap.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  foreach(file IN LISTS KAP_README_FILES)
    cmake_path(GET file PARENT_PATH folder)
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${folder})
  endforeach()
  install(FILES ${KAP_TOUR_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/tour)
  # Vim's and Neovim's files where Debian's Vim and Neovim look: Vim in
  # vimfiles/, Neovim in nvim/site/ of the data folders (XDG_DATA_DIRS),
  # which does not hold Vim's.
  if(TARGET kap_editors)
    foreach(editor_dir vim/vimfiles nvim/site)
      install(FILES ${CMAKE_BINARY_DIR}/editors/vim/syntax/kap.vim
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${editor_dir}/syntax)
      install(FILES editors/vim/ftdetect/kap.vim DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${editor_dir}/ftdetect)
      install(FILES editors/vim/ftplugin/kap.vim DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${editor_dir}/ftplugin)
    endforeach()
  endif()

  set(KAP_PACKAGE_MAINTAINER "KAP developers <kap@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAP_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # Debian's own files (copyright, changelog, the man page compressed) are
  # added to the package's staging folder only, not to `cmake --install`.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/stage.cmake)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

include(CPack)
