# The PEM bundle of the authorities the update check trusts, made at build time
# from the named roots of ca-certificates and placed among the resources (build
# tree and installation alike).
set(_pem_rel certificados/autoridades_actualizacion.pem)
set(_pem ${CMAKE_BINARY_DIR}/share/tessivo/resources/${_pem_rel})
set(_crts)
set(_faltan)
foreach(_nombre IN LISTS TESSIVO_AUTORIDADES_ACTUALIZACION)
  set(_crt ${TESSIVO_DIR_CA_CERTIFICATES}/${_nombre}.crt)
  if(EXISTS ${_crt})
    list(APPEND _crts ${_crt})
  else()
    list(APPEND _faltan ${_nombre})
  endif()
endforeach()
if(_faltan OR NOT _crts)
  message(FATAL_ERROR "Update-check roots not found in ${TESSIVO_DIR_CA_CERTIFICATES}: ${_faltan} "
                      "(install ca-certificates or fix TESSIVO_AUTORIDADES_ACTUALIZACION)")
endif()
string(REPLACE ";" "|" _crts_arg "${_crts}")
add_custom_command(
  OUTPUT ${_pem}
  COMMAND ${CMAKE_COMMAND} "-DENTRADAS=${_crts_arg}" -DSALIDA=${_pem}
          -P ${CMAKE_SOURCE_DIR}/cmake/unir_pem.cmake
  DEPENDS ${_crts} ${CMAKE_SOURCE_DIR}/cmake/unir_pem.cmake
  COMMENT "Bundling the update-check authorities"
  VERBATIM)
add_custom_target(tessivo_autoridades ALL DEPENDS ${_pem})
add_dependencies(tessivo_resources tessivo_autoridades)
install(FILES ${_pem} DESTINATION ${CMAKE_INSTALL_DATADIR}/tessivo/resources/certificados)
