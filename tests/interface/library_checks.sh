#!/usr/bin/env bash
# Checks of the built library as an app ships it, one per call:
#   library_checks.sh needs LIB
#     LIB needs nothing but the C library, libm, libdl and the dynamic
#     loader: no other NEEDED name, no version of another library (the C++
#     runtime's GLIBCXX_, CXXABI_, GCC_), no yyjson symbol in its dynamic
#     table.
#   library_checks.sh size LIB STRIP MAX
#     LIB stripped by STRIP is at most MAX bytes.
#   library_checks.sh interposition bound-inside|interposed PLAIN OWN [EMULATOR...]
#     PLAIN and OWN are the host interposing_host.c built without and with
#     its own yyjson_read_opts. bound-inside: OWN's answers are PLAIN's and
#     its function is never called. interposed: its function takes the
#     library's calls over and list fails as a protocol error.
#   library_checks.sh imports ARCHIVE NM CC TABLE LEVEL [CFLAGS...]
#     Every symbol that the code in ARCHIVE (the library's own objects)
#     takes from the C library is in Android's C library (TABLE, bionic's
#     symbols with the API level of each processor) at API level LEVEL or
#     below on all four processors. Left out: what the objects define
#     themselves, the compiler's own runtime (what CC's libgcc defines), the
#     C++ runtime's ABI, yyjson (compiled in), the sanitizers' runtimes and
#     the linker's own symbols. glibc spellings are read as the bionic
#     functions they stand for.
set -euo pipefail
step=$1
shift

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case $step in
  needs)
    lib=$1
    dynamic=$(readelf -d "$lib")
    needed=$(sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]$/\1/p' <<<"$dynamic")
    echo "NEEDED: $(tr '\n' ' ' <<<"$needed")"
    while read -r name; do
      case $name in
        libc.so* | libm.so* | libdl.so* | ld-linux*.so* | ld.so* | ld64.so*) ;;
        *) fail "$lib needs $name" ;;
      esac
    done <<<"$needed"
    grep -q "(NEEDED).*\[libc\.so" <<<"$dynamic" || fail "$lib needs no C library: not read right"
    versions=$(readelf -V "$lib" | sed -n 's/.*Name: \([A-Z][A-Z_]*_[0-9][0-9.]*\) .*/\1/p' | sort -u)
    echo "versions needed: $(tr '\n' ' ' <<<"$versions")"
    while read -r v; do
      case $v in
        GLIBC_* | KELVOR_*) ;;
        *) fail "$lib needs the symbol version $v" ;;
      esac
    done <<<"$versions"
    yy=$(readelf --dyn-syms --wide "$lib" | awk '$8 ~ /^yyjson_/ { print $8 }')
    [ -z "$yy" ] || fail "yyjson in the dynamic symbol table: $yy"
    ;;

  size)
    lib=$1 strip=$2 max=$3
    copy=$(mktemp)
    trap 'rm -f "$copy"' EXIT
    "$strip" -o "$copy" "$lib"
    size=$(stat -c %s "$copy")
    echo "stripped size: $size bytes ($((size / 1024)) KiB), at most $max"
    [ "$size" -le "$max" ] || fail "$lib stripped is $size bytes, more than $max"
    ;;

  interposition)
    kind=$1 plain=$2 own=$3
    shift 3
    want=$("$@" "$plain") || fail "$plain exited with $?"
    grep -q '^validate: 0 {' <<<"$want" && grep -q '^list: 0 \[{' <<<"$want" ||
      fail "the host without a yyjson of its own did not validate and list: $want"
    err=$(mktemp)
    trap 'rm -f "$err"' EXIT
    got=$("$@" "$own" 2>"$err") || fail "$own exited with $?"
    reads=$(sed -n 's/^the host.s yyjson_read_opts was called \([0-9]*\) times$/\1/p' "$err")
    [ -n "$reads" ] || fail "$own did not count its reads: $(cat "$err")"
    echo "$got"
    echo "the host's yyjson_read_opts was called $reads times"
    case $kind in
      bound-inside)
        [ "$reads" -eq 0 ] || fail "the library called the host's yyjson_read_opts"
        [ "$got" = "$want" ] || fail "the host's yyjson changed the answers; without it: $want"
        ;;
      interposed)
        [ "$reads" -gt 0 ] || fail "the host's yyjson_read_opts was never called: nothing shown"
        grep -q '^list: -5 JELLYFIN.list: protocol' <<<"$got" || fail "list did not fail as expected"
        ;;
      *) fail "unknown kind $kind" ;;
    esac
    ;;

  imports)
    archive=$1 nm=$2 cc=$3 table=$4 level=$5
    shift 5
    defined=$("$nm" --defined-only "$archive" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u)
    libgcc=$("$cc" "$@" -print-libgcc-file-name)
    [ -f "$libgcc" ] || fail "no compiler runtime at $libgcc"
    runtime=$("$nm" --defined-only "$libgcc" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u)
    imports=$("$nm" --undefined-only "$archive" 2>/dev/null | awk 'NF == 2 { print $2 }' | sort -u |
      comm -23 - <(printf '%s\n' "$defined") | comm -23 - <(printf '%s\n' "$runtime") |
      grep -Ev '^(_Z|__cxa_|__gxx_personality_v0$|_Unwind_|__aeabi_unwind_cpp_pr|yyjson_|__asan|__ubsan|__sanitizer|__lsan|_GLOBAL_OFFSET_TABLE_$|__dso_handle$|_ITM_|__gmon_start__$)' ||
      true)
    [ -n "$imports" ] || fail "no imports read from $archive"
    # glibc's names for bionic's functions.
    bionic_name() {
      case $1 in
        __errno_location) echo __errno ;;
        __isoc99_*) echo "${1#__isoc99_}" ;;
        __isoc23_*) echo "${1#__isoc23_}" ;;
        bcmp) echo memcmp ;;
        __assert_fail) echo __assert2 ;;
        __stack_chk_fail_local) echo __stack_chk_fail ;;
        # Thread-local storage below API 29 is the compiler's emulation.
        __tls_get_addr) echo "" ;;
        *) echo "$1" ;;
      esac
    }
    checked=0
    bad=()
    for sym in $imports; do
      name=$(bionic_name "$sym")
      [ -n "$name" ] || continue
      row=$(awk -F'\t' -v s="$name" '$1 == s { print; exit }' "$table")
      # A fortified __NAME_chk that bionic lacks is plain NAME there.
      if [ -z "$row" ] && [[ $name =~ ^__(.*)_chk$ ]]; then
        name=${BASH_REMATCH[1]}
        row=$(awk -F'\t' -v s="$name" '$1 == s { print; exit }' "$table")
      fi
      if [ -z "$row" ]; then
        bad+=("$sym (not in Android's C library)")
        continue
      fi
      # symbol library arm arm64 x86 x86_64
      read -r _ _ arm arm64 x86 x86_64 <<<"$row"
      late=""
      for p in "arm:$arm" "arm64:$arm64" "x86:$x86" "x86_64:$x86_64"; do
        at=${p#*:}
        if [ "$at" = "-" ]; then
          late+=" ${p%%:*} never"
        elif [ "$at" -gt "$level" ]; then
          late+=" ${p%%:*} API $at"
        fi
      done
      if [ -n "$late" ]; then
        bad+=("$sym (${late# })")
      fi
      checked=$((checked + 1))
    done
    echo "imports: $(tr '\n' ' ' <<<"$imports")"
    if [ "${#bad[@]}" -gt 0 ]; then
      {
        printf 'FAIL: newer than API %s or absent:' "$level"
        printf ' %s;' "${bad[@]}"
        echo
      } >&2
      exit 1
    fi
    echo "$checked imports all in Android's C library at API $level on arm, arm64, x86 and x86_64"
    ;;

  *)
    fail "unknown step $step"
    ;;
esac
