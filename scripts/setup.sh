#!/usr/bin/env bash
# Installs what the build needs when it is missing: a compiler, CMake,
# GoogleTest, yyjson 0.12, libcurl and CLI11 for the kelvor tool, help2man
# for its man page, ncurses for a header test, nginx and openssl for the
# tool's tests, Google Benchmark, and clang with its fuzzer and sanitizer
# runtimes for scripts/fuzz.sh. Debian 12 has no yyjson package, so it is
# taken from the `unstable` suite of the
# machine's own configured Debian source, through a temporary apt
# configuration that leaves the system's untouched.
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
# Google Benchmark for the benchmarks (scripts/bench.sh, and CI's smoke run).
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# help2man for the kelvor(1) man page; ncurses for the test that the header
# compiles after <curses.h>.
command -v help2man >/dev/null 2>&1 || need+=(help2man)
[ -f /usr/include/curses.h ] || need+=(libncurses-dev)
# xmllint and jq, with which the handler template test reads the JUnit and
# JSON reports.
command -v xmllint >/dev/null 2>&1 || need+=(libxml2-utils)
command -v jq >/dev/null 2>&1 || need+=(jq)
# clang and its runtime libraries (libFuzzer, the sanitizers) for scripts/fuzz.sh.
command -v clang++ >/dev/null 2>&1 || need+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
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
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # The first Debian archive URI of the machine's own sources (deb822 or
  # one-line format), excluding the security archive.
  uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    u=$(awk '/^URIs:/ {print $2}' "$f" | grep -v security | head -n 1 || true)
    if [ -n "$u" ]; then uri=$u; break; fi
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 !~ /security/ { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian source configured" >&2; exit 1; }
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  mkdir -p "$tmp/lists/partial" "$tmp/archives/partial" "$tmp/sources.list.d"
  echo "deb [signed-by=$keyring] $uri unstable main" > "$tmp/sources.list"
  opts=(-o "Dir::Etc::SourceList=$tmp/sources.list" -o "Dir::Etc::SourceParts=$tmp/sources.list.d"
        -o "Dir::State::Lists=$tmp/lists" -o "Dir::Cache::Archives=$tmp/archives"
        -o "Dir::Cache::pkgcache=$tmp/pkgcache.bin" -o "Dir::Cache::srcpkgcache=$tmp/srcpkgcache.bin"
        -o "APT::Get::List-Cleanup=0" -o "APT::Sandbox::User=root")
  $SUDO apt-get "${opts[@]}" update -qq
  (cd "$tmp" && $SUDO apt-get "${opts[@]}" download libyyjson0 libyyjson-dev >/dev/null)
  $SUDO dpkg -i "$tmp"/libyyjson0_*.deb "$tmp"/libyyjson-dev_*.deb >/dev/null
  have_yyjson || { echo "setup: yyjson 0.12 did not install" >&2; exit 1; }
fi
echo "setup: dependencies present"
