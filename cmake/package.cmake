# `cpack -G DEB` (run in the build directory): the Debian packages, split as
# Debian splits a library, each holding one install component
# (cmake/install.cmake) under /usr:
#   libkelvor1     (runtime) the shared library alone, what a player's image
#                  needs; named for KELVOR_ABI_VERSION, the interface
#                  revision, as Debian names a runtime package for its
#                  SONAME's version (the SONAME itself carries none: it is
#                  the file name the Android host loads);
#   libkelvor-dev  (dev) the header, kelvor.pc, the CMake package, the
#                  section 3 pages, the README and the examples;
#   kelvor         (tool) the kelvor command and its man page.
# The library's SONAME is its file name, so there is no unversioned link
# for the development package to hold: the runtime file serves both.
set(KELVOR_PACKAGE_MAINTAINER "kelvor developers <kelvor@localhost>" CACHE STRING
  "Maintainer field of the Debian packages")

file(STRINGS ${PROJECT_SOURCE_DIR}/include/kelvor.h kelvor_abi_line
  REGEX "^#define KELVOR_ABI_VERSION +[0-9]+$")
string(REGEX MATCH "[0-9]+$" KELVOR_ABI "${kelvor_abi_line}")
if(KELVOR_ABI STREQUAL "")
  message(FATAL_ERROR "include/kelvor.h defines no KELVOR_ABI_VERSION")
endif()
set(KELVOR_DEB_RUNTIME libkelvor${KELVOR_ABI})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KELVOR_PACKAGE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(TARGET kelvor_tool)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

set(kelvor_what "handler registry, settings documents and media-source clients")
set(kelvor_about "a registry of handlers for media sources and dispatch of their
operations, flat JSON settings documents, secret scrubbing, Jellyfin and
AllDebrid clients that talk through a transport the host installs, and a
conformance runner.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KELVOR_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${kelvor_what} (shared library)
The shared library lib${KELVOR_LIB_NAME}.so with a flat C
interface: ${kelvor_about}")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkelvor-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "${kelvor_what} (development files)
What a host is built with against the kelvor library: the header kelvor.h,
pkg-config kelvor, the CMake package kelvor::kelvor, the reference pages in
section 3 (man 3 kelvor), the README and the examples (a host program and a
handler template).")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kelvor)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "${kelvor_what} (command-line tool)
The kelvor command drives the kelvor library without a host: dispatch,
settings documents, scrubbing, the inventory and the conformance runner
for handler records and handler libraries (man kelvor).")

# Depends. dpkg-shlibdeps finds the packages of the libraries the binaries
# load, with the versions they need (libc6 (>= 2.34), libcurl4 for the
# tool's HTTP transport, ...); the library and the tool are built for yyjson
# 0.12, which its shlibs file does not say, so libyyjson0 is named here.
# The tool is built from the library's own tables and needs that very
# version; so does the development package, whose header describes it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libyyjson0 (>= 0.12)")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(kelvor_same "${KELVOR_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${kelvor_same}")
# pkg-config reads the modules kelvor.pc requires, Requires.private too, for
# --cflags as well: the package of each one's .pc file is a dependency.
file(READ ${PROJECT_BINARY_DIR}/kelvor.pc kelvor_pc)
if(kelvor_pc MATCHES "\nRequires(\\.private)?:[^\n]*yyjson")
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ", libyyjson-dev (>= 0.12)")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${kelvor_same}, libyyjson0 (>= 0.12)")
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
# A library with yyjson compiled in (self-contained), and the tool built
# with it, load no yyjson.
if(KELVOR_YYJSON STREQUAL "kelvor_yyjson")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${kelvor_same}")
endif()
# Until 1.0.0 one package named kelvor held every file: the packages that
# take its files over replace it, so an upgrade moves them without a clash.
foreach(comp RUNTIME DEV)
  set(CPACK_DEBIAN_${comp}_PACKAGE_BREAKS "kelvor (<< 1.1.0~)")
  set(CPACK_DEBIAN_${comp}_PACKAGE_REPLACES "kelvor (<< 1.1.0~)")
endforeach()

# dpkg-shlibdeps runs through a wrapper: it would name libyyjson0 a second
# time, with the older version its symbols file gives (-x leaves it out, so
# Depends names it once, as above), and the library the tool loads is in
# another package of this build, which carries no shlibs file (its SONAME
# has no version to key one by): the tool names that package itself, and
# the wrapper lets dpkg-shlibdeps pass over the missing information.
find_program(KELVOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELVOR_DPKG_SHLIBDEPS)
  set(kelvor_shlibdeps ${PROJECT_BINARY_DIR}/cpack/dpkg-shlibdeps)
  file(CONFIGURE OUTPUT ${kelvor_shlibdeps} @ONLY CONTENT
    "#!/bin/sh\nexec \"@KELVOR_DPKG_SHLIBDEPS@\" -xlibyyjson0 --ignore-missing-info \"$@\"\n")
  file(CHMOD ${kelvor_shlibdeps} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/cpack/project_config.cmake @ONLY CONTENT
    "set(SHLIBDEPS_EXECUTABLE \"@kelvor_shlibdeps@\" CACHE FILEPATH \"dpkg-shlibdeps for CPack\" FORCE)\n")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack/project_config.cmake)
endif()
# The library is a public one in /usr/lib/<triplet>: refresh the linker cache.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/deb/triggers)
# A cross build is packaged for its target's architecture, not the build
# machine's (which is what CPack asks dpkg for otherwise).
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  find_program(KELVOR_DPKG_ARCHITECTURE dpkg-architecture)
  if(KELVOR_DPKG_ARCHITECTURE)
    execute_process(COMMAND ${KELVOR_DPKG_ARCHITECTURE} -t${CMAKE_LIBRARY_ARCHITECTURE}
      -qDEB_HOST_ARCH OUTPUT_VARIABLE kelvor_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    if(kelvor_deb_arch)
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kelvor_deb_arch})
    endif()
  endif()
endif()
include(CPack)
