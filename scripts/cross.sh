#!/usr/bin/env bash
# The suite on the other processors the library ships for: 64-bit ARM
# (aarch64) and 32-bit ARM (armhf, arm-linux-gnueabihf), each cross-built
# and run under qemu-user, and 32-bit x86 (i386, run natively). Installs
# what is missing (Debian's cross compilers, qemu-user, and the target's
# GoogleTest, libcurl and yyjson 0.12 through multiarch), then configures,
# builds and tests each target in its own build folder, build-<target>.
# On both ARM targets the self-contained library (yyjson compiled in, static
# C++ runtime: the build an Android app ships) is built too, in
# build-<target>-self-contained, and the tests of the shared library, the
# tool and the installed tree run against it.
# Usage: scripts/cross.sh [aarch64] [armhf] [i386]  (default: all three)
#
# The whole suite runs on each, the allocation-failure loop in full (it takes
# a few seconds under the emulator). The toolchain files turn on
# -Wconversion; a conversion warning fails the run here, since a narrowing
# that is harmless where size_t is 64 bits wide may not be where it is 32.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(aarch64 armhf i386)

# Debian architecture, GNU triplet and cross compiler package stem.
deb_arch() { case "$1" in aarch64) echo arm64 ;; armhf) echo armhf ;; i386) echo i386 ;; *) return 1 ;; esac; }
triplet() {
  case "$1" in aarch64) echo aarch64-linux-gnu ;; armhf) echo arm-linux-gnueabihf ;; i386) echo i386-linux-gnu ;; esac
}
compiler() {
  case "$1" in aarch64) echo aarch64-linux-gnu ;; armhf) echo arm-linux-gnueabihf ;; i386) echo i686-linux-gnu ;; esac
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

have_yyjson_for() {
  [ -f "/usr/lib/$1/libyyjson.so" ] &&
    grep -Eq "define YYJSON_VERSION_MINOR +12" /usr/include/yyjson.h 2>/dev/null
}

need=()
added=0
for t in "${targets[@]}"; do
  a=$(deb_arch "$t") || { echo "cross: unknown target $t (aarch64, armhf, i386)" >&2; exit 2; }
  if ! dpkg --print-foreign-architectures | grep -qx "$a"; then
    $SUDO dpkg --add-architecture "$a"
    added=1
  fi
  c=$(compiler "$t")
  # libssl-dev for the tool tests' TLS stand-in of the AllDebrid service.
  for p in "g++-$c" "gcc-$c" "libgtest-dev:$a" "libcurl4-openssl-dev:$a" "libssl-dev:$a"; do
    installed "$p" || need+=("$p")
  done
  if [ "$t" != i386 ]; then
    # The emulator and the target's C++ runtime it runs the programs with.
    installed qemu-user || installed qemu-user-static || need+=(qemu-user)
    installed "libstdc++6:$a" || need+=("libstdc++6:$a")
  fi
done
if [ "${#need[@]}" -gt 0 ] || [ "$added" -eq 1 ]; then
  echo "cross: installing ${need[*]}"
  $SUDO apt-get update -qq
  # Multiarch packages must be of the very version of the build machine's
  # own: libraries that are older here are brought up to date with them.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

# yyjson 0.12 from the unstable suite, as scripts/setup.sh takes it for the
# build machine: every architecture's packages in one dpkg run, the build
# machine's too, so that their versions agree.
yy=()
for t in "${targets[@]}"; do
  have_yyjson_for "$(triplet "$t")" || yy+=("libyyjson0:$(deb_arch "$t")" "libyyjson-dev:$(deb_arch "$t")")
done
if [ "${#yy[@]}" -gt 0 ]; then
  echo "cross: installing ${yy[*]} from the unstable suite"
  . scripts/unstable.sh
  unstable_install libyyjson0 libyyjson-dev "${yy[@]}"
fi

. scripts/self_contained.sh
jobs=${JOBS:-$(nproc)}
# Configures, builds (clean, so that every warning shows in this run's log)
# and tests one build folder for target $1: build_and_test TARGET DIR
# [cmake arguments...].
build_and_test() {
  local t=$1 build=$2
  shift 2
  echo "cross: $t in $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$(triplet "$t").cmake" "$@" >/dev/null
  cmake --build "$build" -j"$jobs" --clean-first 2>&1 | tee "$build/build.log"
  if grep -F -- "-Wconversion]" "$build/build.log"; then
    echo "cross: $t: conversion warnings (above)" >&2
    exit 1
  fi
  (cd "$build" && ctest --output-on-failure -j"$jobs")
}
for t in "${targets[@]}"; do
  for p in "libyyjson-dev:$(deb_arch "$t")"; do
    installed "$p" || { echo "cross: $p did not install" >&2; exit 1; }
  done
  build_and_test "$t" "build-$t"
  if [ "$t" != i386 ]; then
    # The unit tests of the internal objects ran above: here the library an
    # app ships, with the tests that load it.
    read -r -a sc <<<"$(self_contained_args)"
    build_and_test "$t" "build-$t-self-contained" "${sc[@]}" -DKELVOR_BUILD_UNIT_TESTS=OFF
  fi
done
