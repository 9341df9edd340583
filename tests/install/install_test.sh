#!/usr/bin/env bash
# Tests of the installed tree, run by ctest: one step per call.
#   install_test.sh STEP
# with the environment: SOURCE_DIR, BUILD_DIR (the build tree), WORK (this
# test folder's scratch space), CC, CXX, HOST_FLAGS (extra compiler flags of
# the build, e.g. the sanitizers), CPACK, MULTIARCH (the Debian multiarch
# triplet of the target, empty where there is none), YYJSON_COMPILED_IN
# (set when the build compiled yyjson in), and for a cross build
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
    "share/doc/kelvor/README.md" "share/doc/kelvor/NEWS.md" "share/doc/kelvor/docs/host.md" \
    "share/doc/kelvor/docs/handlers.md" "share/doc/kelvor/examples/host.c" \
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

# Makes the Debian packages into folder $1 and names them: runtime_deb,
# dev_deb, tool_deb (their files) and runtime_pkg, dev_pkg, tool_pkg.
make_debs() {
  rm -rf "$1"
  "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$1" >/dev/null
  runtime_pkg=libkelvor$(sed -n 's/^#define KELVOR_ABI_VERSION \([0-9]*\)$/\1/p' "$prefix/include/kelvor.h")
  dev_pkg=libkelvor-dev
  tool_pkg=kelvor
  runtime_deb=$(ls "$1/${runtime_pkg}_"*.deb)
  dev_deb=$(ls "$1/${dev_pkg}_"*.deb)
  tool_deb=$(ls "$1/${tool_pkg}_"*.deb)
  [ "$(ls "$1"/*.deb | wc -l)" = 3 ] || fail "cpack made $(ls "$1"/*.deb) (three packages expected)"
}

# Whether the Depends text $1 names the package $2.
names_package() { sed 's/, /\n/g' <<<"$1" | awk -v p="$2" '$1 == p { found = 1 } END { exit !found }'; }

# The files (not folders) of a package, relative to /usr.
deb_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||'; }

