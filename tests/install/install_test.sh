#!/usr/bin/env bash
# Tests of the installed tree, run by ctest: one step per call.
#   install_test.sh STEP
# with the environment: SOURCE_DIR, BUILD_DIR (the build tree), WORK (this
# test folder's scratch space), CC, CXX, HOST_FLAGS (extra compiler flags of
# the build, e.g. the sanitizers), CPACK, MULTIARCH (the Debian multiarch
# triplet of the target, empty where there is none), and for a cross build
# EMULATOR (the command that runs a target program, before its path; may be
# empty) and TOOLCHAIN (the build's CMake toolchain file).
# Each step uses only the installed prefix $WORK/prefix (made by "tree"),
# never the source or build tree.
set -euo pipefail
step=$1
prefix=$WORK/prefix
lib=libbrennal-tundralux-runtime-config-handler-registry.so
read -r -a host_flags <<<"${HOST_FLAGS:-}"
read -r -a emulator <<<"${EMULATOR:-}"

# Runs a target program (through the emulator in a cross build).
run() { "${emulator[@]}" "$@"; }

# The shared libraries a target program loads, as its own dynamic loader
# resolves them ("name => path (address)" lines, as ldd prints them).
loaded_libraries() {
  local loader
  loader=$(readelf -l "$1" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
  [ -n "$loader" ] || fail "$1 names no program interpreter"
  run "$loader" --list "$1"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# KELVOR_VERSION_STRING of the installed header.
header_version() {
  sed -n 's/^#define KELVOR_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/kelvor.h"
}

# The files of an installation under a prefix, as paths relative to it.
expected_files() {
  local libdir=$1
  printf '%s\n' "bin/kelvor" "include/kelvor.h" "$libdir/$lib" "$libdir/pkgconfig/kelvor.pc" \
    "$libdir/cmake/kelvor/kelvorConfig.cmake" "$libdir/cmake/kelvor/kelvorConfigVersion.cmake" \
    "$libdir/cmake/kelvor/kelvorTargets.cmake" "share/man/man1/kelvor.1.gz" \
    "share/doc/kelvor/README.md" "share/doc/kelvor/examples/host.c" \
    "share/doc/kelvor/examples/handler/CMakeLists.txt" "share/doc/kelvor/examples/handler/handler.c" \
    "share/doc/kelvor/examples/handler/settings.json" "share/doc/kelvor/examples/handler/routes.json" \
    "share/doc/kelvor/examples/handler/entry.json"
  if [ -n "${MAN3:-}" ]; then
    printf '%s\n' "share/man/man3/kelvor.3.gz" "share/man/man3/kelvor-registry.3.gz" \
      "share/man/man3/kelvor_find.3.gz"
  fi
}

# The real path of a folder a pkg-config variable names (it is written
# relative to the .pc file's own folder).
pc_path() { realpath -e "$(pkg-config --variable="$1" kelvor)" 2>/dev/null || echo "(missing)"; }

# Checks that the installed examples/host.c ran: it validated, listed and
# streamed through its own transport.
check_example_host() {
  local out
  out=$(run "$1") || fail "$1 exited with $?: $out"
  grep -q '^list -> \[{"name":"Movies","path":"/f1"' <<<"$out" || fail "$1 did not list: $out"
  grep -q '^stream_url -> {"url":"http://192.0.2.10:8096/Videos/e7/stream?static=true"' <<<"$out" ||
    fail "$1 did not stream: $out"
}

# Runs the tool of tree $1 on the handler template library $2 with the
# template's own fixtures in $3: the checks must pass.
check_template() {
  local out
  out=$(cd "$3" && run "$1/bin/kelvor" conformance --handler-lib "$2" --settings settings.json \
    --routes routes.json --entry entry.json) || fail "conformance on $2 failed: $out"
  grep -qx 'PASS: 0 failures' <<<"$out" || fail "conformance on $2: $out"
}

# Runs `kelvor conformance` of a tree copied to a fresh folder, from that
# folder: both bundled reports must pass. A tool that needs the library
# must find the copy's own.
check_tool_alone() {
  local bin=$1
  [ -x "$bin" ] || fail "no tool at $bin"
  if readelf -d "$bin" | grep -q "NEEDED.*\[$lib\]"; then
    resolved=$(loaded_libraries "$bin" | awk -v l="$lib" '$1 == l { print $3 }')
    case $resolved in
      "$(dirname "$(dirname "$bin")")"/*) ;;
      *) fail "the tool loads $lib from '$resolved', not from its own tree" ;;
    esac
  fi
  out=$(cd "$(dirname "$bin")" && run "$bin" conformance) || fail "kelvor conformance failed: $out"
  [ "$(grep -c '^PASS: 0 failures$' <<<"$out")" = 2 ] || fail "two passing reports expected: $out"
  grep -q '^kelvor conformance v1: ALLDEBRID caps=0x27$' <<<"$out" || fail "no AllDebrid report"
  # Nothing points back to the fixtures of the source tree.
  if grep -qF "$SOURCE_DIR/examples" "$bin"; then fail "the tool holds the path $SOURCE_DIR/examples"; fi
  help=$(run "$bin" conformance --help)
  if grep -qF "$SOURCE_DIR" <<<"$help"; then fail "conformance --help names the source tree"; fi
}

# Builds and runs the CMake host (and the header after <curses.h> through
# kelvor::kelvor) against the installation under prefix $1, whose package
# must be found in $2; the build goes to $3. HOST names another host source.
cmake_host() {
  local at=$1 package_dir=$2 dir=$3
  rm -rf "$dir"
  cmake -S "$SOURCE_DIR/tests/install/cmake_host" -B "$dir" \
    ${TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"} \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_C_FLAGS="${HOST_FLAGS:-}" -DCMAKE_PREFIX_PATH="$at" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    -DHOST_SOURCE="${HOST:-$SOURCE_DIR/tests/interface/c_host.c}" \
    -DNAMES_SOURCE="$SOURCE_DIR/tests/install/header_names.c" >/dev/null
  found=$(sed -n 's/^kelvor_DIR:PATH=//p' "$dir/CMakeCache.txt")
  [ "$found" = "$package_dir" ] || fail "find_package used $found, not $package_dir"
  cmake --build "$dir" >/dev/null
  run "$dir/cmake_host"
  run "$dir/cmake_names"
}

case $step in
  tree)
    rm -rf "$prefix"
    cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
    libdir=$(cd "$prefix" && dirname "$(find . -name "$lib" | sed 's|^\./||')")
    while read -r f; do
      [ -f "$prefix/$f" ] || fail "not installed: $f"
    done < <(expected_files "$libdir")
    readelf -d "$prefix/$libdir/$lib" | grep -q "SONAME.*\[$lib\]" || fail "SONAME is not $lib"
    echo "$libdir" >"$WORK/libdir"
    ;;

  pkg-config-host)
    libdir=$(cat "$WORK/libdir")
    export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
    [ "$(pc_path prefix)" = "$(realpath "$prefix")" ] || fail "pkg-config found another kelvor"
    [ "$(pkg-config --modversion kelvor)" = "$(header_version)" ] ||
      fail "kelvor.pc and kelvor.h disagree on the version"
    read -r -a flags <<<"$(pkg-config --cflags --libs kelvor)"
    "$CC" -std=c99 -Wall -Wextra -Werror "${host_flags[@]}" -o "$WORK/pc_host" \
      "$SOURCE_DIR/tests/interface/c_host.c" "${flags[@]}" \
      -Wl,-rpath,"$(pkg-config --variable=libdir kelvor)"
    run "$WORK/pc_host"
    # The package's flags keep the short names off: the header still
    # compiles after <curses.h>.
    "$CC" -std=c99 -Wall -Wextra -Werror "${host_flags[@]}" -DWITH_CURSES -o "$WORK/pc_names" \
      "$SOURCE_DIR/tests/install/header_names.c" "${flags[@]}" \
      -Wl,-rpath,"$(pkg-config --variable=libdir kelvor)"
    run "$WORK/pc_names"
    ;;

  cmake-host)
    cmake_host "$prefix" "$prefix/$(cat "$WORK/libdir")/cmake/kelvor" "$WORK/cmake_host"
    ;;

  relocated-tool)
    moved=$(mktemp -d /tmp/kelvor-relocated.XXXXXX)
    trap 'rm -rf "$moved"' EXIT
    cp -a "$prefix/." "$moved/"
    check_tool_alone "$moved/bin/kelvor"
    ;;

  relocated-examples)
    # The installed examples, built from a copy of the tree moved elsewhere
    # with pkg-config and with CMake, against the moved files alone.
    libdir=$(cat "$WORK/libdir")
    moved=$(mktemp -d /tmp/kelvor-moved.XXXXXX)
    trap 'rm -rf "$moved"' EXIT
    cp -a "$prefix/." "$moved/"
    docs=$moved/share/doc/kelvor/examples
    export PKG_CONFIG_PATH=$moved/$libdir/pkgconfig
    for var in prefix libdir includedir; do
      case $(pc_path "$var") in "$(realpath "$moved")"*) ;; *) fail "kelvor.pc: $var is $(pkg-config --variable="$var" kelvor)" ;; esac
    done
    # --define-prefix replaces prefix with its own guess; the flags stay right.
    inc=$(pkg-config --define-prefix --cflags-only-I kelvor | tr ' ' '\n' | sed -n 's/^-I//p' | head -n 1)
    [ -f "$inc/kelvor.h" ] || fail "pkg-config --define-prefix gives -I$inc, which has no kelvor.h"
    read -r -a flags <<<"$(pkg-config --cflags --libs kelvor)"
    rpath=-Wl,-rpath,$(pkg-config --variable=libdir kelvor)
    "$CC" -std=c99 -Wall -Wextra -Werror "${host_flags[@]}" -o "$WORK/moved_host" "$docs/host.c" \
      "${flags[@]}" "$rpath"
    check_example_host "$WORK/moved_host"
    cp -r "$docs/handler" "$WORK/moved_handler"
    "$CC" -std=c99 -Wall -Wextra -shared -fPIC "${host_flags[@]}" -o "$WORK/moved_handler/pc.so" \
      "$docs/handler/handler.c" "${flags[@]}" "$rpath"
    # CMake: the host through find_package, then the template's own project.
    HOST=$docs/host.c cmake_host "$moved" "$moved/$libdir/cmake/kelvor" "$WORK/moved_cmake_host"
    check_example_host "$WORK/moved_cmake_host/cmake_host"
    cmake -S "$WORK/moved_handler" -B "$WORK/moved_handler/build" -DCMAKE_PREFIX_PATH="$moved" \
      ${TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"} -DCMAKE_C_COMPILER="$CC" \
      -DCMAKE_C_FLAGS="${HOST_FLAGS:-}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
    cmake --build "$WORK/moved_handler/build" >/dev/null
    if [ -x "$moved/bin/kelvor" ]; then
      check_template "$moved" "$WORK/moved_handler/pc.so" "$WORK/moved_handler"
      check_template "$moved" "$WORK/moved_handler/build/libkelvor_handler_template.so" \
        "$WORK/moved_handler"
    fi
    ;;

  man-page)
    page=$(zcat "$prefix/share/man/man1/kelvor.1.gz")
    grep -q '^\.TH KELVOR "1"' <<<"$page" || fail "no kelvor(1) title"
    # Every subcommand the tool lists, and those of its groups, has a section.
    subcommands() { run "$prefix/bin/kelvor" "$@" --help | awk '/^Subcommands:/ { on = 1; next }
      on && /^  [a-z]/ { print $1 } on && /^$/ { exit }'; }
    # A section's roff text, up to the next section.
    section() { awk -v t="$1" '$0 == t { on = 1; next } on && /^\.S[SH] / { exit } on' <<<"$page"; }
    # The long options a help text names.
    options() { run "$prefix/bin/kelvor" "$@" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }
    count=0
    check_sections() {
      local sub opt
      for sub in $(subcommands "$@"); do
        title="kelvor${*:+ $*} $sub"
        text=$(section ".SS \"$title\"")
        [ -n "$text" ] || fail "the man page has no section for '$title'"
        # Every option, typed with roff's minus signs.
        for opt in $(options "$@" "$sub"); do
          grep -qF -- "${opt//-/\\-}" <<<"$text" || fail "'$title' in the man page lacks $opt"
        done
        count=$((count + 1))
        check_sections "$@" "$sub"
      done
    }
    check_sections
    [ "$count" -ge 18 ] || fail "only $count subcommands found in the tool's help"
    # The exit statuses once, in their own section, row for row as --help.
    ! grep -q 'Exit status:' <<<"$page" || fail "the man page repeats the exit status table"
    statuses=$(section ".SH \"EXIT STATUS\"" | tr '\n' ' ' | sed 's/\\-/-/g')
    rows=0
    while read -r n meaning; do
      grep -qF ".TP .B $n $meaning " <<<"$statuses" || fail "EXIT STATUS lacks '$n $meaning'"
      rows=$((rows + 1))
    done < <(run "$prefix/bin/kelvor" --help | sed -n '/^Exit status:$/,$p' | sed -n 's/^  \([0-9]\)/\1/p')
    [ "$rows" -eq 9 ] || fail "$rows exit statuses in kelvor --help"
    grep -qF ".TP .B 2 usage error, an input that cannot be read, or the library cannot be used" \
      <<<"$statuses" || fail "EXIT STATUS lacks 2: the library cannot be used"
    see_also=$(section ".SH \"SEE ALSO\"")
    for ref in prove xmllint jq kelvor_conformance; do
      grep -qF ".BR $ref " <<<"$see_also" || fail "SEE ALSO lacks $ref"
    done
    ;;

  man3)
    # A page for every function the library exports (every version node of
    # its version script), each rendered by man without a warning and
    # showing that function's declaration, and the overview kelvor(3).
    manroot=$prefix/share/man
    render() {
      MANWIDTH=80 man --warnings -M "$manroot" 3 "$1" 2>"$WORK/man3.err" | sed 's/.\x08//g'
      [ ! -s "$WORK/man3.err" ] || fail "man 3 $1 warns: $(cat "$WORK/man3.err")"
    }
    exports=$(sed -n 's/^[[:space:]]*\(kelvor_[A-Za-z0-9_]*\);.*$/\1/p' "$SOURCE_DIR/src/kelvor.map")
    count=0
    for fn in $exports; do
      [ -f "$manroot/man3/$fn.3.gz" ] || fail "no man page for $fn"
      text=$(render "$fn")
      grep -qE "^ +[^ ].*[ *]$fn\(" <<<"$text" || fail "man 3 $fn does not show its declaration: $text"
      grep -qE "^ +(.*, )?$fn(,|$)" <<<"$text" || fail "man 3 $fn has no description of it"
      count=$((count + 1))
    done
    # Every name of every version node was read (KELVOR_1.0's 48 and the
    # later nodes'), whatever line it sits on.
    named=$(grep -o 'kelvor_[A-Za-z0-9_]*' "$SOURCE_DIR/src/kelvor.map" | sort -u | wc -l)
    [ "$count" -ge 48 ] && [ "$count" -eq "$named" ] ||
      fail "$count exports read from the version script, which names $named"
    text=$(render kelvor)
    for title in "ORDER OF CALLS" "RETURN CONVENTIONS" "NULL ARGUMENTS" "MESSAGES" \
      "SETTINGS KEYS OF THE BUILT-IN RECORDS" TRANSPORT HANDLERS THREADS STATUS RESULTS \
      OWNERSHIP "TYPES AND CONSTANTS" FUNCTIONS; do
      grep -qx "$title" <<<"$text" || fail "kelvor(3) has no section $title"
    done
    for word in "enum kelvor_status" "typedef struct kelvor_io" "typedef struct kelvor_handler" \
      "KELVOR_ABI_VERSION 1"; do
      grep -qF "$word" <<<"$text" || fail "kelvor(3) lacks $word"
    done
    # Every group page the overview lists renders too.
    for page in $(sed -n 's/^       \(kelvor-[a-z-]*\)(3)$/\1/p' <<<"$text"); do
      render "$page" >/dev/null
      groups=$((${groups:-0} + 1))
    done
    [ "${groups:-0}" -ge 10 ] || fail "kelvor(3) lists ${groups:-0} group pages"
    ;;

  header-names)
    libdir=$(cat "$WORK/libdir")
    src=$SOURCE_DIR/tests/install/header_names.c
    name=${lib#lib}
    link=(-I"$prefix/include" -L"$prefix/$libdir" -l"${name%.so}" -Wl,-rpath,"$prefix/$libdir")
    build() { "$CC" -std=c99 -Wall -Wextra -Werror "${host_flags[@]}" "$@" "$src" "${link[@]}"; }
    build -DWITH_CURSES -o "$WORK/names_curses" && run "$WORK/names_curses"
    "$CXX" -x c++ -std=c++20 -Wall -Wextra -Werror "${host_flags[@]}" -DWITH_CURSES \
      -o "$WORK/names_curses_cxx" "$src" "${link[@]}" && run "$WORK/names_curses_cxx"
    build -DKELVOR_SHORT_NAMES -o "$WORK/names_short" && run "$WORK/names_short"
    build -DWITH_CURSES -DKELVOR_SHORT_NAMES -DKELVOR_NO_SHORT_NAMES -o "$WORK/names_off"
    # The short names on request do clash with curses: the default is what
    # lets such a host compile.
    if build -DWITH_CURSES -DKELVOR_SHORT_NAMES -o "$WORK/names_clash" 2>/dev/null; then
      fail "KELVOR_SHORT_NAMES after <curses.h> compiled: the test cannot see a clash"
    fi
    ;;

  deb)
    rm -rf "$WORK/deb"
    "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/deb" >/dev/null
    deb=$(ls "$WORK"/deb/kelvor_*.deb)
    listing=$(dpkg-deb -c "$deb")
    echo "$listing"
    # The library, kelvor.pc and the CMake package in Debian's multiarch
    # folder, /usr/lib/<triplet>.
    deb_libdir=lib${MULTIARCH:+/$MULTIARCH}
    while read -r f; do
      grep -q " \./usr/$f\$" <<<"$listing" || fail "the package lacks /usr/$f"
    done < <(expected_files "$deb_libdir")
    depends=$(dpkg-deb -f "$deb" Depends)
    for dep in "libyyjson0 (>= 0.12)" "libcurl4 (>= " "libc6 (>= "; do
      grep -qF "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
    done
    twice=$(sed 's/, /\n/g' <<<"$depends" | awk '{ print $1 }' | sort | uniq -d)
    [ -z "$twice" ] || fail "Depends names $twice more than once: $depends"
    [ "$(dpkg-deb -f "$deb" Version)" = "$(header_version)" ] ||
      fail "the package's version is not the header's"
    # apt accepts a package for this machine, with the dependencies as they
    # are installed (a simulation: nothing is installed).
    if [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ]; then
      apt-get -s install "$deb" >"$WORK/apt.log" 2>&1 ||
        fail "apt-get install $deb would fail: $(cat "$WORK/apt.log")"
    fi
    # The package is labelled with the architecture of the library it holds.
    machine=$(readelf -h "$prefix/$(cat "$WORK/libdir")/$lib" | sed -n 's/^ *Machine: *//p')
    case $machine in
      "Advanced Micro Devices X86-64") arch=amd64 ;;
      AArch64) arch=arm64 ;;
      "Intel 80386") arch=i386 ;;
      *) fail "no Debian architecture known for machine '$machine'" ;;
    esac
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
      fail "the package's architecture is $(dpkg-deb -f "$deb" Architecture), its library's $arch"
    unpacked=$(mktemp -d /tmp/kelvor-deb.XXXXXX)
    trap 'rm -rf "$unpacked"' EXIT
    dpkg-deb -x "$deb" "$unpacked"
    check_tool_alone "$unpacked/usr/bin/kelvor"
    # kelvor.pc names /usr and the package's folders.
    export PKG_CONFIG_PATH=$unpacked/usr/$deb_libdir/pkgconfig
    [ "$(pc_path libdir)" = "$(realpath "$unpacked/usr/$deb_libdir")" ] ||
      fail "kelvor.pc: libdir $(pkg-config --variable=libdir kelvor)"
    [ "$(pc_path includedir)" = "$(realpath "$unpacked/usr/include")" ] ||
      fail "kelvor.pc: includedir $(pkg-config --variable=includedir kelvor)"
    # pkg-config needs every module kelvor.pc requires: the package depends
    # on the package that holds each one's .pc file.
    for mod in $(pkg-config --print-requires --print-requires-private kelvor | awk '{ print $1 }'); do
      owner=$(dpkg -S "$(pkg-config --variable=pcfiledir "$mod")/$mod.pc" 2>/dev/null | cut -d: -f1) ||
        continue  # not from a package here
      grep -qE "(^|, )$owner( |,|\$)" <<<"$depends" ||
        fail "kelvor.pc requires $mod, but Depends lacks $owner: $depends"
    done
    # The CMake package finds the library and the header beside it.
    cmake_host "$unpacked/usr" "$unpacked/usr/$deb_libdir/cmake/kelvor" "$WORK/deb_cmake_host"
    ;;

  *)
    fail "unknown step $step"
    ;;
esac
echo "install test $step: passed"
