# Turns the benchmark's CSV (aggregates only) and the peak-memory lines into
# the Markdown table of docs/performance.md. Usage:
#   awk -f bench/table.awk bench.csv memory.txt [before.csv before-memory.txt]
# A case is a benchmark name "case/kelvor" beside "case/yyjson" (or, for a
# case judged against its floor, "case/floor"); the figure that counts is the
# ratio of their median CPU times. With the files of a baseline build (the
# same cases timed against another commit's library in the same run), each
# row also gives that build's figure.

function ns(value, unit) {
  if (unit == "ms") return value * 1e6
  if (unit == "us") return value * 1e3
  if (unit == "s") return value * 1e9
  return value
}

function show(t) {
  if (t >= 1e6) return sprintf("%.2f ms", t / 1e6)
  if (t >= 1e3) return sprintf("%.2f µs", t / 1e3)
  return sprintf("%.0f ns", t)
}

function verdict(ratio, goal) {
  if (goal == "") return "—"
  checked++
  if (ratio <= goal) { met++; return sprintf("≤ %.1f: met", goal) }
  return sprintf("≤ %.1f: **not met**", goal)
}

BEGIN {
  FS = ","
  goal["normalize_typical"] = 1.3
  goal["normalize_8mib"] = 0.5
  goal["normalize_4096_keys"] = 1.5
  goal["list_40000_jellyfin_items"] = 1.5
  goal["validate_host_new_id"] = 1.3
  label["normalize_typical"] = "normalize, typical document (20 keys)"
  label["normalize_4096_keys"] = "normalize, 4096 keys"
  label["normalize_8mib"] = "normalize, 8 MiB document (one long value)"
  label["redact_typical"] = "redact, typical document"
  label["merge_typical"] = "merge, typical document (yyjson: merge patch)"
  label["redact_scrub_400k_repeated"] = "redact + scrub, 400,000 members over 4,000 keys"
  label["validate_typical"] = "validate through the settings-only record, ID present"
  label["validate_new_id"] = "validate through the settings-only record, ID generated"
  label["validate_host_new_id"] = "validate through a host record answering {}, ID generated ÷ its floor in one loop (normalize + 64 KiB zero-fill + 16-byte getrandom)"
  label["list_40000_jellyfin_items"] = "list, 40,000 Jellyfin items through the client and the fixture transport"
  label["scrub_300_bytes"] = "scrub, 300-byte message"
  label["conformance_jellyfin"] = "conformance run, Jellyfin client"
  label["conformance_alldebrid"] = "conformance run, AllDebrid client"
  label["redact_400k_repeated"] = "redact, 400,000 members over 4,000 keys"
  # The table's row order.
  n_known = split("normalize_typical normalize_4096_keys normalize_8mib redact_typical " \
    "merge_typical redact_scrub_400k_repeated validate_typical validate_new_id validate_host_new_id " \
    "list_10000_items list_40000_items list_40000_jellyfin_items " \
    "scrub_300_bytes conformance_jellyfin conformance_alldebrid", known, " ")
}

# Groups digits by three: 149796 as 149,796.
function grouped(n,   s) {
  s = n ""
  while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]([,]|$)/, ",&", s)
  return s
}

# A list case of a host record: list_<n>_items or list_<n>_escaped_items.
function list_label(c,   part, text) {
  split(c, part, "_")
  text = "list, " grouped(part[2]) " items"
  if (part[3] == "escaped") text = text " with escaped paths"
  if (c in output_bytes) text = text sprintf(" (%.2f MiB)", output_bytes[c] / 1048576)
  return text
}

FNR == 1 && (FILENAME == ARGV[1] || FILENAME == ARGV[3]) { next }

