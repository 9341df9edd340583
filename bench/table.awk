# Turns the benchmark's CSV (aggregates only) and the peak-memory lines into
# the README's Markdown table. Usage:
#   awk -f bench/table.awk bench.csv memory.txt
# A case is a benchmark name "case/kelvor" beside "case/yyjson" (or, for a
# case judged against its floor, "case/floor"); the figure that counts is the
# ratio of their median CPU times.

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
  goal["list_10000_items"] = 1.5
  goal["validate_host_new_id"] = 1.3
  label["normalize_typical"] = "normalize, typical document (20 keys)"
  label["normalize_4096_keys"] = "normalize, 4096 keys"
  label["normalize_8mib"] = "normalize, 8 MiB document (one long value)"
  label["redact_typical"] = "redact, typical document"
  label["merge_typical"] = "merge, typical document (yyjson: merge patch)"
  label["redact_scrub_400k_repeated"] = "redact + scrub, 400,000 members over 4,000 keys"
  label["validate_typical"] = "validate through the settings-only record, ID present"
  label["validate_new_id"] = "validate through the settings-only record, ID generated"
  label["list_10000_items"] = "list, 10,000 items (about 1 MiB)"
  label["validate_host_new_id"] = "validate through a host record answering {}, ID generated ÷ its floor in one loop (normalize + 64 KiB zero-fill + 16-byte getrandom)"
  label["list_40000_jellyfin_items"] = "list, 40,000 Jellyfin items through the client and the fixture transport"
  label["scrub_300_bytes"] = "scrub, 300-byte message"
  label["conformance_jellyfin"] = "conformance run, Jellyfin client"
  label["conformance_alldebrid"] = "conformance run, AllDebrid client"
  label["redact_400k_repeated"] = "redact, 400,000 members over 4,000 keys"
  # The table's row order.
  n_known = split("normalize_typical normalize_4096_keys normalize_8mib redact_typical " \
    "merge_typical redact_scrub_400k_repeated validate_typical validate_new_id validate_host_new_id " \
    "list_10000_items " \
    "scrub_300_bytes conformance_jellyfin conformance_alldebrid", known, " ")
}

FNR == 1 && FILENAME == ARGV[1] { next }

FILENAME == ARGV[1] {
  name = $1
  gsub(/"/, "", name)
  if (name !~ /_median$/) next
  sub(/_median$/, "", name)
  split(name, part, "/")
  if (!(part[1] in seen)) { seen[part[1]] = 1; found[++n_found] = part[1] }
  median[part[1], part[2]] = ns($4, $5)
  next
}

{
  split($0, f, " ")
  if (f[1] == "memory") { mem[++mems] = f[2]; peak[f[2]] = f[3]; input[f[2]] = f[4] }
  if (f[1] == "requests") { requests[f[2]] = f[3]; received[f[2]] = f[4] }
}

END {
  for (i = 1; i <= n_known; i++) if (known[i] in seen) { order[++cases] = known[i]; placed[known[i]] = 1 }
  for (i = 1; i <= n_found; i++) if (!(found[i] in placed)) order[++cases] = found[i]
  print "| Case | kelvor (median) | yyjson baseline (median) | Ratio | Goal |"
  print "|---|---|---|---|---|"
  for (i = 1; i <= cases; i++) {
    c = order[i]
    lib = median[c, "kelvor"]
    base = median[c, "yyjson"]
    floor_text = ""
    if (base == "" && median[c, "floor"] != "") { base = median[c, "floor"]; floor_text = "floor " }
    if (lib == "" || base == "") continue
    ratio = lib / base
    text = (c in label) ? label[c] : c
    g = (c in goal) ? goal[c] : ""
    printf "| %s | %s | %s%s | %.2f | %s |\n", text, show(lib), floor_text, show(base), ratio, verdict(ratio, g)
    if (c == "validate_typical" && median[c, "zero_fill_64k"] != "" && median["normalize_typical", "kelvor"] != "") {
      zero = median[c, "zero_fill_64k"]
      both = median["normalize_typical", "kelvor"] + zero
      printf "| validate ÷ (kelvor normalize + 64 KiB zero-fill) | %s | %s (zero-fill alone: %s) | %.2f | %s |\n",
        show(lib), show(both), show(zero), lib / both, verdict(lib / both, 1.2)
    }
    if (c == "validate_new_id" && median[c, "normalize"] != "" && median[c, "zero_fill_64k"] != "" &&
        median[c, "getrandom_16"] != "") {
      zero = median[c, "zero_fill_64k"]
      rnd = median[c, "getrandom_16"]
      both = median[c, "normalize"] + zero + rnd
      printf "| validate ÷ (kelvor normalize + 64 KiB zero-fill + 16-byte getrandom) | %s | %s (zero-fill: %s, getrandom: %s) | %.2f | %s |\n",
        show(lib), show(both), show(zero), show(rnd), lib / both, verdict(lib / both, 1.2)
    }
  }
  for (i = 1; i <= mems; i++) {
    c = mem[i]
    r = peak[c] / input[c]
    text = (c in label) ? label[c] : c
    if (c in requests) {
      # A listing: its requests and what they received, then the peak heap
      # as a multiple of the answer's size.
      n = requests[c] + 0
      printf "| requests sent, %s | %d | %.1f MiB received | %d × | %s |\n",
        text, n, received[c] / 1048576, n, verdict(n, 1)
      printf "| peak heap, %s | %.1f MiB | answer %.1f MiB | %.2f × answer | %s |\n",
        text, peak[c] / 1048576, input[c] / 1048576, r, verdict(r, 4.0)
      continue
    }
    g = (c == "normalize_8mib") ? 3.0 : ""
    printf "| peak heap, %s | %.1f MiB | input %.1f MiB | %.2f × input | %s |\n",
      text, peak[c] / 1048576, input[c] / 1048576, r, verdict(r, g)
  }
  printf "\nGoals met: %d of %d.\n", met, checked
}
