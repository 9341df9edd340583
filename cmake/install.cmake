# What `cmake --install` and the Debian package install: the shared library,
# its header, a pkg-config file, a CMake package, the kelvor tool with its
# man page, and the README.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kelvor EXPORT kelvorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kelvor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# CMake package: kelvor::kelvor, relocatable with its prefix.
set(KELVOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kelvor)
install(EXPORT kelvorTargets NAMESPACE kelvor:: DESTINATION ${KELVOR_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kelvorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kelvorConfig.cmake INSTALL_DESTINATION ${KELVOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kelvorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kelvorConfig.cmake ${PROJECT_BINARY_DIR}/kelvorConfigVersion.cmake
  DESTINATION ${KELVOR_CMAKE_DIR})

# pkg-config file. Its prefix is the one of the actual installation
# (`--prefix`, or /usr inside the Debian package), so it is written when the
# install runs, straight into its place; everything else is filled in now.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(KELVOR_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(KELVOR_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(KELVOR_PC_PREFIX "@KELVOR_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelvor.pc.in ${PROJECT_BINARY_DIR}/kelvor.pc.in @ONLY)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(pc_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  set(KELVOR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(kelvor_pc \"\$ENV{DESTDIR}${pc_dir}/kelvor.pc\")
  message(STATUS \"Installing: \${kelvor_pc}\")
  configure_file(\"${PROJECT_BINARY_DIR}/kelvor.pc.in\" \"\${kelvor_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${kelvor_pc}\")")

if(TARGET kelvor_tool)
  # The installed tool finds the installed library beside its own prefix
  # (for any prefix; under /usr the system's search path finds it as well).
  set(tool_rpath "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(tool_rpath "${CMAKE_INSTALL_LIBDIR}")
  endif()
  set_target_properties(kelvor_tool PROPERTIES INSTALL_RPATH "${tool_rpath}")
  install(TARGETS kelvor_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
    install(FILES ${KELVOR_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The handler template, for authors to copy (README, "Write a handler").
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/handler/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/handler)
