# Run by `cmake --install` (and so by CPack) after the section 3 pages are
# installed: writes the installation's own documentation folder, where the
# examples are, in place of @KELVOR_DOCDIR@ in every installed page (the
# links to them are left alone). Reads KELVOR_MAN3_MANDIR, KELVOR_MAN3_DOCDIR
# (each absolute, or relative to the install prefix) and KELVOR_MAN3_GZIP.
foreach(what MANDIR DOCDIR)
  set(dir "${KELVOR_MAN3_${what}}")
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  set(${what} "${dir}")
endforeach()
# The page is roff: its hyphen-minus signs are written "\-".
string(REPLACE "\\" "\\e" docdir "${DOCDIR}")
string(REPLACE "-" "\\-" docdir "${docdir}")
file(GLOB pages "$ENV{DESTDIR}${MANDIR}/man3/*.3.gz")
foreach(page IN LISTS pages)
  if(IS_SYMLINK "${page}")
    continue()
  endif()
  execute_process(COMMAND "${KELVOR_MAN3_GZIP}" -dc "${page}" OUTPUT_VARIABLE text
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read ${page}")
  endif()
  string(FIND "${text}" "@KELVOR_DOCDIR@" at)
  if(at EQUAL -1)
    continue()
  endif()
  string(REPLACE "@KELVOR_DOCDIR@" "${docdir}" text "${text}")
  string(REGEX REPLACE "\\.gz$" "" plain "${page}")
  file(WRITE "${plain}" "${text}")
  execute_process(COMMAND "${KELVOR_MAN3_GZIP}" -n -9 -f "${plain}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${plain} failed")
  endif()
endforeach()