# The packages of the libraries binary $2 (from package $1) loads directly,
# as installed on this machine, are exactly the packages $1 depends on,
# besides the runtime package for the library itself. For a binary of this
# machine's architecture only (ldd).
check_depends_used() {
  local deb=$1 bin=$2 needed name path owner used="" dep
  needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  for name in $needed; do
    if [ "$name" = "$lib" ]; then used="$used $runtime_pkg"; continue; fi
    # "name => path (address)", or the dynamic loader's "path (address)".
    path=$(ldd "$bin" | awk -v l="$name" '$1 == l { print $3; exit }
      { n = length($1) - length(l); if (n > 0 && substr($1, n) == "/" l) { print $1; exit } }')
    [ -n "$path" ] || fail "$bin: $name is not found"
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null ||
      dpkg -S "/usr$path" 2>/dev/null) || fail "no package here holds $path ($name)"
    used="$used ${owner%%:*}"
  done
  for dep in $(dpkg-deb -f "$deb" Depends | sed 's/, /\n/g' | awk '{ print $1 }'); do
    tr ' ' '\n' <<<"$used" | grep -qxF -- "$dep" || fail "$deb depends on $dep, which none of its binaries loads"
  done
  for dep in $used; do
    names_package "$(dpkg-deb -f "$deb" Depends)" "$dep" ||
      fail "$bin loads a library of $dep, which $deb does not depend on"
  done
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
    # Nothing of yyjson is installed, whether the library loads Debian's or
    # has it compiled in.
    strays=$(find "$prefix" -iname '*yyjson*')
    [ -z "$strays" ] || fail "yyjson files installed: $strays"
    echo "$libdir" >"$WORK/libdir"
    ;;

  pkg-config-host)
    libdir=$(cat "$WORK/libdir")
    # With kelvor.pc the only file on pkg-config's path (no yyjson.pc), the
    # flags come all the same: the header needs nothing of yyjson.
    only=(env PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_PATH=)
    if "${only[@]}" pkg-config --exists yyjson; then fail "a yyjson.pc is on the path: nothing shown"; fi
    alone=$("${only[@]}" pkg-config --cflags --libs kelvor) ||
      fail "pkg-config --cflags --libs kelvor fails without yyjson.pc"
    export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
    [ "$(pc_path prefix)" = "$(realpath "$prefix")" ] || fail "pkg-config found another kelvor"
    [ "$alone" = "$(pkg-config --cflags --libs kelvor)" ] ||
      fail "the flags without yyjson.pc ($alone) differ from those with it"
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
    # its version script), and the overview kelvor(3) and the group pages,
    # each rendered by man without a warning, by name and with man -l from a
    # folder outside any man tree; every one with the sections a reference
    # page has, its EXAMPLE a program that compiles against the installed
    # tree and runs, and its SEE ALSO naming the installed example host.
    manroot=$prefix/share/man
    libdir=$(cat "$WORK/libdir")
    host_c=$(realpath "$prefix/share/doc/kelvor/examples/host.c")
    render() {
      LC_ALL=C MANWIDTH=80 man --warnings "$@" 2>"$WORK/man3.err" | sed 's/.\x08//g'
      [ ! -s "$WORK/man3.err" ] || fail "man $* warns: $(cat "$WORK/man3.err")"
    }
    loose=$WORK/loose-man3
    rm -rf "$loose" && mkdir -p "$loose"
    exports=$(sed -n 's/^[[:space:]]*\(kelvor_[A-Za-z0-9_]*\);.*$/\1/p' "$SOURCE_DIR/src/kelvor.map")
    count=0
    for fn in $exports; do
      [ -f "$manroot/man3/$fn.3.gz" ] || fail "no man page for $fn"
      text=$(render -M "$manroot" 3 "$fn")
      grep -qE "^ +[^ ].*[ *]$fn\(" <<<"$text" || fail "man 3 $fn does not show its declaration: $text"
      grep -qE "^ +(.*, )?$fn(,|$)" <<<"$text" || fail "man 3 $fn has no description of it"
      # The page file itself, copied out of the tree (a link is followed).
      cp -L "$manroot/man3/$fn.3.gz" "$loose/"
      [ "$(render -l "$loose/$fn.3.gz")" = "$text" ] || fail "man -l $fn.3.gz differs from man 3 $fn"
      count=$((count + 1))
    done
    # Every name of every version node was read (KELVOR_1.0's 48 and the
    # later nodes'), whatever line it sits on.
    named=$(grep -o 'kelvor_[A-Za-z0-9_]*' "$SOURCE_DIR/src/kelvor.map" | sort -u | wc -l)
    [ "$count" -ge 48 ] && [ "$count" -eq "$named" ] ||
      fail "$count exports read from the version script, which names $named"
    # A section's text, up to the next section.
    section() { awk -v t="$1" '$0 == t { on = 1; next } on && /^[A-Z]/ { exit } on' <<<"$2"; }
    overview=$(render -M "$manroot" 3 kelvor)
    pages="kelvor $(sed -n 's/^       \(kelvor-[a-z-]*\)(3)$/\1/p' <<<"$overview")"
    [ "$(wc -w <<<"$pages")" -ge 11 ] || fail "kelvor(3) lists the group pages $pages"
    read -r -a flags <<<"$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs kelvor)"
    mkdir -p "$WORK/man3-examples"
    for page in $pages; do
      text=$(render -M "$manroot" 3 "$page")
      for title in NAME SYNOPSIS DESCRIPTION "RETURN VALUE" ERRORS THREADS EXAMPLE "SEE ALSO"; do
        grep -qx "$title" <<<"$text" || fail "$page(3) has no section $title"
        [ -n "$(section "$title" "$text" | tr -d ' \n')" ] || fail "$page(3): $title is empty"
      done
      ! grep -qi "this file" <<<"$text" || fail "$page(3) says 'this file': $(grep -i "this file" <<<"$text")"
      see=$(section "SEE ALSO" "$text" | tr '\n' ' ' | tr -s ' ')
      grep -qF "$host_c" <<<"$see" || fail "$page(3): SEE ALSO does not name $host_c: $see"
      grep -qF "kelvor(3)" <<<"$see" || [ "$page" = kelvor ] || fail "$page(3): SEE ALSO lacks kelvor(3)"
      cp -L "$manroot/man3/$page.3.gz" "$loose/"
      [ "$(render -l "$loose/$page.3.gz")" = "$text" ] || fail "man -l $page.3.gz differs from man 3 $page"
      # The example: from its first #include to the closing brace of main,
      # built as a host is and run.
      src=$WORK/man3-examples/$page.c
      section EXAMPLE "$text" | sed 's/^       //' |
        awk '/^ *#include/ { on = 1 } on { print }
          /^ *int main/ { match($0, /^ */); end = substr($0, 1, RLENGTH) "}" }
          on && end != "" && $0 == end { exit }' >"$src"
      grep -q 'int main' "$src" || fail "$page(3): the EXAMPLE is no program: $(section EXAMPLE "$text")"
      "$CC" -std=c99 -Wall -Wextra -Werror "${host_flags[@]}" -o "${src%.c}" "$src" "${flags[@]}" \
        -Wl,-rpath,"$prefix/$libdir" 2>"$WORK/man3.cc" || fail "$page(3): the EXAMPLE does not compile: $(cat "$WORK/man3.cc")"
      out=$(run "${src%.c}" 2>&1) || fail "$page(3): the EXAMPLE exits with $?: $out"
    done
    for title in "ORDER OF CALLS" "RETURN VALUE" ERRORS "NULL ARGUMENTS" MESSAGES \
      "SETTINGS KEYS OF THE BUILT-IN RECORDS" "LIST ITEMS" "SERVER ANSWERS" TRANSPORT HANDLERS \
      THREADS STATUS RESULTS OWNERSHIP "TYPES AND CONSTANTS" FUNCTIONS; do
      grep -qx "$title" <<<"$overview" || fail "kelvor(3) has no section $title"
    done
    for word in "enum kelvor_status" "typedef struct kelvor_io" "typedef struct kelvor_handler" \
      "KELVOR_ABI_VERSION 1" "KELVOR_E_BUFFER (-9)"; do
      grep -qF "$word" <<<"$overview" || fail "kelvor(3) lacks $word"
    done
    # The list item format: every member, in kelvor(3) and kelvor-clients(3).
    clients=$(render -M "$manroot" 3 kelvor-clients)
    for member in name path folder size title id year locator duration kind image mtime_ms; do
      section "LIST ITEMS" "$overview" | grep -qF "\"$member\" (" || fail "LIST ITEMS lacks \"$member\""
      section "LIST ITEMS" "$clients" | grep -qF "\"$member\" (" ||
        fail "kelvor-clients(3) lacks \"$member\""
    done
    # Each client's settings keys and what its server answers.
    for word in ServerUrl ServerPort UseHttps FullUrl APIKey '"Version"' '"Items"' '"magnets"'; do
      grep -qF -- "$word" <<<"$clients" || fail "kelvor-clients(3) lacks $word"
    done
    # The conformance options: each flag and member with its meaning.
    conformance=$(render -M "$manroot" 3 kelvor-conformance)
    for item in "#define KELVOR_CONFORMANCE_NEW_TYPE 0x1u" "#define KELVOR_CONFORMANCE_FAIL_FAST 0x2u" \
      "uint32_t size;" "uint32_t flags;" "const char *only;" "const char *op;"; do
      section DESCRIPTION "$conformance" | grep -A1 -xF "       $item" | tail -n 1 | grep -q '[a-z]' ||
        fail "kelvor-conformance(3) does not describe $item"
    done
    section DESCRIPTION "$conformance" | head -n 1 | grep -q "conformance runner" ||
      fail "kelvor-conformance(3) opens with: $(section DESCRIPTION "$conformance" | head -n 2)"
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
    # The three packages hold, between them, exactly the files of the
    # installed tree (under /usr, the library's folder Debian's multiarch
    # one), each file once: the library alone in the runtime package, the
    # tool and its page in the tool's, everything else in the development
    # package.
    make_debs "$WORK/deb"
    deb_libdir=lib${MULTIARCH:+/$MULTIARCH}
    libdir=$(cat "$WORK/libdir")
    tree=$(cd "$prefix" && find . ! -type d | sed "s|^\./||; s|^$libdir/|$deb_libdir/|" | sort)
    packaged=$(for d in "$runtime_deb" "$dev_deb" "$tool_deb"; do deb_files "$d"; done | sort)
    [ "$packaged" = "$tree" ] ||
      fail "the packages and the installed tree differ: $(diff <(echo "$tree") <(echo "$packaged"))"
    [ "$(deb_files "$runtime_deb")" = "$deb_libdir/$lib" ] ||
      fail "$runtime_pkg holds more than the library: $(deb_files "$runtime_deb")"
    [ "$(deb_files "$tool_deb" | sort)" = "$(printf '%s\n' bin/kelvor share/man/man1/kelvor.1.gz)" ] ||
      fail "kelvor holds $(deb_files "$tool_deb")"
    version=$(header_version)
    for d in "$runtime_deb" "$dev_deb" "$tool_deb"; do
      [ "$(dpkg-deb -f "$d" Version)" = "$version" ] || fail "$d: the version is not the header's"
      depends=$(dpkg-deb -f "$d" Depends)
      twice=$(sed 's/, /\n/g' <<<"$depends" | awk '{ print $1 }' | sort | uniq -d)
      [ -z "$twice" ] || fail "$d: Depends names $twice more than once: $depends"
    done
    # What each needs, and nothing a player's image would not want.
    # Expected members of Depends, per package; "!name" may not appear. A
    # library with yyjson compiled in, and the tool built with it, depend on
    # no yyjson package.
    same="$runtime_pkg (= $version)"
    yy='libyyjson0_(>=_0.12)'
    [ -z "${YYJSON_COMPILED_IN:-}" ] || yy='!libyyjson'
    while IFS='|' read -r d wants; do
      depends=$(dpkg-deb -f "$d" Depends)
      for want in $wants; do
        want=${want//_/ }
        case $want in
          "!"*) ! grep -qE "(^|, )${want#!}" <<<"$depends" || fail "$d depends on ${want#!}: $depends" ;;
          *) grep -qF "$want" <<<"$depends" || fail "$d: Depends lacks $want: $depends" ;;
        esac
      done
    done <<EOF_DEPENDS
