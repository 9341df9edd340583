# Writes the section 3 reference pages from include/kelvor.h:
#   awk -v out=DIR -v version=1.1.0 -f write_man3.awk man3_pages.txt kelvor.h
# DIR/kelvor.3 is the overview: the header's top comment, one section per
# "---- Title ----" part ("Return conventions" as RETURN VALUE), the status
# codes of enum kelvor_status as ERRORS, then the types and constants as the
# header declares them. Each group of functions ("/* ---- Title ---- */")
# becomes the page that cmake/man3_pages.txt names for it: a synopsis of its
# declarations (functions, macros and types), the group's own comment (the
# first comment after the title, followed by a blank line) as the start of
# the description, each declaration's comment, the top parts the page
# includes, and the sections that the group's comment gives under the
# headings "Return value:", "Errors:", "Threads:" and "Example:", each one
# required. DIR/functions lists every function with its page, one
# "function page" a line. Text from the header is set as it is laid out
# there (no filling), with roff's escape character, hyphen-minus signs and
# leading control characters escaped. SEE ALSO names the installed example
# host as @KELVOR_DOCDIR@/examples/host.c: the installation writes its own
# documentation folder there (cmake/place_man3.cmake).

function roff(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  return escape_lines(s)
}

# "\&" before a line that starts with a control character.
function escape_lines(s,    n, i, parts, r) {
  n = split(s, parts, "\n")
  r = ""
  for (i = 1; i <= n; i++) {
    if (parts[i] ~ /^[.']/) parts[i] = "\\&" parts[i]
    r = r parts[i] (i < n ? "\n" : "")
  }
  return r
}

# The header's comment text of a line inside a comment: " * text" -> "text".
function comment_text(s) {
  if (s ~ /^ *\*\/ *$/) return ""
  sub(/^ *\/\* ?/, "", s)
  sub(/^ \* ?/, "", s)
  sub(/^ \*$/, "", s)
  sub(/ *\*\/ *$/, "", s)
  return s
}

function rtrim(s) { sub(/[ \t]+$/, "", s); return s }
function ltrim(s) { sub(/^[ \t]+/, "", s); return s }

function title_line(page, name) {
  print ".TH " toupper(page) " 3 \"\" \"kelvor " version "\" \"kelvor library\"" > name
  print ".nh" > name
  print ".ad l" > name
}

function fail(msg) {
  print "write_man3: " msg > "/dev/stderr"
  failed = 1
  exit 1
}

# A preformatted block of raw text.
function block(text) {
  sub(/\n+$/, "\n", text)
  return ".nf\n" roff(text) ".fi\n"
}

function see_also_line(page, last) {
  return ".BR " roff(page) " (3)" (last ? "" : ",") "\n"
}

# The group's own comment, split by its headings into the description and
# the four sections.
function group_comment(text,    n, i, lines, cur) {
  n = split(text, lines, "\n")
  cur = "desc"
  for (i = 1; i <= n; i++) {
    if (lines[i] == "Return value:") { cur = "RETURN VALUE"; continue }
    if (lines[i] == "Errors:") { cur = "ERRORS"; continue }
    if (lines[i] == "Threads:") { cur = "THREADS"; continue }
    if (lines[i] == "Example:") { cur = "EXAMPLE"; continue }
    if (i == n && lines[i] == "") continue
    sec[cur] = sec[cur] lines[i] "\n"
  }
}

# A group's page.
function write_group(    f, i, n, parts, rel, s, sections) {
  if (group == "") return
  if (!(group in page_of)) fail("the header group '" group "' has no line in man3_pages.txt")
  f = out "/" page_of[group] ".3"
  title_line(page_of[group], f)
  print ".SH NAME" > f
  print roff(names) " \\- " roff(desc_of[group]) > f
  print ".SH SYNOPSIS" > f
  print ".nf" > f
  print ".B #include <kelvor.h>" > f
  print ".sp" > f
  printf "%s", roff(synopsis) > f
  print ".fi" > f
  print ".SH DESCRIPTION" > f
  if (sec["desc"] != "") printf "%s", block(sec["desc"]) > f
  printf "%s", body > f
  n = split(parts_of[group], parts, ";")
  for (i = 1; i <= n; i++) {
    if (!(parts[i] in part_text)) fail(page_of[group] ": no part '" parts[i] "' at the top of the header")
    print ".SH \"" toupper(parts[i]) "\"" > f
    printf "%s", block(part_text[parts[i]]) > f
  }
  split("RETURN VALUE|ERRORS|THREADS|EXAMPLE", sections, "|")
  for (i = 1; i <= 4; i++) {
    s = sections[i]
    if (sec[s] == "") fail("the header group '" group "' has no " s " part in its comment")
    print (s ~ / / ? ".SH \"" s "\"" : ".SH " s) > f
    printf "%s", block(sec[s]) > f
  }
  print ".SH \"SEE ALSO\"" > f
  printf "%s", see_also_line("kelvor", 0) > f
  n = split(see_of[group], rel, ",")
  for (i = 1; i <= n; i++) printf "%s", see_also_line(rel[i], 0) > f
  print ".BR kelvor (1)" > f
  # A path is not broken, and an installation's may be long: set unfilled.
  print ".PP\nThe example host, to copy and build:\n.nf\n.I @KELVOR_DOCDIR@/examples/host.c\n.fi" > f
  close(f)
  overview_list = overview_list ".TP\n.BR " roff(page_of[group]) " (3)\n" roff(desc_of[group]) "\n"
  group = ""
}

# One comment and the declarations that follow it, as a subsection; the
# members of a type or the macros of a block as a list below it.
function flush_entry() {
  if (entry_names == "") return
  body = body ".SS " roff(entry_names) "\n"
  if (entry_comment != "") body = body block(entry_comment)
  body = body entry_items
  entry_names = ""
  entry_comment = ""
  entry_items = ""
}

# A line of a macro block or of a typedef: its code goes to the synopsis,
# its trailing comment (which may run on over the next lines) describes it.
function block_line(line,    i, code, c) {
  if (in_trailing) {
    c = ltrim(line)
    if (c ~ /\*\/ *$/) { sub(/ *\*\/ *$/, "", c); in_trailing = 0 }
    item_desc = item_desc " " c
    if (!in_trailing) end_item()
    return
  }
  code = line
  c = ""
  i = index(line, "/*")
  if (i > 0) {
    code = substr(line, 1, i - 1)
    c = substr(line, i + 2)
    if (c ~ /\*\/ *$/) sub(/ *\*\/ *$/, "", c)
    else in_trailing = 1
  }
  code = rtrim(code)
  synopsis = synopsis code "\n"
  if (code ~ /^#define /) {
    split(code, w, " ")
    entry_names = entry_names (entry_names == "" ? "" : ", ") w[2]
    start_item(code, c)
  } else if (code ~ /^} *[A-Za-z_0-9]+;$/) {
    t = code
    sub(/^} */, "", t)
    sub(/;$/, "", t)
    entry_names = entry_names (entry_names == "" ? "" : ", ") t
    in_block = ""
  } else if (code ~ /;$/) {
    start_item(ltrim(code), c)
  }
  if (!in_trailing) end_item()
}