FILENAME == ARGV[1] || FILENAME == ARGV[3] {
  name = $1
  gsub(/"/, "", name)
  if (name !~ /_median$/) next
  sub(/_median$/, "", name)
  split(name, part, "/")
  if (FILENAME == ARGV[3]) { before[part[1], part[2]] = ns($4, $5); has_before = 1; next }
  if (!(part[1] in seen)) { seen[part[1]] = 1; found[++n_found] = part[1] }
  median[part[1], part[2]] = ns($4, $5)
  if (part[2] == "yyjson" && $6 != "") output_bytes[part[1]] = $6 * ns($4, $5) / 1e9
  next
}

{
  split($0, f, " ")
  if (FILENAME == ARGV[4]) {
    if (f[1] == "memory") { before_peak[f[2]] = f[3] }
    if (f[1] == "buffer") { before_buffer[f[2]] = f[3] }
    if (f[1] == "requests") { before_requests[f[2]] = f[3] }
    next
  }
  if (f[1] == "memory") { mem[++mems] = f[2]; peak[f[2]] = f[3]; input[f[2]] = f[4] }
  if (f[1] == "buffer") { buffer[f[2]] = f[3] }
  if (f[1] == "requests") { requests[f[2]] = f[3]; received[f[2]] = f[4] }
}

# The column of the baseline build, when there is one.
function before_cell(text) { return has_before ? " " text " |" : "" }

END {
  for (i = 1; i <= n_known; i++) if (known[i] in seen) { order[++cases] = known[i]; placed[known[i]] = 1 }
  # The other list cases by their number of items, the rest as found.
  n_lists = 0
  for (i = 1; i <= n_found; i++) {
    c = found[i]
    if (c in placed || c !~ /^list_[0-9]+_(escaped_)?items$/) continue
    split(c, part, "_")
    key = part[2] * 2 + (part[3] == "escaped" ? 1 : 0)
    for (j = ++n_lists; j > 1 && list_key[j - 1] > key; j--) {
      lists[j] = lists[j - 1]; list_key[j] = list_key[j - 1]
    }
    lists[j] = c; list_key[j] = key
  }
  for (i = 1; i <= n_lists; i++) { order[++cases] = lists[i]; placed[lists[i]] = 1 }
  for (i = 1; i <= n_found; i++) if (!(found[i] in placed)) order[++cases] = found[i]
  print "| Case | kelvor (median) | yyjson baseline (median) | Ratio |" before_cell("Ratio before") " Goal |"
  print "|---|---|---|---|" (has_before ? "---|" : "") "---|"
  for (i = 1; i <= cases; i++) {
    c = order[i]
    lib = median[c, "kelvor"]
    base = median[c, "yyjson"]
    floor_text = ""
    side = "yyjson"
    if (base == "" && median[c, "floor"] != "") { base = median[c, "floor"]; floor_text = "floor "; side = "floor" }
    if (lib == "" || base == "") continue
    ratio = lib / base
    then = "—"
    if (before[c, "kelvor"] != "" && before[c, side] != "")
      then = sprintf("%.2f", before[c, "kelvor"] / before[c, side])
    text = (c in label) ? label[c] : c
    g = (c in goal) ? goal[c] : ""
    if (c ~ /^list_[0-9]+_(escaped_)?items$/) { text = list_label(c); g = 1.2 }
    printf "| %s | %s | %s%s | %.2f |%s %s |\n", text, show(lib), floor_text, show(base), ratio,
      before_cell(then), verdict(ratio, g)
    if (c == "validate_typical" && median[c, "zero_fill_64k"] != "" && median["normalize_typical", "kelvor"] != "") {
      zero = median[c, "zero_fill_64k"]
      both = median["normalize_typical", "kelvor"] + zero
      then = "—"
      if (before[c, "kelvor"] != "" && before[c, "zero_fill_64k"] != "" && before["normalize_typical", "kelvor"] != "")
        then = sprintf("%.2f", before[c, "kelvor"] / (before["normalize_typical", "kelvor"] + before[c, "zero_fill_64k"]))
      printf "| validate ÷ (kelvor normalize + 64 KiB zero-fill) | %s | %s (zero-fill alone: %s) | %.2f |%s %s |\n",
        show(lib), show(both), show(zero), lib / both, before_cell(then), verdict(lib / both, 1.2)
    }
    if (c == "validate_new_id" && median[c, "normalize"] != "" && median[c, "zero_fill_64k"] != "" &&
        median[c, "getrandom_16"] != "") {
      zero = median[c, "zero_fill_64k"]
      rnd = median[c, "getrandom_16"]
      both = median[c, "normalize"] + zero + rnd
      then = "—"
      if (before[c, "kelvor"] != "" && before[c, "normalize"] != "")
        then = sprintf("%.2f", before[c, "kelvor"] / (before[c, "normalize"] + before[c, "zero_fill_64k"] + before[c, "getrandom_16"]))
      printf "| validate ÷ (kelvor normalize + 64 KiB zero-fill + 16-byte getrandom) | %s | %s (zero-fill: %s, getrandom: %s) | %.2f |%s %s |\n",
        show(lib), show(both), show(zero), show(rnd), lib / both, before_cell(then), verdict(lib / both, 1.2)
    }
  }
  for (i = 1; i <= mems; i++) {
    c = mem[i]
    r = peak[c] / input[c]
    text = (c in label) ? label[c] : c
    if (c ~ /^list_[0-9]+_items$/) text = list_label(c)
    if (c in requests) {
      # A listing through a client: its requests and what they received,
      # then the peak heap beyond the buffer that fitted the answer, as a
      # multiple of the body received.
      n = requests[c] + 0
      then = (c in before_requests) ? before_requests[c] " ×" : "—"
      printf "| requests sent, %s | %d | %.1f MiB received | %d × |%s %s |\n",
        text, n, received[c] / 1048576, n, before_cell(then), verdict(n, 1)
      r = (peak[c] - buffer[c]) / received[c]
      then = (c in before_peak) ? sprintf("buffer + %.2f × body", (before_peak[c] - buffer[c]) / received[c]) : "—"
      printf "| peak heap, %s | %.1f MiB | %.1f MiB buffer + body %.1f MiB | buffer + %.2f × body |%s %s |\n",
        text, peak[c] / 1048576, buffer[c] / 1048576, received[c] / 1048576, r, before_cell(then), verdict(r, 1.5)
      continue
    }
    if (c in buffer) {
      # A listing of a host record: the peak heap with the zero-filled
      # buffer that fitted the answer counted as one answer.
      r = (peak[c] - buffer[c] + input[c]) / input[c]
      then = (c in before_peak) ? sprintf("%.2f × answer", (before_peak[c] - buffer[c] + input[c]) / input[c]) : "—"
      printf "| peak heap, %s, its %.0f MiB buffer counted as one answer | %.1f MiB | answer %.1f MiB | %.2f × answer |%s %s |\n",
        text, buffer[c] / 1048576, peak[c] / 1048576, input[c] / 1048576, r, before_cell(then), verdict(r, 3.0)
      continue
    }
    g = (c == "normalize_8mib") ? 3.0 : ""
    then = (c in before_peak) ? sprintf("%.2f × input", before_peak[c] / input[c]) : "—"
    printf "| peak heap, %s | %.1f MiB | input %.1f MiB | %.2f × input |%s %s |\n",
      text, peak[c] / 1048576, input[c] / 1048576, r, before_cell(then), verdict(r, g)
  }
  printf "\nGoals met: %d of %d.\n", met, checked
}
