#!/usr/bin/env bash
# The handler template as its author meets it, following docs/handlers.md
# "Write a handler": the project installed into a staging prefix, the
# template copied out of the source tree and built there against that prefix
# alone (also with each defect switched on, each in a build folder of its
# own), and the installed kelvor tool run in the copy on the built
# libraries, in every report format.
# Usage: handler_template.sh BUILD_DIR SOURCE_DIR
# A cross build sets EMULATOR (the command that runs a target program,
# before its path; may be empty) and TOOLCHAIN (its CMake toolchain file).
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$build/handler-template
rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null
kelvor=$stage/bin/kelvor
copy=$work/my-handler
# The template as the package installs it.
installed=$stage/share/doc/kelvor/examples/handler
[ -f "$installed/handler.c" ] && [ -f "$installed/CMakeLists.txt" ] ||
  { echo "FAILED: the template is not installed under $installed" >&2; exit 1; }
cp -r "$installed" "$copy"
read -r -a emulator <<<"${EMULATOR:-}"
# Runs the installed tool (through the emulator in a cross build).
run_kelvor() { "${emulator[@]}" "$kelvor" "$@"; }
# An ASan build of the tool would catch the crash variant's SIGSEGV itself.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0"

failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

# Builds the copy with TEMPLATE_DEFECT=$1 ("" for none) in build or
# build-$1; prints the library's path relative to the copy.
build_template() {
  local dir=build${1:+-$1}
  (cd "$copy" && cmake -S . -B "$dir" -DCMAKE_PREFIX_PATH="$stage" \
    ${TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"} -DTEMPLATE_DEFECT="$1" &&
    cmake --build "$dir") >"$work/$dir.log" 2>&1 || { cat "$work/$dir.log" >&2; exit 1; }
  echo "$dir/libkelvor_handler_template.so"
}

# Runs the installed tool in the copy on a library with the copy's
# fixtures, as the commands of docs/handlers.md do; sets out and status.
check() {
  local lib=$1
  shift
  status=0
  out=$(cd "$copy" && run_kelvor conformance --handler-lib "$lib" \
    --settings settings.json --routes routes.json --entry entry.json "$@" \
    2>"$work/stderr") || status=$?
}

expect_status() { [ "$status" -eq "$1" ] || fail "$2: exit $status, expected $1 ($(cat "$work/stderr"))"; }
expect_line() { grep -qxF -- "$1" <<<"$out" || fail "$2: no line '$1' in:"$'\n'"$out"; }
# The failing lines, each without its detail.
fail_lines() { grep -E '^(FAIL C|CRASH)' <<<"$out" | sed -E 's/^(FAIL C[0-9]+ +[^:]*): .*/\1/' || true; }
# Every format read by the reader a CI runs: TAP by prove and node's
# tap-parser, JUnit by xmllint against the junit-10 schema, JSON by jq;
# each must give the verdict the exit status gives.
readers_agree() {
  local lib=$1 what=$2 want=$3
  shift 3
  check "$lib" --format tap "$@"
  local proved=0
  prove --exec cat <(printf '%s\n' "$out") >"$work/prove.log" 2>&1 || proved=$?
  [ "$proved" -eq "$want" ] || fail "$what: prove exit $proved, expected $want: $(cat "$work/prove.log")"
  grep -q "Parse errors" "$work/prove.log" && fail "$what: prove: $(cat "$work/prove.log")"
  # node's tap-parser too, where node and it are installed (tap_counts.js
  # exits 77 without tap-parser; a cross run may have no node).
  if command -v node >/dev/null 2>&1; then
    printf '%s\n' "$out" >"$work/report.tap"
    local parsed rc=0
    parsed=$(NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} node "$src/tests/tool/tap_counts.js" \
      "$work/report.tap" 2>&1) || rc=$?
    if [ "$rc" -ne 77 ]; then
      [ "$rc" -eq 0 ] || fail "$what: tap-parser: $parsed"
      [[ "$parsed" == "ok=$((1 - want)) "* ]] || fail "$what: tap-parser: $parsed"
      [[ "$parsed" == *" todo=0 "* ]] || fail "$what: tap-parser: $parsed"
    fi
  fi
  check "$lib" --format junit "$@"
  xmllint --noout --schema "$src/tests/junit-10.xsd" - <<<"$out" 2>"$work/xmllint.log" ||
    fail "$what: junit not valid: $(cat "$work/xmllint.log")"
  check "$lib" --format json "$@"
  jq -e --argjson bad "$want" '(.failures > 0) == ($bad == 1) and .result == (if $bad == 1 then "FAIL" else "PASS" end)' \
    <<<"$out" >/dev/null || fail "$what: json: $out"
}

