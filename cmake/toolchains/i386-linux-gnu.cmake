# 32-bit x86 (size_t, long and pointers 32 bits wide), built against the
# i386 multiarch packages (libraries in /usr/lib/i386-linux-gnu). The
# programs run natively on an x86-64 machine, so there is no emulator.
# The compiler is Debian's i686-linux-gnu cross compiler when it is
# installed (Debian's gcc-multilib, which `-m32` needs, cannot be installed
# beside the aarch64 cross toolchain), else the host compiler with -m32: both
# give the same i386 ABI. Its baseline processor has no SSE2, so the byte
# scans take their eight-byte word path here.
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i386-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

find_program(KELVOR_I686_GCC i686-linux-gnu-gcc)
find_program(KELVOR_I686_GXX i686-linux-gnu-g++)
if(KELVOR_I686_GCC AND KELVOR_I686_GXX)
  set(CMAKE_C_COMPILER ${KELVOR_I686_GCC})
  set(CMAKE_CXX_COMPILER ${KELVOR_I686_GXX})
else()
  set(CMAKE_C_COMPILER gcc)
  set(CMAKE_CXX_COMPILER g++)
  set(CMAKE_C_FLAGS_INIT -m32)
  set(CMAKE_CXX_FLAGS_INIT -m32)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
  set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
  set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
endif()

# The build may run what it builds (the man page is made from the tool's help).
set(KELVOR_TARGET_RUNS_HERE ON)

include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
