# Shared by the toolchain files of the processors that run under qemu-user
# (aarch64, armhf): the caller sets CMAKE_SYSTEM_PROCESSOR,
# kelvor_target_triplet (the GNU triplet of Debian's cross compiler and of
# the multiarch folders) and kelvor_target_qemu (the emulator's name after
# "qemu-").
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${kelvor_target_triplet})

set(CMAKE_C_COMPILER ${kelvor_target_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${kelvor_target_triplet}-g++)

# The emulator runs the programs against the target's multiarch packages
# installed in the build machine's own root (dynamic linker, libc, libstdc++
# and every other library), not against the cross toolchain's copy of libc,
# whose fork() child spins forever under qemu-user 7.2.
find_program(KELVOR_QEMU_${kelvor_target_qemu} NAMES qemu-${kelvor_target_qemu}
  qemu-${kelvor_target_qemu}-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVOR_QEMU_${kelvor_target_qemu}} -L /)

include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
