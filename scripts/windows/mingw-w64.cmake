# CMake toolchain for x86_64-w64-mingw32 (Debian's posix-thread MinGW-w64).
# Libraries are looked up in the prefix built by scripts/windows/dependencias
# and in MinGW's own sysroot, never on the Linux host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{TESSIVO_MINGW} AND NOT "$ENV{TESSIVO_MINGW}" STREQUAL "")
  set(TESSIVO_MINGW "$ENV{TESSIVO_MINGW}")
else()
  set(TESSIVO_MINGW "$ENV{HOME}/.cache/tessivo-mingw")
endif()

set(CMAKE_FIND_ROOT_PATH "${TESSIVO_MINGW}" /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${TESSIVO_MINGW}")

# pkg-config reads only the Windows .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${TESSIVO_MINGW}/lib/pkgconfig:${TESSIVO_MINGW}/share/pkgconfig:/usr/${_mingw}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_CROSSCOMPILING_EMULATOR "")
