# Writes the kelvor(1) man page from the tool's own help: help2man over the
# top-level --help and --version, with a COMMANDS section that holds the
# --help of every subcommand (and of the subcommands of a group, such as
# settings). Run as: cmake -DTOOL=kelvor -DHELP2MAN=help2man -DGZIP=gzip
# -DWORK=dir -DOUT=kelvor.1.gz -P write_manpage.cmake.

# Text of `TOOL <words> --help`.
function(tool_help out)
  execute_process(COMMAND ${TOOL} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kelvor ${ARGN} --help failed (${rc})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The subcommand names listed under "Subcommands:" of a help text.
function(subcommands_of text out)
  string(REGEX MATCH "\nSubcommands:\n([^\n]+\n)+" block "${text}")
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${block}")
  list(TRANSFORM names REPLACE "^\n  " "")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Appends one command's help to the roff text, preformatted.
function(append_command roff words)
  tool_help(text ${words})
  string(REPLACE ";" " " title "kelvor;${words}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(acc "${${roff}}.SS \"${title}\"\n.nf\n${text}.fi\n")
  subcommands_of("${text}" subs)
  foreach(sub IN LISTS subs)
    append_command(acc "${words};${sub}")
  endforeach()
  set(${roff} "${acc}" PARENT_SCOPE)
endfunction()

tool_help(top)
subcommands_of("${top}" commands)
if(NOT commands)
  message(FATAL_ERROR "kelvor --help lists no subcommands")
endif()
set(page "[COMMANDS]\nEvery subcommand, as its --help prints it.\n")
foreach(command IN LISTS commands)
  append_command(page "${command}")
endforeach()
file(WRITE "${WORK}/kelvor.h2m" "${page}")

execute_process(COMMAND ${HELP2MAN} --no-info --section=1
    "--name=work with the kelvor library's handlers, settings and conformance runner"
    "--include=${WORK}/kelvor.h2m" "--output=${WORK}/kelvor.1" ${TOOL}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc})")
endif()
# Compressed as Debian ships man pages (-n: no name or time stamp inside).
execute_process(COMMAND ${GZIP} -9nf "${WORK}/kelvor.1" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed (${rc})")
endif()
file(RENAME "${WORK}/kelvor.1.gz" "${OUT}")
