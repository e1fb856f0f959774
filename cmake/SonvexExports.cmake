# The .def files of Sonvex.dll, made from the one list src/Sonvex.exports:
#   generated/Sonvex.def       for the linker: the export table
#   generated/host/Sonvex.def  for hosts: the names their import libraries
#                              link (dlltool -k and MSVC's lib /def read it)
# On 32-bit x86 a __stdcall function is linked as Name@N and exported as Name;
# on x86-64 every name is plain. Sets sonvex_link_def and sonvex_host_def.

set(exports_list ${PROJECT_SOURCE_DIR}/src/Sonvex.exports)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exports_list})
file(STRINGS ${exports_list} export_lines REGEX "^[0-9]")

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(def_machine x86)
else()
  set(def_machine x64)
endif()
set(link_def "; Generated from src/Sonvex.exports; do not edit.\nLIBRARY Sonvex.dll\nEXPORTS\n")
set(host_def "; Sonvex.dll ${PROJECT_VERSION} (${def_machine}): its exports, for making import libraries.\n")
string(APPEND host_def "; MSVC: lib /def:Sonvex.def /machine:${def_machine} /out:Sonvex.lib\n")
string(APPEND host_def "LIBRARY Sonvex.dll\nEXPORTS\n")
foreach(line IN LISTS export_lines)
  if(NOT line MATCHES "^([0-9]+) +([A-Za-z_][A-Za-z0-9_]*) +(stdcall|cdecl) +([0-9]+)$")
    message(FATAL_ERROR "src/Sonvex.exports: cannot read \"${line}\"")
  endif()
  set(ordinal ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  if(CMAKE_MATCH_3 STREQUAL "stdcall" AND def_machine STREQUAL "x86")
    string(APPEND link_def "    ${name} = ${name}@${CMAKE_MATCH_4} @${ordinal}\n")
    string(APPEND host_def "    ${name}@${CMAKE_MATCH_4} @${ordinal}\n")
  else()
    string(APPEND link_def "    ${name} @${ordinal}\n")
    string(APPEND host_def "    ${name} @${ordinal}\n")
  endif()
endforeach()

set(sonvex_link_def ${CMAKE_BINARY_DIR}/generated/Sonvex.def)
set(sonvex_host_def ${CMAKE_BINARY_DIR}/generated/host/Sonvex.def)
# Copied only when the text changes, so that an unchanged list relinks nothing.
file(WRITE ${sonvex_link_def}.new "${link_def}")
file(WRITE ${sonvex_host_def}.new "${host_def}")
configure_file(${sonvex_link_def}.new ${sonvex_link_def} COPYONLY)
configure_file(${sonvex_host_def}.new ${sonvex_host_def} COPYONLY)
