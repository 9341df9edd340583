# 32-bit ARM (armeabi-v7a devices: ARMv7 with hardware floating point),
# cross-built with Debian's arm-linux-gnueabihf toolchain against the armhf
# multiarch packages (libraries in /usr/lib/arm-linux-gnueabihf), and run
# under qemu-user as the aarch64 build is. size_t, long and pointers are 32
# bits wide here, as on i386.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(kelvor_target_triplet arm-linux-gnueabihf)
set(kelvor_target_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/emulated.cmake)
# GCC notes on every std::vector iterator passed by value that its passing
# changed in GCC 7.1; nothing here links code built by an older compiler.
if(NOT CMAKE_CXX_FLAGS_INIT MATCHES "-Wno-psabi")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
endif()
