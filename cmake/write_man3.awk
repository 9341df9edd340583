# Writes the section 3 reference pages from include/kelvor.h:
#   awk -v out=DIR -v version=1.0.0 -f write_man3.awk man3_pages.txt kelvor.h
# DIR/kelvor.3 is the overview: the header's top comment, one section per
# "---- Title ----" part, then the types and constants as the header
# declares them. Each group of functions ("/* ---- Title ---- */") becomes
# the page that cmake/man3_pages.txt names for it: a synopsis of its
# declarations and each function's comment. Every function gets a page of
# its own name that sources its group's page; DIR/functions lists them,
# one "function page" a line. Text from the header is set as it is laid out
# there (no filling), with roff's escape character and leading control
# characters neutralised.

function roff(s) {
  gsub(/\\/, "\\e", s)
  if (s ~ /^[.']/) s = "\\&" s
  return s
}

# The header's comment text of a line inside a comment: " * text" -> "text".
function comment_text(s) {
  sub(/^ *\/\* ?/, "", s)
  sub(/^ \* ?/, "", s)
  sub(/^ \*$/, "", s)
  sub(/ *\*\/ *$/, "", s)
  return s
}

function title_line(page, name, desc) {
  print ".TH " toupper(page) " 3 \"\" \"kelvor " version "\" \"kelvor library\"" > name
  print ".nh" > name
  print ".ad l" > name
}

function fail(msg) {
  print "write_man3: " msg > "/dev/stderr"
  failed = 1
  exit 1
}

# A group's page: name, synopsis, description, see also.
function write_group(    f, i, n) {
  if (group == "") return
  if (!(group in page_of)) fail("the header group '" group "' has no line in man3_pages.txt")
  f = out "/" page_of[group] ".3"
  title_line(page_of[group], f)
  print ".SH NAME" > f
  print names " \\- " roff(desc_of[group]) > f
  print ".SH SYNOPSIS" > f
  print ".nf" > f
  print ".B #include <kelvor.h>" > f
  print ".sp" > f
  printf "%s", synopsis > f
  print ".fi" > f
  print ".SH DESCRIPTION" > f
  if (intro != "") {
    print ".nf" > f
    printf "%s", intro > f
    print ".fi" > f
  }
  printf "%s", body > f
  print ".SH SEE ALSO" > f
  print ".BR kelvor (3)" > f
  close(f)
  overview_list = overview_list ".TP\n.BR " page_of[group] " (3)\n" roff(desc_of[group]) "\n"
  group = ""
}

# One comment and the declarations that follow it, as a subsection.
function flush_entry() {
  if (entry_names == "") return
  body = body ".SS " entry_names "\n.nf\n" entry_comment ".fi\n"
  entry_names = ""
  entry_comment = ""
}

FNR == NR {
  if ($0 ~ /^#/ || $0 ~ /^ *$/) next
  n = split($0, part, "|")
  if (n != 3) fail("man3_pages.txt: bad line: " $0)
  page_of[part[1]] = part[2]
  desc_of[part[1]] = part[3]
  next
}

# ---- The top comment -----------------------------------------------------
state == "" && /^\/\*/ { state = "top"; next }
state == "top" {
  if ($0 ~ /^ \*\/$/) { state = "types"; next }
  t = comment_text($0)
  if (t ~ /^---- .* -+$/) {
    sub(/^---- /, "", t)
    sub(/ -+$/, "", t)
    top = top ".fi\n.SH \"" toupper(t) "\"\n.nf\n"
    next
  }
  top = top roff(t) "\n"
  next
}

# ---- Types and constants, up to the first group ----------------------------
state == "types" {
  if ($0 ~ /^\/\* ---- .* -+ \*\/$/) { state = "groups" }
  else {
    if ($0 ~ /^#if KELVOR_WITH_SHORT_NAMES_/) { skipping = 1; next }
    if (skipping) { if ($0 ~ /^#endif/) skipping = 0; next }
    if ($0 ~ /^#/ && $0 !~ /^#define KELVOR_(VERSION|ABI)/) next
    if ($0 ~ /^extern "C" \{$/ || $0 ~ /^}$/) next
    if ($0 ~ /^ *$/ && types ~ /\n\n$/) next
    types = types roff($0) "\n"
    next
  }
}

# ---- Groups of functions ---------------------------------------------------
state == "groups" {
  if ($0 ~ /^\/\* ---- .* -+ \*\/$/) {
    flush_entry()
    write_group()
    g = $0
    sub(/^\/\* ---- /, "", g)
    sub(/ -+ \*\/$/, "", g)
    sub(/ \(.*\)$/, "", g)
    group = g
    names = ""; synopsis = ""; intro = ""; body = ""; pending = ""; in_comment = 0
    next
  }
  if ($0 ~ /^#ifdef __cplusplus/) { flush_entry(); write_group(); state = "end"; next }
  if (in_comment || $0 ~ /^\/\*/) {
    if (!in_comment) { flush_entry(); pending = "" }
    in_comment = ($0 !~ /\*\/ *$/)
    pending = pending roff(comment_text($0)) "\n"
    next
  }
  if ($0 ~ /^ *$/) {
    # A comment followed by a blank line speaks of the whole group.
    if (pending != "") { intro = intro pending; pending = "" }
    next
  }
  if ($0 ~ /^KELVOR_API / || decl != "") {
    decl = decl (decl == "" ? "" : "\n") $0
    if ($0 !~ /;[ ]*$/) next
    d = decl
    decl = ""
    sub(/^KELVOR_API /, "", d)
    fn = d
    sub(/\(.*/, "", fn)
    sub(/.*[ *]/, "", fn)
    if (fn !~ /^kelvor_/) fail("cannot read the function name of: " d)
    synopsis = synopsis roff(d) "\n"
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
  f = out "/kelvor.3"
  title_line("kelvor", f)
  print ".SH NAME" > f
  print "kelvor \\- handler registry, settings documents and media-source clients (C interface)" > f
  print ".SH SYNOPSIS" > f
  print ".nf" > f
  print ".B #include <kelvor.h>" > f
  print ".sp" > f
  print "cc host.c $(pkg-config \\-\\-cflags \\-\\-libs kelvor)" > f
  print ".fi" > f
  print ".SH DESCRIPTION" > f
  print ".nf" > f
  printf "%s", top > f
  print ".fi" > f
  print ".SH \"TYPES AND CONSTANTS\"" > f
  print ".nf" > f
  printf "%s", types > f
  print ".fi" > f
  print ".SH FUNCTIONS" > f
  printf "%s", overview_list > f
  print ".SH SEE ALSO" > f
  print ".BR kelvor (1)" > f
  close(f)
}
