# 64-bit ARM (the processor of Android devices), cross-built with Debian's
# aarch64-linux-gnu toolchain against the arm64 multiarch packages
# (libraries in /usr/lib/aarch64-linux-gnu, headers in /usr/include), and run
# under qemu-user: CTest, test discovery and the tool tests start every
# target program through CMAKE_CROSSCOMPILING_EMULATOR.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The emulator runs the programs against the arm64 multiarch packages
# installed in the build machine's own root (dynamic linker, libc, libstdc++
# and every other library), not against the cross toolchain's copy of libc,
# whose fork() child spins forever under qemu-user 7.2.
find_program(KELVOR_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVOR_QEMU_AARCH64} -L /)

include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
