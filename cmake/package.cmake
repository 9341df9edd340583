# `cpack -G DEB` (run in the build directory): one Debian package with
# everything `cmake --install` installs, under /usr.
set(KELVOR_PACKAGE_MAINTAINER "kelvor developers <kelvor@localhost>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KELVOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "handler registry, settings documents and media-source clients (C library and tool)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The shared library
lib${KELVOR_LIB_NAME}.so
with a flat C interface (kelvor.h, pkg-config kelvor, CMake package
kelvor::kelvor): a registry of handlers for media sources and dispatch of
their operations, flat JSON settings documents, secret scrubbing, Jellyfin
and AllDebrid clients that talk through a transport the host installs, and
a conformance runner. The kelvor command-line tool drives the library
without a host.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the packages of the libraries the binaries load, with
# the versions they need (libc6 (>= 2.34), libcurl4 for the tool's HTTP
# transport, ...); the library is built for yyjson 0.12, which its shlibs
# file does not say. kelvor.pc requires yyjson.pc (Requires.private, which
# pkg-config reads for --cflags too): libyyjson-dev holds it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libyyjson0 (>= 0.12), libyyjson-dev (>= 0.12)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps would name libyyjson0 a second time, with the older version
# its symbols file gives: CPack runs it through a wrapper that leaves
# libyyjson0 out (-x), so Depends names it once, as above.
find_program(KELVOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELVOR_DPKG_SHLIBDEPS)
  set(kelvor_shlibdeps ${PROJECT_BINARY_DIR}/cpack/dpkg-shlibdeps)
  file(CONFIGURE OUTPUT ${kelvor_shlibdeps} @ONLY CONTENT
    "#!/bin/sh\nexec \"@KELVOR_DPKG_SHLIBDEPS@\" -xlibyyjson0 \"$@\"\n")
  file(CHMOD ${kelvor_shlibdeps} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/cpack/project_config.cmake @ONLY CONTENT
    "set(SHLIBDEPS_EXECUTABLE \"@kelvor_shlibdeps@\" CACHE FILEPATH \"dpkg-shlibdeps for CPack\" FORCE)\n")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack/project_config.cmake)
endif()
# The library is a public one in /usr/lib/<triplet>: refresh the linker cache.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/deb/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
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
