# Fails on any #include "..." against the layer table of cmake/layers.cmake
# (the table the build links by). A library file may include kelvor.h,
# headers of its own folder and headers of the folders below it (its
# subfolder's extra folders too); the tool includes kelvor.h, its own
# headers and the library headers the table lists for it. Both may include
# the shared folder, whose headers include kelvor.h and each other only.
# Usage: cmake -DROOT=<source dir> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)

# May a file of folder `from` (its path below src/) include a header of
# folder `to`? Sets ok in the caller.
function(layer_allows from_path to out)
  string(REGEX MATCH "^[a-z_]+" from "${from_path}")
  set(${out} FALSE PARENT_SCOPE)
  if(to STREQUAL KELVOR_SHARED)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  if(from STREQUAL KELVOR_SHARED)
    return()
  endif()
  if(NOT from IN_LIST KELVOR_LAYERS OR NOT to IN_LIST KELVOR_LAYERS)
    return()
  endif()
  kelvor_layers_below(${from} allowed)
  list(APPEND allowed ${from})
  foreach(sub IN LISTS KELVOR_LAYER_SUBFOLDERS)
    if(from_path MATCHES "^${sub}/")
      foreach(extra IN LISTS kelvor_below_${sub})
        kelvor_layers_below(${extra} extra_below)
        list(APPEND allowed ${extra} ${extra_below})
      endforeach()
    endif()
  endforeach()
  if(to IN_LIST allowed)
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
    if(inc STREQUAL "kelvor.h" OR NOT inc MATCHES "/" OR inc IN_LIST KELVOR_TOOL_INCLUDES OR
       inc MATCHES "^${KELVOR_SHARED}/")
      continue()
    endif()
    list(APPEND violations "${f}: #include \"${inc}\"")
  endforeach()
endforeach()

# The tool borrows headers only: its build compiles no source file of src/.
if(EXISTS "${ROOT}/tools/CMakeLists.txt")
  file(STRINGS "${ROOT}/tools/CMakeLists.txt" tool_build REGEX "src/[A-Za-z0-9_/]+\\.cpp")
  foreach(line IN LISTS tool_build)
    string(REGEX MATCH "src/[A-Za-z0-9_/]+\\.cpp" source "${line}")
    list(APPEND violations "tools/CMakeLists.txt compiles the library source ${source}")
  endforeach()
endif()

list(LENGTH lib_files n_files)
if(n_files EQUAL 0)
  message(FATAL_ERROR "no library sources found under ${ROOT}/src")
endif()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layer direction:\n  ${text}")
endif()
message(STATUS "${n_files} library files include only along the layers")
