# cmake -DENTRADAS=a.crt|b.crt -DSALIDA=out.pem -P unir_pem.cmake
# Concatenates PEM certificates, each ending with a line feed.
string(REPLACE "|" ";" _entradas "${ENTRADAS}")
set(_todo "")
foreach(_f IN LISTS _entradas)
  file(READ ${_f} _pem)
  string(STRIP "${_pem}" _pem)
  string(APPEND _todo "${_pem}\n")
endforeach()
get_filename_component(_dir ${SALIDA} DIRECTORY)
file(MAKE_DIRECTORY ${_dir})
file(WRITE ${SALIDA} "${_todo}")
