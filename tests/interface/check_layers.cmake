# Fails on any #include "..." against the direction of the layers:
#   base <- settings <- core <- {handlers, legacy, fixtures} <- tools
# A file may include kelvor.h, headers of its own folder and headers of the
# folders below it; handlers, legacy and fixtures do not include each other,
# except that the conformance runner (fixtures/conformance) reads the legacy
# inventory. The tool reaches the library through kelvor.h, with two allowed
# includes: core/operations.h, the operations table (constants and inline
# selectors over kelvor.h's record, nothing to link), so that the tool names,
# selects and calls operations as the library does; and legacy/mirror.h: it
# compiles the constant mirror table itself to fill the record it checks for
# a mirror, since the library hands out none.
# Usage: cmake -DROOT=<source dir> -P check_layers.cmake

set(rank_base 0)
set(rank_settings 1)
set(rank_core 2)
set(rank_handlers 3)
set(rank_legacy 3)
set(rank_fixtures 3)

# May a file of folder `from` (its path below src/) include a header of
# folder `to`? Sets ok in the caller.
function(layer_allows from_path to out)
  string(REGEX MATCH "^[a-z_]+" from "${from_path}")
  set(${out} FALSE PARENT_SCOPE)
  if(NOT DEFINED rank_${to} OR NOT DEFINED rank_${from})
    return()
  endif()
  if(to STREQUAL from OR rank_${to} LESS rank_${from})
    set(${out} TRUE PARENT_SCOPE)
  elseif(to STREQUAL "legacy" AND from_path MATCHES "^fixtures/conformance/")
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
file(GLOB_RECURSE lib_files RELATIVE "${ROOT}/src" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp")
foreach(f IN LISTS lib_files)
  file(STRINGS "${ROOT}/src/${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
    if(inc STREQUAL "kelvor.h")
      continue()
    endif()
    set(ok FALSE)
    if(inc MATCHES "^([a-z_]+)/")
      layer_allows("${f}" "${CMAKE_MATCH_1}" ok)
    endif()
    if(NOT ok)
      list(APPEND violations "src/${f}: #include \"${inc}\"")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE tool_files RELATIVE "${ROOT}" "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp")
foreach(f IN LISTS tool_files)
  file(STRINGS "${ROOT}/${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
    # The tool's own headers sit beside its sources, without a folder.
    if(inc STREQUAL "kelvor.h" OR NOT inc MATCHES "/" OR inc STREQUAL "core/operations.h"
       OR inc STREQUAL "legacy/mirror.h")
      continue()
    endif()
    list(APPEND violations "${f}: #include \"${inc}\"")
  endforeach()
endforeach()

list(LENGTH lib_files n_files)
if(n_files EQUAL 0)
  message(FATAL_ERROR "no library sources found under ${ROOT}/src")
endif()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layer direction:\n  ${text}")
endif()
message(STATUS "${n_files} library files include only along the layers")
