# Writes the kelvor(1) man page from the tool's own help: help2man over the
# top-level --help and --version, with a COMMANDS section that holds the
# --help of every subcommand (and of the subcommands of a group, such as
# settings) and an EXIT STATUS section from the table that ends every help
# text (printed once, not under each command). Run as: cmake -DTOOL=kelvor
# -DHELP2MAN=help2man -DGZIP=gzip -DWORK=dir -DOUT=kelvor.1.gz -P
# write_manpage.cmake.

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

# A help text without its closing exit status table.
function(without_exit_table text out)
  string(REGEX REPLACE "\nExit status:\n.*$" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Appends one command's help to the roff text, preformatted.
function(append_command roff words)
  tool_help(text ${words})
  without_exit_table("${text}" text)
  string(REPLACE ";" " " title "kelvor;${words}")
  string(REPLACE "\\" "\\e" text "${text}")
  # Options are typed with ASCII hyphen-minus signs: roff's "\-".
  string(REPLACE "-" "\\-" text "${text}")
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
set(page "[COMMANDS]\nEvery subcommand, as its \\-\\-help prints it.\n")
foreach(command IN LISTS commands)
  append_command(page "${command}")
endforeach()

# EXIT STATUS: the rows "  N  meaning" of the top-level table.
string(REGEX MATCH "\nExit status:\n.*$" table "${top}")
# (a ";" inside a row would split it as a list item)
string(REPLACE ";" "<semicolon>" table "${table}")
string(REGEX MATCHALL "\n  [0-9]+  [^\n]+" rows "${table}")
if(NOT rows)
  message(FATAL_ERROR "kelvor --help shows no exit status table")
endif()
string(APPEND page "[EXIT STATUS]\n")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\n  ([0-9]+)  (.*)$" _ "${row}")
  string(REPLACE "-" "\\-" meaning "${CMAKE_MATCH_2}")
  string(REPLACE "<semicolon>" ";" meaning "${meaning}")
  string(APPEND page ".TP\n.B ${CMAKE_MATCH_1}\n${meaning}\n")
endforeach()
# SEE ALSO: the readers of the report formats, and the documents installed
# with the package.
string(APPEND page "[SEE ALSO]\n"
  ".BR prove (1),\n.BR xmllint (1),\n.BR jq (1),\n.BR kelvor_conformance (3),\n"
  "the README and the handler template under\n.IR /usr/share/doc/kelvor/ .\n")
file(WRITE "${WORK}/kelvor.h2m" "${page}")

# help2man reads the top-level help through a script that leaves the table
# out (the EXIT STATUS section holds it); named kelvor, as help2man names
# the page after the program.
file(WRITE "${WORK}/help/kelvor"
  "#!/bin/sh\nif [ \"$1\" = --help ]; then\n  \"${TOOL}\" --help | sed '/^Exit status:$/,$d'\n"
  "else\n  exec \"${TOOL}\" \"$@\"\nfi\n")
file(CHMOD "${WORK}/help/kelvor" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND ${HELP2MAN} --no-info --section=1
    "--name=work with the kelvor library's handlers, settings and conformance runner"
    "--include=${WORK}/kelvor.h2m" "--output=${WORK}/kelvor.1" "${WORK}/help/kelvor"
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
