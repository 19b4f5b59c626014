cmake_minimum_required(VERSION 3.25)
# Which module's headers each module may include (docs/ARQUITECTURA.md), and
# where the heavy third-party headers may appear. Run by ctest as
#   cmake -DFUENTES=<checkout> -P tests/capas.cmake
# It lists every offending line and fails when there is one.

# Module folder -> the app/ folders it may include ("." is the foundation).
set(PUEDE_. .)
set(PUEDE_motor motor)
set(PUEDE_formatos formatos)
set(PUEDE_texto . texto)
set(PUEDE_parsing . texto parsing)
set(PUEDE_data . texto data)
set(PUEDE_mailer . mailer)
set(PUEDE_core . texto parsing data mailer motor formatos core)
set(PUEDE_io . texto parsing data mailer motor formatos core io)
set(PUEDE_ui . texto parsing data mailer motor formatos core io ui ui/wizard ui/trabajadores)
set(PUEDE_cli . texto parsing data mailer motor formatos core io cli)
# app/main.cpp is the program's start-up, above every library.
set(PUEDE_programa . ui)

# Third-party headers and the only folders that may include them.
set(EXTERNOS
  "QtWidgets|QWidget|QApplication|QLabel|QFrame|QDialog|QMainWindow|QMessageBox|QFileDialog=ui"
  "poppler-qt6.h=parsing"
  "SQLiteCpp/|sqlite3.h=data"
  "gmime/=mailer"
  "zip.h=formatos io"
  "xlsxwriter.h=io"
  "hpdf.h=io"
  "qt6keychain/=core")

set(fallos "")
file(GLOB_RECURSE archivos RELATIVE "${FUENTES}/app" "${FUENTES}/app/*.h" "${FUENTES}/app/*.cpp")
foreach(rel IN LISTS archivos)
  get_filename_component(carpeta "${rel}" DIRECTORY)
  if(carpeta STREQUAL "")
    set(carpeta ".")
  endif()
  string(REGEX REPLACE "/.*" "" modulo "${carpeta}")
  if(carpeta STREQUAL "ui/wizard")
    set(modulo "ui")
  elseif(rel STREQUAL "main.cpp")
    set(modulo "programa")
  endif()
  if(NOT DEFINED PUEDE_${modulo})
    list(APPEND fallos "app/${rel}: la carpeta ${carpeta} no es un modulo conocido")
    continue()
  endif()
  # app/error.h (header only) is open to every module, the engine and the
  # file formats included; the rest of the foundation is not open to those two.
  set(permitidas ${PUEDE_${modulo}})
  file(STRINGS "${FUENTES}/app/${rel}" lineas REGEX "^[ \t]*#[ \t]*include")
  foreach(linea IN LISTS lineas)
    if(linea MATCHES "#[ \t]*include[ \t]*\"app/([^\"]+)\"")
      set(destino "${CMAKE_MATCH_1}")
      get_filename_component(d "${destino}" DIRECTORY)
      if(d STREQUAL "")
        set(d ".")
      endif()
      if(destino STREQUAL "error.h" OR destino STREQUAL "build_info.h")
        continue()
      endif()
      if(NOT d IN_LIST permitidas)
        list(APPEND fallos "app/${rel}: ${modulo} no puede incluir app/${destino}")
      endif()
    elseif(linea MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(cabecera "${CMAKE_MATCH_1}")
      foreach(regla IN LISTS EXTERNOS)
        string(REPLACE "=" ";" partes "${regla}")
        list(GET partes 0 patron)
        list(GET partes 1 duenos)
        string(REPLACE " " ";" duenos "${duenos}")
        if(cabecera MATCHES "^(${patron})" AND NOT modulo IN_LIST duenos)
          list(APPEND fallos "app/${rel}: ${modulo} no puede incluir <${cabecera}>")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(fallos)
  list(JOIN fallos "\n" texto)
  message(FATAL_ERROR "Inclusiones fuera de su capa:\n${texto}")
endif()
list(LENGTH archivos n)
message(STATUS "Capas: ${n} archivos revisados, ninguna inclusion fuera de su capa.")
