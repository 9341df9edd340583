# Fails on a name against the naming scheme of docs/architecture.md:
# - in the library's objects (LIB, a static library), a defined symbol that
#   carries the export prefix kelvor_ without being an export of HEADER,
#   other than the internal names listed below; a C symbol without the
#   kelvor__ prefix; a C++ symbol outside the namespace kelvor;
# - in the sources under ROOT (src, tools, tests, bench, fuzz; not test
#   data), a constant written kCamel instead of k_snake, and two source files
#   of the same name (a name says what a file holds, wherever it sits). A
#   name qualified by another namespace (benchmark::kMillisecond) belongs to
#   that library.
# Usage: cmake -DLIB=<lib.a> -DHEADER=<kelvor.h> -DROOT=<tree> [-DNM=<nm>] -P check_names.cmake
cmake_minimum_required(VERSION 3.25)

# Internal functions whose design names carry the export prefix: the
# conformance runner's entry and the accessors of its known runtime types.
set(allowed_internal kelvor_conformance_run kelvor_conformance_known
  kelvor_conformance_known_count)

if(NOT NM)
  find_program(NM nm REQUIRED)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/header_exports.cmake)
kelvor_header_exports("${HEADER}" exports)

execute_process(COMMAND ${NM} --defined-only -g "${LIB}" OUTPUT_VARIABLE syms
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${syms}")
set(bad "")
set(n_symbols 0)
foreach(line IN LISTS lines)
  # Value Type Name; weak and unique symbols (inline functions, template
  # instances, the C++ runtime's) are the compiler's, not names of ours.
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([TDBR]) (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_2}")
  # Names starting with two underscores are the implementation's (the
  # sanitizers' ODR indicators, for one).
  if(name MATCHES "^__")
    continue()
  endif()
  math(EXPR n_symbols "${n_symbols} + 1")
  if(name MATCHES "^_Z")
    if(NOT name MATCHES "^_ZN(K)?6kelvor")
      list(APPEND bad "C++ symbol outside namespace kelvor: ${name}")
    endif()
  elseif(name MATCHES "^kelvor__")
  elseif(name MATCHES "^kelvor_[a-z0-9]")
    if(NOT name IN_LIST exports AND NOT name IN_LIST allowed_internal)
      list(APPEND bad "internal symbol with the export prefix kelvor_: ${name}")
    endif()
  else()
    list(APPEND bad "C symbol without the kelvor__ prefix: ${name}")
  endif()
endforeach()
if(n_symbols EQUAL 0)
  message(FATAL_ERROR "no defined symbols in ${LIB}")
endif()

set(n_files 0)
foreach(dir src tools tests bench fuzz)
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.c" "${ROOT}/${dir}/*.cpp")
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel "${ROOT}" "${f}")
    if(rel MATCHES "^tests/data/")
      continue()
    endif()
    math(EXPR n_files "${n_files} + 1")
    get_filename_component(base "${f}" NAME)
    string(MAKE_C_IDENTIFIER "${base}" key)
    if(DEFINED seen_${key})
      list(APPEND bad "two source files share the name ${base}: ${seen_${key}} and ${rel}")
    else()
      set(seen_${key} "${rel}")
    endif()
    file(STRINGS "${f}" hits REGEX "(^|[^A-Za-z0-9_:])k[A-Z][A-Za-z0-9_]*")
    foreach(hit IN LISTS hits)
      string(REGEX MATCHALL "(^|[^A-Za-z0-9_:])k[A-Z][A-Za-z0-9_]*" names "${hit}")
      foreach(n IN LISTS names)
        string(REGEX REPLACE "^[^k]" "" n "${n}")
        list(APPEND bad "${rel}: constant ${n} is not written k_snake")
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(n_files EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()

if(bad)
  list(REMOVE_DUPLICATES bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "names against the naming scheme:\n  ${text}")
endif()
message(STATUS "${n_symbols} symbols and ${n_files} source files follow the naming scheme")