$runtime_deb|$yy libc6_(>=_ !libcurl !libkelvor !kelvor ![a-z0-9.+-]*-dev
$dev_deb|${same// /_}
$tool_deb|${same// /_} $yy libcurl4_(>=_ libc6_(>=_ ![a-z0-9.+-]*-dev
EOF_DEPENDS
    # The packages that take over the files of the one package of 1.0.0
    # replace it.
    for d in "$runtime_deb" "$dev_deb"; do
      [ "$(dpkg-deb -f "$d" Replaces)" = "kelvor (<< 1.1.0~)" ] &&
        [ "$(dpkg-deb -f "$d" Breaks)" = "kelvor (<< 1.1.0~)" ] || fail "$d does not replace kelvor 1.0.0"
    done
    grep -qx 'activate-noawait ldconfig' <(dpkg-deb --ctrl-tarfile "$runtime_deb" | tar -xO ./triggers) ||
      fail "$runtime_pkg does not refresh the linker cache"
    # Every library a binary of the runtime or tool package loads belongs to
    # a package it depends on, and it depends on no other package (beyond
    # its own runtime package): checked against the packages installed here,
    # for a package of this machine's architecture.
    unpacked=$(mktemp -d /tmp/kelvor-deb.XXXXXX)
    trap 'rm -rf "$unpacked"' EXIT
    for d in "$runtime_deb" "$dev_deb" "$tool_deb"; do dpkg-deb -x "$d" "$unpacked"; done
    native=""
    [ "$(dpkg-deb -f "$runtime_deb" Architecture)" != "$(dpkg --print-architecture)" ] || native=1
    if [ -n "$native" ]; then
      check_depends_used "$runtime_deb" "$unpacked/usr/$deb_libdir/$lib"
      check_depends_used "$tool_deb" "$unpacked/usr/bin/kelvor"
      # apt accepts the packages, with the dependencies as they are
      # installed (a simulation: nothing is installed).
      apt-get -s install "$runtime_deb" >"$WORK/apt.log" 2>&1 ||
        fail "apt-get install $runtime_deb would fail: $(cat "$WORK/apt.log")"
      apt-get -s install "$runtime_deb" "$dev_deb" "$tool_deb" >"$WORK/apt.log" 2>&1 ||
        fail "apt-get install of the three packages would fail: $(cat "$WORK/apt.log")"
    fi
    # The packages are labelled with the architecture of the library.
    machine=$(readelf -h "$prefix/$libdir/$lib" | sed -n 's/^ *Machine: *//p')
    case $machine in
      "Advanced Micro Devices X86-64") arch=amd64 ;;
      AArch64) arch=arm64 ;;
      "Intel 80386") arch=i386 ;;
      ARM) arch=armhf ;;
      *) fail "no Debian architecture known for machine '$machine'" ;;
    esac
    for d in "$runtime_deb" "$dev_deb" "$tool_deb"; do
      [ "$(dpkg-deb -f "$d" Architecture)" = "$arch" ] ||
        fail "$d is for $(dpkg-deb -f "$d" Architecture), its library for $arch"
    done
    # The three unpacked together: the tool runs on the packaged library,
    # kelvor.pc names /usr and the packages' folders, the CMake package
    # finds the library and the header.
    check_tool_alone "$unpacked/usr/bin/kelvor"
    export PKG_CONFIG_PATH=$unpacked/usr/$deb_libdir/pkgconfig
    [ "$(pc_path libdir)" = "$(realpath "$unpacked/usr/$deb_libdir")" ] ||
      fail "kelvor.pc: libdir $(pkg-config --variable=libdir kelvor)"
    [ "$(pc_path includedir)" = "$(realpath "$unpacked/usr/include")" ] ||
      fail "kelvor.pc: includedir $(pkg-config --variable=includedir kelvor)"
    # pkg-config needs every module kelvor.pc requires: the development
    # package depends on the package that holds each one's .pc file, and on
    # no -dev package kelvor.pc does not require.
    depends=$(dpkg-deb -f "$dev_deb" Depends)
    owners=""
    for mod in $(pkg-config --print-requires --print-requires-private kelvor | awk '{ print $1 }'); do
      owner=$(dpkg -S "$(pkg-config --variable=pcfiledir "$mod")/$mod.pc" 2>/dev/null | cut -d: -f1) ||
        continue  # not from a package here
      owners="$owners $owner"
      names_package "$depends" "$owner" ||
        fail "kelvor.pc requires $mod, but Depends lacks $owner: $depends"
    done
    for dep in $(sed 's/, /\n/g' <<<"$depends" | awk '$1 ~ /-dev$/ { print $1 }'); do
      tr ' ' '\n' <<<"$owners" | grep -qxF -- "$dep" ||
        fail "$dev_pkg depends on $dep, which kelvor.pc does not need"
    done
    cmake_host "$unpacked/usr" "$unpacked/usr/$deb_libdir/cmake/kelvor" "$WORK/deb_cmake_host"
    ;;

  deb-install)
    # In a disposable root only (CI's fresh machine): the runtime package
    # installed alone serves a program that loads the library by its name;
    # then the development package builds the installed example, the tool
    # package runs; each purges clean, leaving no file and no linker cache
    # entry behind.
    [ "$(id -u)" = 0 ] || fail "installing packages needs root"
    make_debs "$WORK/deb-install"
    installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qx 'install ok installed'; }
    version=$(header_version)
    for p in "$runtime_pkg" "$dev_pkg" "$tool_pkg"; do
      ! installed "$p" ||
        fail "$p is installed already: this root is not fresh"
    done
    apt_install() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >"$WORK/apt.log" 2>&1 ||
      fail "apt-get install $*: $(cat "$WORK/apt.log")"; }
    apt_install "$runtime_deb"
    for p in "$dev_pkg" "$tool_pkg"; do
      ! installed "$p" || fail "$p came with $runtime_pkg"
    done
    ldconfig -p | grep -qF "$lib " || fail "the linker cache does not hold $lib"
    "$CC" ${HOST_FLAGS:-} -o "$WORK/load_by_name" "$SOURCE_DIR/tests/install/load_by_name.c" -ldl
    out=$(run "$WORK/load_by_name" "$lib") || fail "loading $lib failed: $out"
    [ "$out" = "$version 1" ] || fail "the loaded library says '$out', the header $version 1"
    apt_install "$dev_deb"
    read -r -a flags <<<"$(pkg-config --cflags --libs kelvor)"
    "$CC" -std=c99 -Wall -Wextra -Werror "${host_flags[@]}" -o "$WORK/system_host" \
      /usr/share/doc/kelvor/examples/host.c "${flags[@]}"
    check_example_host "$WORK/system_host"
    apt_install "$tool_deb"
    [ "$(kelvor --version)" = "kelvor $version (abi 1)" ] || fail "kelvor --version: $(kelvor --version)"
    for p in "$tool_pkg" "$dev_pkg" "$runtime_pkg"; do
      files=$(dpkg-query -L "$p" | while read -r f; do [ -d "$f" ] || echo "$f"; done)
      [ -n "$files" ] || fail "$p lists no files"
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$p" >"$WORK/apt.log" 2>&1 ||
        fail "apt-get purge $p: $(cat "$WORK/apt.log")"
      ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv '^unknown ok not-installed$\|^$' ||
        fail "$p is not purged: $(dpkg-query -W -f='${Status}' "$p")"
      while read -r f; do [ ! -e "$f" ] || fail "$f is left after purging $p"; done <<<"$files"
    done
    ! ldconfig -p | grep -qF "$lib " || fail "the linker cache still holds $lib after the purge"
    ;;

  *)
    fail "unknown step $step"
    ;;
esac
echo "install test $step: passed"