function start_item(code, c) { item_code = code; item_desc = ltrim(c) }

function end_item(    code) {
  if (item_code == "") return
  code = roff(item_code)
  gsub(/"/, "\\(dq", code)
  entry_items = entry_items ".TP\n.B \"" code "\"\n" roff(ltrim(item_desc)) "\n"
  item_code = ""
  item_desc = ""
}

FNR == NR {
  if ($0 ~ /^#/ || $0 ~ /^ *$/) next
  n = split($0, part, "|")
  if (n != 5) fail("man3_pages.txt: bad line: " $0)
  page_of[part[1]] = part[2]
  desc_of[part[1]] = part[3]
  parts_of[part[1]] = part[4]
  see_of[part[1]] = part[5]
  next
}

# ---- The top comment -----------------------------------------------------
state == "" && /^\/\*/ { state = "top"; title = ""; next }
state == "top" {
  if ($0 ~ /^ \*\/$/) { state = "types"; next }
  t = comment_text($0)
  if (t ~ /^---- .* -+$/) {
    sub(/^---- /, "", t)
    sub(/ -+$/, "", t)
    title = t
    top_order[++top_count] = t
    next
  }
  if (title == "") intro_text = intro_text t "\n"
  else part_text[title] = part_text[title] t "\n"
  next
}

# ---- Types and constants, up to the first group ----------------------------
state == "types" {
  if ($0 ~ /^\/\* ---- .* -+ \*\/$/) { state = "groups" }
  else {
    if ($0 ~ /^enum kelvor_status \{/) in_status = 1
    if (in_status) {
      if ($0 ~ /^ *\/\*/ || in_status_comment) {
        in_status_comment = ($0 !~ /\*\/ *$/)
        c = $0
        sub(/^ *\/\* ?/, "", c)
        sub(/^ *\* ?/, "", c)
        sub(/ *\*\/ *$/, "", c)
        status_comment = status_comment " " c
      } else if ($0 ~ /^  KELVOR_[A-Z_]+ = -?[0-9]+/) {
        split(ltrim($0), w, /[ =,]+/)
        errors_list = errors_list ".TP\n.B " w[1] " (" roff(w[2]) ")\n" roff(ltrim(status_comment)) "\n"
        status_comment = ""
      }
      if ($0 ~ /^#if KELVOR_WITH_SHORT_NAMES_/ || $0 ~ /^};/) in_status = 0
    }
    if ($0 ~ /^#if KELVOR_WITH_SHORT_NAMES_/) { skipping = 1; next }
    if (skipping) { if ($0 ~ /^#endif/) skipping = 0; next }
    if ($0 ~ /^#/ && $0 !~ /^#define KELVOR_(VERSION|ABI)/) next
    if ($0 ~ /^extern "C" \{$/ || $0 ~ /^}$/) next
    if ($0 ~ /^ *$/ && types ~ /\n\n$/) next
    types = types $0 "\n"
    next
  }
}

# ---- Groups of functions ---------------------------------------------------
state == "groups" {
  if (in_block == "define" && $0 !~ /^#define KELVOR_/ && !in_trailing) { in_block = ""; flush_entry() }
  if ($0 ~ /^\/\* ---- .* -+ \*\/$/) {
    flush_entry()
    write_group()
    g = $0
    sub(/^\/\* ---- /, "", g)
    sub(/ -+ \*\/$/, "", g)
    sub(/ \(.*\)$/, "", g)
    group = g
    names = ""; synopsis = ""; body = ""; pending = ""; in_comment = 0
    delete sec
    next
  }
  if ($0 ~ /^#ifdef __cplusplus/) { flush_entry(); write_group(); state = "end"; next }
  if (in_block != "" || $0 ~ /^#define KELVOR_/ || $0 ~ /^typedef /) {
    if (in_block == "") {
      flush_entry()
      entry_comment = pending
      pending = ""
      in_block = ($0 ~ /^typedef /) ? "typedef" : "define"
    }
    block_line($0)
    next
  }
  if (in_comment || $0 ~ /^\/\*/) {
    if (!in_comment) { flush_entry(); pending = "" }
    in_comment = ($0 !~ /\*\/ *$/)
    if ($0 ~ /^\/\*$/) next
    pending = pending comment_text($0) "\n"
    next
  }
  if ($0 ~ /^ *$/) {
    # A comment followed by a blank line speaks of the whole group.
    if (pending != "") { group_comment(pending); pending = "" }
    synopsis = synopsis (synopsis != "" && synopsis !~ /\n\n$/ ? "\n" : "")
    next
  }
  if ($0 ~ /^KELVOR_API / || decl != "") {
    decl = decl (decl == "" ? "" : "\n") $0
    if ($0 !~ /;[ ]*$/) next
    d = decl
    decl = ""
    sub(/^KELVOR_API /, "", d)
    # Continuation lines lose the indentation that aligned them after it.
    gsub(/\n           /, "\n", d)
    fn = d
    sub(/\(.*/, "", fn)
    sub(/.*[ *]/, "", fn)
    if (fn !~ /^kelvor_/) fail("cannot read the function name of: " d)
    synopsis = synopsis d "\n"
    names = names (names == "" ? "" : ", ") fn
    if (pending != "") { flush_entry(); entry_comment = pending; pending = "" }
    entry_names = entry_names (entry_names == "" ? "" : ", ") fn
    print fn " " page_of[group] > (out "/functions")
    next
  }
}

END {
  if (failed) exit 1
  if (state != "end") fail("the header did not read to its end")
  if (errors_list == "") fail("no status codes read from enum kelvor_status")
  f = out "/kelvor.3"
  title_line("kelvor", f)
  print ".SH NAME" > f
  print "kelvor \\- handler registry, settings documents and media-source clients (C interface)" > f
  print ".SH SYNOPSIS" > f
  print ".nf" > f
  print ".B #include <kelvor.h>" > f
  print ".sp" > f
  print "cc host.c $(pkg\\-config \\-\\-cflags \\-\\-libs kelvor)" > f
  print ".fi" > f
  print ".SH DESCRIPTION" > f
  printf "%s", block(intro_text) > f
  for (i = 1; i <= top_count; i++) {
    t = top_order[i]
    h = (t == "Return conventions") ? "RETURN VALUE" : toupper(t)
    print ".SH \"" h "\"" > f
    printf "%s", block(part_text[t]) > f
    if (h == "RETURN VALUE") {
      print ".SH ERRORS" > f
      print "The status codes, with their kelvor_strerror texts:" > f
      printf "%s", errors_list > f
    }
  }
  print ".SH \"TYPES AND CONSTANTS\"" > f
  printf "%s", block(types) > f
  print ".SH FUNCTIONS" > f
  printf "%s", overview_list > f
  print ".SH \"SEE ALSO\"" > f
  print ".BR kelvor (1)" > f
  print ".PP\nThe example host and the handler template, to copy and build:\n.nf" > f
  print ".I @KELVOR_DOCDIR@/examples/host.c\n.I @KELVOR_DOCDIR@/examples/handler/\n.fi" > f
  close(f)
}
