#!/usr/bin/env bash
# Installs what the build needs when it is missing: a compiler, CMake,
# GoogleTest, yyjson 0.12, libcurl and CLI11 for the kelvor tool, help2man
# for its man page, man-db to render the man pages in a test, ncurses for a
# header test, nginx and openssl for the tool's tests, the XML and JSON
# checkers of the report tests, dpkg-dev and file(1) for the Debian package,
# Google Benchmark, clang with its fuzzer and sanitizer runtimes for
# scripts/fuzz.sh and the ThreadSanitizer build, and debootstrap for CI's fresh-machine stage. Debian 12
# has no yyjson package, so it is taken from the `unstable` suite
# (scripts/unstable.sh). A minimal Debian 12 (debootstrap --variant=minbase)
# needs nothing else for scripts/run.sh and scripts/test.sh.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
command -v readelf >/dev/null 2>&1 || need+=(binutils)
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -d /usr/src/googletest ] || [ -f /usr/lib/x86_64-linux-gnu/libgtest.a ] || [ -f /usr/lib/libgtest.a ] || need+=(googletest)
[ -f /usr/include/x86_64-linux-gnu/curl/curl.h ] || [ -f /usr/include/curl/curl.h ] || need+=(libcurl4-openssl-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
# nginx and openssl for the tool's tests against a real server (a
# throwaway CA and server certificate are made at test time).
[ -x /usr/sbin/nginx ] || command -v nginx >/dev/null 2>&1 || need+=(nginx-light)
command -v openssl >/dev/null 2>&1 || need+=(openssl)
# libssl for the stand-in of an HTTPS service that the tool reaches through
# a CONNECT proxy (libcurl4-openssl-dev brings it too).
[ -f /usr/include/openssl/ssl.h ] || need+=(libssl-dev)
# Google Benchmark for the benchmarks (scripts/bench.sh, and CI's smoke run).
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# help2man for the kelvor(1) man page; ncurses for the test that the header
# compiles after <curses.h>.
command -v help2man >/dev/null 2>&1 || need+=(help2man)
# man-db (with groff-base) to render the library's reference pages in the
# test of the installed man pages.
command -v man >/dev/null 2>&1 || need+=(man-db)
[ -f /usr/include/curses.h ] || need+=(libncurses-dev)
# xmllint and jq, with which the tool's tests read the JUnit (against the
# junit-10 schema) and JSON reports.
command -v xmllint >/dev/null 2>&1 || need+=(libxml2-utils)
command -v jq >/dev/null 2>&1 || need+=(jq)
# prove (perl) and node's tap-parser, with which the tool's tests read the
# TAP reports.
command -v prove >/dev/null 2>&1 || need+=(perl)
[ -f /usr/share/nodejs/tap-parser/package.json ] || need+=(node-tap-parser)
# dpkg-shlibdeps and dpkg-architecture, with which `cpack -G DEB` writes the
# package's dependencies and architecture, and file(1), which CPack's Debian
# generator runs on every installed file to find the ones dpkg-shlibdeps reads.
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
command -v file >/dev/null 2>&1 || need+=(file)
# debootstrap for CI's fresh-machine stage (scripts/fresh_machine.sh).
command -v debootstrap >/dev/null 2>&1 || [ -x /usr/sbin/debootstrap ] || need+=(debootstrap)
# clang and its runtime libraries (libFuzzer, the sanitizers) for scripts/fuzz.sh
# and for CI's ThreadSanitizer build of the threads tests.
command -v clang++ >/dev/null 2>&1 || need+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  need+=(libclang-rt-14-dev)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.tsan-x86_64.a" >/dev/null ||
  need+=(libclang-rt-14-dev)
for pkg in "${EXTRA_PACKAGES[@]:-}"; do
  [ -n "$pkg" ] || continue
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done

if [ "${#need[@]}" -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

have_yyjson() {
  [ -f /usr/include/yyjson.h ] || return 1
  grep -Eq "define YYJSON_VERSION_MINOR +12" /usr/include/yyjson.h
}

if ! have_yyjson; then
  echo "setup: installing yyjson 0.12 from the unstable suite"
  . "$(dirname "$0")/unstable.sh"
  unstable_install libyyjson0 libyyjson-dev
  have_yyjson || { echo "setup: yyjson 0.12 did not install" >&2; exit 1; }
fi
echo "setup: dependencies present"
