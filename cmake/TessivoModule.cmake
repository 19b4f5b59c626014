# One static library per folder; sources are picked up by glob so that adding a
# file to a module needs no edit here. A folder without sources yet becomes an
# interface library, so the dependency chain stays the same.
function(tessivo_module name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  # The executable's entry point sits beside the foundation sources.
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB _hdr CONFIGURE_DEPENDS ${dir}/*.h)
  if(_src)
    add_library(${name} STATIC ${_src} ${_hdr})
    target_link_libraries(${name} PUBLIC tessivo_settings ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tessivo_settings ${ARGN})
  endif()
endfunction()
