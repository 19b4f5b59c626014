# What an installed copy holds besides the executables and the resources (menu
# entry, icons, AppStream metadata, manual pages, bash completion, the Debian
# documentation files), and the Debian package made from it: scripts/paquete,
# or `cpack` in the build folder. Paths inside the package follow the install
# prefix /usr, where resources_dir() finds bin/../share/tessivo/resources just
# as it does in the build tree.
set(TESSIVO_APP_ID mx.quorvex.Tessivo)
set(TESSIVO_MANTENEDOR "Quorvex Software <soporte@quorvex.mx>")
set(_dist ${CMAKE_SOURCE_DIR}/dist/linux)
set(_gen ${CMAKE_BINARY_DIR}/dist)

install(FILES ${_dist}/${TESSIVO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${_dist}/${TESSIVO_APP_ID}.metainfo.xml.in ${_gen}/${TESSIVO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_gen}/${TESSIVO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES resources/iconos/tessivo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_lado 16 24 32 48 64 128 256 512)
  install(FILES resources/iconos/png/tessivo-${_lado}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_lado}x${_lado}/apps RENAME tessivo.png)
endforeach()

install(FILES ${_dist}/tessivo-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tessivo-cli)

# The package is native (its version has no Debian revision), so its
# changelog is changelog.gz. Manual pages and the changelog go compressed, without a timestamp in
# the gzip header so that two builds give the same bytes.
configure_file(${_dist}/changelog.in ${_gen}/changelog @ONLY)
set(_comprimidos)
foreach(_origen ${_dist}/tessivo.1 ${_dist}/tessivo-cli.1 ${_gen}/changelog)
  get_filename_component(_nombre ${_origen} NAME)
  add_custom_command(OUTPUT ${_gen}/${_nombre}.gz
    COMMAND gzip -9 -n -c ${_origen} > ${_gen}/${_nombre}.gz
    DEPENDS ${_origen} VERBATIM)
  list(APPEND _comprimidos ${_gen}/${_nombre}.gz)
endforeach()
add_custom_target(tessivo_dist ALL DEPENDS ${_comprimidos})
install(FILES ${_gen}/tessivo.1.gz ${_gen}/tessivo-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_gen}/changelog.gz ${_dist}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessivo)
set(CPACK_PACKAGE_VENDOR "Quorvex Software")
set(CPACK_PACKAGE_CONTACT "${TESSIVO_MANTENEDOR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSIVO_MANTENEDOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TESSIVO_DEVELOPER_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (standard buttons, file dialogs) in Spanish.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# The password lives in the desktop's credential store (Secret Service).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
# CPack indents the lines after the summary itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "envio mensual de documentos fiscales a los clientes de un despacho
Lee los PDF del SAT, IMSS e INFONAVIT (constancia de situacion fiscal,
opinion 32-D, opinion IMSS, constancia INFONAVIT), reconoce el documento y
el RFC del contribuyente, los archiva por RFC y mes, los empareja con los
clientes por el RFC que traen dentro y envia a cada cliente su correo del
mes por SMTP, con historial, reenvio, exportacion a Excel y acuse en PDF.
Incluye tessivo-cli para soporte tecnico.")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
