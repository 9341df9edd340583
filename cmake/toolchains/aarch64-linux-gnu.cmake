# 64-bit ARM (the processor of Android devices), cross-built with Debian's
# aarch64-linux-gnu toolchain against the arm64 multiarch packages
# (libraries in /usr/lib/aarch64-linux-gnu, headers in /usr/include), and run
# under qemu-user: CTest, test discovery and the tool tests start every
# target program through CMAKE_CROSSCOMPILING_EMULATOR.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(kelvor_target_triplet aarch64-linux-gnu)
set(kelvor_target_qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/emulated.cmake)
