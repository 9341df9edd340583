# The layer table: the folders of src/ and, for each, the folders directly
# below it, which its files may include and call. The build links each
# folder's object library to the folders below it and proves the direction
# at link time; tests/interface/check_layers.cmake refuses an include
# against it. Both read this file, so a change of layers is made here alone.
#
#   base <- settings <- core <- legacy <- conformance
#                    <- handlers
#
# handlers sit beside core, not above it: the clients need nothing of core.
# conformance (the runner and the fixture transport) reads legacy for the
# known runtime types.
#
# KELVOR_SHARED: the folder of what the library and the tool share (the
#   status table, the UTF-8 sequence rule, hex digits, the folder-argument
#   rule, the runner's secret words). Headers only, no state, no source file
#   (the build refuses one): each includes the standard library, kelvor.h and
#   its own folder only, and every folder of src/ and the tool may include it.
#   What both sides need goes here once, never a copy on each side.
# kelvor_below_<folder>: the folders directly below <folder>.
# kelvor_below_<folder>/<sub>: folders that only the files of that subfolder
#   read as well (the build links them to the whole folder).
# KELVOR_TOOL_INCLUDES: the library headers the tool may include beside
#   kelvor.h and shared/; each is constants and inline code only, nothing to
#   link, and the tool compiles no source file of src/.
set(KELVOR_LAYERS base settings core handlers legacy conformance)
set(KELVOR_SHARED shared)
set(kelvor_below_base "")
set(kelvor_below_settings base)
set(kelvor_below_core settings)
set(kelvor_below_handlers settings)
set(kelvor_below_legacy core)
set(kelvor_below_conformance core legacy)
set(KELVOR_LAYER_SUBFOLDERS "")
# The operations table, so that the tool names, selects and calls operations
# as the library does; the mirror table and its operations (inline), from
# which the tool fills the record it checks for a mirror (the library hands
# out none); the limits, so that the tool reads no more of an input than the
# library takes.
set(KELVOR_TOOL_INCLUDES core/operations.h legacy/mirror.h base/limits.h)

# Sets out to the folders below layer, directly or further down, without
# repeats (out does not hold layer itself).
function(kelvor_layers_below layer out)
  set(result "")
  set(pending ${kelvor_below_${layer}})
  while(pending)
    list(POP_FRONT pending l)
    if(NOT l IN_LIST result)
      list(APPEND result ${l})
      list(APPEND pending ${kelvor_below_${l}})
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Sets out to the folders directly below layer for the build: its own and
# those its subfolders read as well.
function(kelvor_layer_links layer out)
  set(result ${kelvor_below_${layer}})
  foreach(sub IN LISTS KELVOR_LAYER_SUBFOLDERS)
    if(sub MATCHES "^${layer}/")
      list(APPEND result ${kelvor_below_${sub}})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()