# ---- The template passes, in every format -----------------------------------
clean=$(build_template "")
check "$clean"
expect_status 0 "template"
expect_line "PASS: 0 failures" "template"
expect_line "kelvor conformance v1: ASPNET caps=0x23" "template"
checks=$(grep -cE '^(PASS|FAIL|SKIP) ' <<<"$out")

check "$clean" --format json
expect_status 0 "json"
jq -e --argjson n "$checks" \
  '.runtime_type == "ASPNET" and .caps == 35 and .failures == 0 and (.checks | length) == $n
   and .checks[0] == {"id":"C1","outcome":"PASS","title":"runtime_type non-empty","detail":null}
   and .checks[1].detail == "ASPNET"' <<<"$out" >/dev/null || fail "json: $out"

check "$clean" --format junit
expect_status 0 "junit"
xmllint --noout - <<<"$out" || fail "junit: not well-formed"
[ "$(xmllint --xpath 'string(/testsuites/testsuite/@name)' - <<<"$out")" = ASPNET ] ||
  fail "junit: suite name"
[ "$(xmllint --xpath 'count(//testcase)' - <<<"$out")" = "$checks" ] || fail "junit: test cases"
[ "$(xmllint --xpath 'count(//skipped)' - <<<"$out")" = 2 ] || fail "junit: skipped"
[ "$(xmllint --xpath 'count(//failure)' - <<<"$out")" = 0 ] || fail "junit: failures"

check "$clean" --format tap
expect_status 0 "tap"
[ "$(head -n 1 <<<"$out")" = "TAP version 13" ] || fail "tap: version line"
[ "$(sed -n 2p <<<"$out")" = "1..$checks" ] || fail "tap: plan"
[ "$(grep -cE '^(not )?ok [0-9]+ - ' <<<"$out")" = "$checks" ] || fail "tap: test points"
[ "$(grep -c '^not ok' <<<"$out" || true)" = 0 ] || fail "tap: not ok lines"
[ "$(grep -c ' # SKIP$' <<<"$out")" = 2 ] || fail "tap: skips"

readers_agree "$clean" template 0

# The pkg-config build line of docs/handlers.md gives a library that passes too
# (a cross build has no pkg-config setup for its target: left out there).
if [ -z "${TOOLCHAIN:-}" ] && command -v pkg-config >/dev/null 2>&1; then
  pc_dir=$(dirname "$(find "$stage" -name kelvor.pc | head -n 1)")
  (cd "$copy" && cc -shared -fPIC -fvisibility=hidden -o libpc_handler.so handler.c \
    $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs kelvor)) >"$work/pc.log" 2>&1 ||
    fail "pkg-config build: $(cat "$work/pc.log")"
  check ./libpc_handler.so
  expect_status 0 "pkg-config build"
fi

