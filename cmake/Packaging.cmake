# Installation layout and the Debian package. The program carries its page
# resources inside the executable, so the installed tree works from any prefix.
include(GNUInstallDirs)

set(MORVIA_MAINTAINER "Morvia developers <morvia@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")

install(TARGETS morvia RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(data ${PROJECT_SOURCE_DIR}/data)
install(FILES ${data}/morvia.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data}/morvia-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME morvia.xml)
install(FILES ${data}/io.github.morvia.Morvia.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${data}/icons/hicolor/${size}x${size}/apps/morvia.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${data}/icons/morvia.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and the changelog are installed compressed, as Debian wants them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(gz ${CMAKE_CURRENT_BINARY_DIR}/gz)
# The page's list of commands comes from the table behind --help.
add_executable(gen_manpage ${PROJECT_SOURCE_DIR}/tools/gen_manpage.cpp)
target_link_libraries(gen_manpage PRIVATE morvia_cli)
set(manpage ${CMAKE_CURRENT_BINARY_DIR}/morvia.1)
add_custom_command(OUTPUT ${manpage}
    COMMAND gen_manpage ${data}/morvia.1.in ${manpage} ${MORVIA_FULL_VERSION}
    DEPENDS gen_manpage ${data}/morvia.1.in
    VERBATIM)
add_custom_command(OUTPUT ${gz}/morvia.1.gz ${gz}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gz}
    COMMAND ${GZIP_PROGRAM} -9nc ${manpage} > ${gz}/morvia.1.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${data}/changelog > ${gz}/changelog.gz
    DEPENDS ${manpage} ${data}/changelog
    VERBATIM)
add_custom_target(morvia_compressed_docs ALL DEPENDS ${gz}/morvia.1.gz ${gz}/changelog.gz)
install(FILES ${gz}/morvia.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package name, not the project name, names the documentation folder.
install(FILES ${gz}/changelog.gz ${data}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvia)

# cmake --build build --target package  ->  morvia_VERSION_amd64.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvia)
set(CPACK_PACKAGE_VERSION ${MORVIA_FULL_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvia developers")
set(CPACK_PACKAGE_CONTACT "${MORVIA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "knowledge-base manager for clipped pages, notes and files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVIA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/morvia/morvia")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not found by the library scan: the fonts of the Chinese interface, and Qt's
# platform plugins without which the window cannot open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Morvia keeps clipped web pages, notes and files in a cabinet: one SQLite
file holding a tree of folders and HTML documents, their pictures,
attached files, calendar records and RSS feed sources. Documents are
edited in place and searched in full text; a small web server inside the
program shows the cabinet as pages.

The interface is in Simplified Chinese. The command line searches,
checks, compacts and lists cabinets without a display.")
include(CPack)
