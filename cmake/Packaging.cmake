# The Debian package: the program under /usr/lib/tarvo-pos (its SDK folder
# is /usr/lib/tarvo-pos/plugpag, where the vendor's libraries go), a link in
# /usr/bin, the icons and the desktop entry that claims the tarvo-billing
# scheme.
include(GNUInstallDirs)
set(TARVO_LIBEXEC ${CMAKE_INSTALL_LIBDIR}/tarvo-pos)
install(TARGETS tarvo-pos RUNTIME DESTINATION ${TARVO_LIBEXEC})
# The window half of the shell, loaded from beside the executable.
install(TARGETS tarvo-pos-ui LIBRARY DESTINATION ${TARVO_LIBEXEC})
# Its network half (libcurl, OpenSSL), loaded at the first request or sign-in.
install(TARGETS tarvo-pos-net LIBRARY DESTINATION ${TARVO_LIBEXEC})
install(CODE "
  file(MAKE_DIRECTORY \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
  file(CREATE_LINK ../${CMAKE_INSTALL_LIBDIR}/tarvo-pos/tarvo-pos
       \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarvo-pos SYMBOLIC)
  file(MAKE_DIRECTORY \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARVO_LIBEXEC}/plugpag)
")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tarvo-pos.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME ${TARVO_APP_ID}.desktop)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/README.sdk
        DESTINATION ${TARVO_LIBEXEC}/plugpag RENAME README)
foreach(size 16 32 48 64 128 256)
  if(EXISTS ${CMAKE_SOURCE_DIR}/icons/tarvo-pos-${size}.png)
    install(FILES ${CMAKE_SOURCE_DIR}/icons/tarvo-pos-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tarvo-pos.png)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvo-pos)
set(CPACK_PACKAGE_VENDOR "Tarvo")
set(CPACK_PACKAGE_CONTACT "Tarvo <dev@tarvo.com.br>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tarvo Billing POS - counter payments on a card terminal")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
include(CPack)
