# What `cmake --install` and the Debian packages install: the shared library,
# its header, a pkg-config file, a CMake package, the kelvor tool with its
# man page, the library's reference pages, the README and the examples.
# Every rule names its component, which is the Debian package that holds it
# (cmake/package.cmake): "runtime" what a player loads, "dev" what a host
# is built with, "tool" the kelvor command.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kelvor EXPORT kelvorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/kelvor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev)

# CMake package: kelvor::kelvor, relocatable with its prefix.
set(KELVOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kelvor)
install(EXPORT kelvorTargets NAMESPACE kelvor:: DESTINATION ${KELVOR_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kelvorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kelvorConfig.cmake INSTALL_DESTINATION ${KELVOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kelvorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kelvorConfig.cmake ${PROJECT_BINARY_DIR}/kelvorConfigVersion.cmake
  DESTINATION ${KELVOR_CMAKE_DIR} COMPONENT dev)

# pkg-config file. Its folders are found from the file's own place
# (${pcfiledir}), so an installed tree works wherever it is moved; only an
# absolute LIBDIR or INCLUDEDIR is written as it is. libdir and includedir
# are written from ${pcfiledir} directly, not through ${prefix}, so that
# `pkg-config --define-prefix` (which replaces prefix with a guess that
# does not know Debian's lib/<triplet>) leaves them right as well.
set(pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KELVOR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(KELVOR_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(KELVOR_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(KELVOR_PC_INCLUDEDIR "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
else()
  # Relative paths from the pkgconfig folder, worked out on a stand-in root.
  file(RELATIVE_PATH to_prefix "/P/${pc_dir}" "/P")
  file(RELATIVE_PATH to_lib "/P/${pc_dir}" "/P/${CMAKE_INSTALL_LIBDIR}")
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  string(REGEX REPLACE "/$" "" to_lib "${to_lib}")
  set(KELVOR_PC_PREFIX "\${pcfiledir}/${to_prefix}")
  set(KELVOR_PC_LIBDIR "\${pcfiledir}/${to_lib}")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(KELVOR_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    file(RELATIVE_PATH to_include "/P/${pc_dir}" "/P/${CMAKE_INSTALL_INCLUDEDIR}")
    set(KELVOR_PC_INCLUDEDIR "\${pcfiledir}/${to_include}")
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelvor.pc.in ${PROJECT_BINARY_DIR}/kelvor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelvor.pc DESTINATION ${pc_dir} COMPONENT dev)

if(TARGET kelvor_tool)
  # The installed tool finds the installed library beside its own prefix
  # (for any prefix; under /usr the system's search path finds it as well).
  set(tool_rpath "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(tool_rpath "${CMAKE_INSTALL_LIBDIR}")
  endif()
  set_target_properties(kelvor_tool PROPERTIES INSTALL_RPATH "${tool_rpath}")
  install(TARGETS kelvor_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

  # kelvor(1), made from the tool's own help by help2man.
  find_program(KELVOR_HELP2MAN help2man)
  find_program(KELVOR_GZIP gzip)
  set(KELVOR_MAN_TOOL $<TARGET_FILE:kelvor_tool>)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    # help2man runs one program: a script that runs the tool in the emulator.
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/man/kelvor
      CONTENT "#!/bin/sh\nexec ${emulator} $<TARGET_FILE:kelvor_tool> \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    set(KELVOR_MAN_TOOL ${PROJECT_BINARY_DIR}/man/kelvor)
  endif()
  if(NOT KELVOR_HELP2MAN OR NOT KELVOR_GZIP)
    message(WARNING "help2man or gzip not found: the kelvor(1) man page is neither built nor "
      "installed (scripts/setup.sh installs help2man)")
  elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT KELVOR_TARGET_RUNS_HERE)
    # (A toolchain file whose programs run natively, as i386 ones do on
    # x86-64, sets KELVOR_TARGET_RUNS_HERE.)
    message(STATUS "Cross-compiling without an emulator: the kelvor(1) man page is not built")
  else()
    set(KELVOR_MAN_PAGE ${PROJECT_BINARY_DIR}/man/kelvor.1.gz)
    add_custom_command(OUTPUT ${KELVOR_MAN_PAGE}
      COMMAND ${CMAKE_COMMAND} -DTOOL=${KELVOR_MAN_TOOL} -DHELP2MAN=${KELVOR_HELP2MAN}
        -DGZIP=${KELVOR_GZIP} -DWORK=${PROJECT_BINARY_DIR}/man -DOUT=${KELVOR_MAN_PAGE}
        -P ${PROJECT_SOURCE_DIR}/cmake/write_manpage.cmake
      DEPENDS kelvor_tool ${PROJECT_SOURCE_DIR}/cmake/write_manpage.cmake
      COMMENT "Writing the kelvor(1) man page from the tool's help" VERBATIM)
    add_custom_target(kelvor_man_page ALL DEPENDS ${KELVOR_MAN_PAGE})
    install(FILES ${KELVOR_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  endif()
endif()

# The library's reference pages, section 3, written from the header:
# kelvor(3) and a page per function (see cmake/man3_pages.txt).
find_program(KELVOR_AWK NAMES awk mawk gawk)
find_program(KELVOR_GZIP gzip)
if(KELVOR_AWK AND KELVOR_GZIP)
  set(man3_inputs ${PROJECT_SOURCE_DIR}/include/kelvor.h ${PROJECT_SOURCE_DIR}/cmake/man3_pages.txt
    ${PROJECT_SOURCE_DIR}/cmake/write_man3.awk ${PROJECT_SOURCE_DIR}/cmake/write_man3.cmake)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man3.stamp
    COMMAND ${CMAKE_COMMAND} -DAWK=${KELVOR_AWK} -DGZIP=${KELVOR_GZIP}
      -DHEADER=${PROJECT_SOURCE_DIR}/include/kelvor.h -DPAGES=${PROJECT_SOURCE_DIR}/cmake/man3_pages.txt
      -DSCRIPT=${PROJECT_SOURCE_DIR}/cmake/write_man3.awk -DVERSION=${PROJECT_VERSION}
      -DOUT=${PROJECT_BINARY_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/write_man3.cmake
    DEPENDS ${man3_inputs}
    COMMENT "Writing the kelvor(3) reference pages from the header" VERBATIM)
  add_custom_target(kelvor_man3 ALL DEPENDS ${PROJECT_BINARY_DIR}/man3.stamp)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/man3 DESTINATION ${CMAKE_INSTALL_MANDIR} COMPONENT dev)
  # The pages name the installed example host by its path under the prefix
  # the tree is installed to (for the Debian package, /usr).
  install(CODE "set(KELVOR_MAN3_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
    set(KELVOR_MAN3_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
    set(KELVOR_MAN3_GZIP \"${KELVOR_GZIP}\")" COMPONENT dev)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/place_man3.cmake COMPONENT dev)
else()
  message(WARNING "awk or gzip not found: the kelvor(3) reference pages are not written")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
# The pages the README links, by audience, so that its links hold in the
# installed tree too.
install(FILES ${PROJECT_SOURCE_DIR}/docs/host.md ${PROJECT_SOURCE_DIR}/docs/tool.md
  ${PROJECT_SOURCE_DIR}/docs/handlers.md ${PROJECT_SOURCE_DIR}/docs/reliability.md
  ${PROJECT_SOURCE_DIR}/docs/performance.md ${PROJECT_SOURCE_DIR}/docs/architecture.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT dev)
# The examples the README points to: the host program and the handler
# template, ready to copy out and build against the installed package.
install(FILES ${PROJECT_SOURCE_DIR}/examples/host.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/handler/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/handler COMPONENT dev)