# ---- Defects switched on at compile time --------------------------------------
check "$(build_template overrun)"
expect_status 1 "overrun"
[ "$(fail_lines)" = "FAIL C9   list with cap=8 => E_BUFFER
FAIL C9   list with cap=8 does not write past cap
FAIL C13  validate with cap=answer length => E_BUFFER or an answer that fits
FAIL C13  validate with cap=answer length does not write past cap
FAIL C13  list with cap=answer length => E_BUFFER or an answer that fits
FAIL C13  list with cap=answer length does not write past cap
FAIL C13  stream_url with cap=answer length => E_BUFFER or an answer that fits
FAIL C13  stream_url with cap=answer length does not write past cap" ] || fail "overrun: $(fail_lines)"
expect_line "FAIL: 8 failures" "overrun"

leak=$(build_template leak)
check "$leak"
expect_status 1 "leak"
[ "$(fail_lines)" = "FAIL C11  error output under connection refused carries no secret
FAIL C11  error output under HTTP 503 carries no secret
FAIL C11  error output under HTTP 401 carries no secret" ] || fail "leak: $(fail_lines)"
grep -q 3f9c2a7e51d84b6f <<<"$out" && fail "leak: the report shows the token"
check "$leak" --format junit
xmllint --noout - <<<"$out" || fail "leak junit: not well-formed"
[ "$(xmllint --xpath 'string(/testsuites/@failures)' - <<<"$out")" = 3 ] || fail "leak junit: failures"
check "$leak" --format tap
[ "$(grep -c '^not ok' <<<"$out")" = 3 ] || fail "leak tap: not ok lines"

crash=$(build_template crash)
check "$crash"
expect_status 1 "crash"
# list of the missing folder crashes: every check before it is reported,
# the crash line names the call, and the stream_url block still runs.
expect_line "PASS C9   list never writes past cap" "crash"
missing='list("kelvor-conformance-missing-folder") with cap 262144'
expect_line "CRASH: handler terminated by signal 11 (Segmentation fault) in $missing after 18 checks" "crash"
expect_line "PASS C10  stream_url OK with the fixture transport" "crash"
expect_line "FAIL: 1 failure" "crash"
[ "$(sed -n '/^CRASH/q;p' <<<"$out" | grep -cE '^(PASS|FAIL|SKIP) ')" = 18 ] || fail "crash: completed lines"
check "$crash" --format json
jq -e '.failures == 1 and ([.checks[] | select(.id == "CRASH")] | length) == 1
  and ([.checks[] | select(.outcome == "FAIL")] | length) == 1' <<<"$out" >/dev/null ||
  fail "crash json: $out"
check "$crash" --format junit
[ "$(xmllint --xpath 'count(//testcase/error)' - <<<"$out")" = 1 ] || fail "crash junit: no error"
readers_agree "$crash" crash 1

hang=$(build_template hang)
check "$hang" --run-timeout 1
expect_status 1 "hang"
expect_line "CRASH: handler still running after 1 s (killed) in $missing after 18 checks" "hang"
check "$hang" --call-timeout 1
expect_status 1 "hang"
expect_line "CRASH: handler call still running after 1 s (killed) in $missing after 18 checks" "hang"
expect_line "PASS C10  stream_url OK with the fixture transport" "hang"

# ---- Libraries the tool cannot use: exit 2 with the reason ------------------------
check "$work/no-such-library.so"
expect_status 2 "missing file"
grep -qF -- "kelvor: --handler-lib: cannot load $work/no-such-library.so: " "$work/stderr" ||
  fail "missing file: $(cat "$work/stderr")"
check "$clean" --symbol no_such_entry
expect_status 2 "missing symbol"
grep -qF -- "has no entry function 'no_such_entry'" "$work/stderr" ||
  fail "missing symbol: $(cat "$work/stderr")"

# ---- Escaping: details with quotes, markup characters and bytes of no text ------
status=0
out=$(run_kelvor conformance --handler alldebrid --format junit \
  --routes '{"*":{"code":401,"body":"{\"status\":\"error\",\"error\":{\"code\":\"AUTH_BAD_APIKEY\",\"message\":\"<b>bad & \"wrong\"</b>\u0001\"}}"}}') || status=$?
expect_status 1 "escaping"
xmllint --noout - <<<"$out" || fail "escaping: junit not well-formed: $out"
status=0
json=$(run_kelvor conformance --handler alldebrid --format json --routes '{"*":{"code":401}}') ||
  status=$?
jq -e '.failures > 0 and ([.checks[] | select(.outcome == "FAIL")] | length) == .failures' \
  <<<"$json" >/dev/null || fail "escaping: json: $json"

exit "$failed"
