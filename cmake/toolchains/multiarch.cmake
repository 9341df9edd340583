# Shared by the toolchain files: find the target's packages in Debian's
# multiarch layout (CMAKE_LIBRARY_ARCHITECTURE set by the caller) and never
# the build machine's own libraries.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR}
  "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Narrowing conversions are reported: where size_t, long and pointers are
# 32 bits wide (or only there 64), a narrowing may lose a value.
# (CMake may read a toolchain file more than once in one scope.)
if(NOT CMAKE_CXX_FLAGS_INIT MATCHES "-Wconversion")
  string(APPEND CMAKE_C_FLAGS_INIT " -Wconversion")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -Wconversion")
endif()
