// The report of a run that did not finish: the completed lines found by
// the replays, the CRASH line, the blocks after the one that crashed, each
// run in a fresh child, and the closing checks of the blocks before it.
#include "child_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <vector>

#include "child_process.h"
#include "output.h"
#include "report_lines.h"

namespace kelvor_tool {
namespace {

constexpr const char *k_blocks[] = {"identity", "validate", "list", "stream_url", "download"};
// The first check id of each block, for its line when it did not run.
constexpr const char *k_block_ids[] = {"C1", "C3", "C5", "C10", "C10"};
// The least time a replay of a block that did not finish is given, when the
// run's own bound leaves less: without the replays the lines completed
// before the call that did not return would be lost.
constexpr double k_replay_floor_s = 10;
constexpr int k_blocks_count = 5;
// The checks from this id on run after the five blocks, for every block.
constexpr int k_first_later_check = 13;

std::string plural(int64_t n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// A check line of the checks that run after every block (C13 on).
bool closing_check(const report_line &l) {
  return is_check_kind(l.kind) && l.id.size() > 1 && l.id[0] == 'C' &&
         std::atoi(l.id.c_str() + 1) >= k_first_later_check;
}

// The time left of the run's bound: each child is given what is left.
struct run_clock {
  std::chrono::steady_clock::time_point deadline;
  child_limits limits;  // as given; run_s bounds the whole run

  explicit run_clock(const child_limits &l)
      : deadline(std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(std::min(l.run_s, 31536000.0)))),
        limits(l) {}
  double left() const {
    return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
  }
  // The limits of the next child: what is left of the run (at least floor).
  child_limits next(double floor = 0) const {
    child_limits l = limits;
    l.run_s = std::max(left(), floor);
    return l;
  }
};

// The report being put together, with what the tool measured.
struct assembly {
  child_answer out;
  int64_t checks = 0;
  std::string cut;  // the text of a cut footer met on the way
  // A line of the checks that run after every block (C13 on) was
  // completed: the crash came after the blocks.
  bool after_blocks = false;

  void measured(const child_answer &a) {
    out.seconds += a.seconds;
    for (int b = 0; b < k_blocks_count; ++b) out.block_seconds[b] += a.block_seconds[b];
    out.captured += a.captured;
  }

  // A line of a run of one block: its check lines; the header only when
  // asked; a footer gives its count through the run's return value.
  void take(const std::string &line, bool header, bool count_failures) {
    report_line l = read_report_line(line);
    if (l.kind == line_kind::cut) cut = l.title;
    if (l.kind == line_kind::header ? !header : !is_check_kind(l.kind)) return;
    if (closing_check(l)) after_blocks = true;
    // A later block's run repeats a skip line the crashed run had written
    // (a block without calls, the closing checks): it is shown once.
    if (!header && l.kind == line_kind::skip && out.report.find(line + "\n") != std::string::npos)
      return;
    out.report += line + "\n";
    if (is_check_kind(l.kind)) ++checks;
    if (count_failures && l.kind == line_kind::check && l.verdict == "FAIL") ++out.failures;
  }
};

// The CRASH line of a run that did not finish, naming the call under way.
std::string crash_line(const attempt &a, const child_limits &limits, int64_t checks) {
  std::string where;
  if (a.in_call)
    where = " in " + a.last_call;
  else if (!a.last_call.empty())
    where = " after " + a.last_call + " returned";
  return crash_report_line(what_happened(a, limits) + where + " after " + plural(checks, "check"));
}

// Adds the lines a crashed run of op completed, found by the two replays
// (their common lines, the failures among them counted from the lines: the
// library returned no count), and its CRASH line.
void add_crashed(assembly &r, const attempt &crashed, const record_loader &load,
                 const run_clock &clock, const child_body &body, const char *op, bool header) {
  const child_limits &limits = clock.limits;
  int64_t from = crashed.in_call ? crashed.last_started : crashed.last_started + 1;
  const double floor = std::min(limits.run_s, k_replay_floor_s);
  attempt declined = run_attempt(load, clock.next(floor), body, op, replay::decline, from);
  attempt succeeded = run_attempt(load, clock.next(floor), body, op, replay::succeed, from);
  if (declined.answered && succeeded.answered) {
    std::vector<std::string> a = report_lines_of(declined.answer.report);
    std::vector<std::string> b = report_lines_of(succeeded.answer.report);
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
      r.take(a[i], header, true);
  }
  r.out.report += crash_line(crashed, limits, r.checks);
  ++r.out.failures;
}

}  // namespace

child_answer run_in_child(const record_loader &load, const child_limits &limits, bool later_blocks,
                          const child_body &body) {
  const run_clock clock(limits);
  attempt first = run_attempt(load, clock.next(), body, nullptr, replay::none, 0);
  if (first.answered) return first.answer;
  if (first.tool_failed) throw tool_failure(first.tool_status, first.tool_message);

  assembly r;
  r.out.timestamp = first.answer.timestamp;
  r.measured(first.answer);
  if (first.last_block < 0) {
    // Loading the library or its entry function: no record, no checks.
    r.out.report = crash_line(first, limits, 0);
    r.out.failures = 1;
  } else {
    add_crashed(r, first, load, clock, body, nullptr, true);
    // The blocks after the one that crashed, each in a child of its own;
    // none when the crash came in the checks after the blocks (a call of
    // an earlier block than one already seen, or a line of those checks).
    bool after_blocks = r.after_blocks || first.last_block < first.max_block;
    for (int block = first.last_block + 1; later_blocks && !after_blocks && block < k_blocks_count;
         ++block) {
      // Past the run's bound the blocks left are not run: each says so.
      if (clock.left() <= 0) {
        r.out.report += not_run_report_line(k_block_ids[block], k_blocks[block], limits.run_s);
        ++r.out.failures;
        continue;
      }
      attempt a = run_attempt(load, clock.next(), body, k_blocks[block], replay::none, 0);
      r.measured(a.answer);
      if (a.tool_failed) throw tool_failure(a.tool_status, a.tool_message);
      if (a.answered) {
        if (a.answer.failures < 0) continue;  // the library refused; printed in the child
        for (const std::string &line : report_lines_of(a.answer.report)) r.take(line, false, false);
        r.out.failures += a.answer.failures;
      } else if (a.last_block >= 0) {
        add_crashed(r, a, load, clock, body, k_blocks[block], false);
      } else {
        r.out.report += crash_line(a, limits, r.checks);
        ++r.out.failures;
        break;
      }
    }
    // The closing checks (C13 on) of the blocks before the one that
    // crashed: they run after every block, so the crash kept them from
    // running. Their lines come from a run of each such block again, as a
    // replay that answers no call itself: the handler answers every call,
    // and what it prints (already printed by the first run) and its
    // exchanges (already recorded) are not passed on again.
    for (int block = 1; later_blocks && !after_blocks && block < first.last_block; ++block) {
      if (clock.left() <= 0) break;  // the closing checks of those blocks are not run
      attempt a = run_attempt(load, clock.next(), body, k_blocks[block], replay::decline,
                              std::numeric_limits<int64_t>::max());
      r.measured(a.answer);
      if (a.tool_failed) throw tool_failure(a.tool_status, a.tool_message);
      if (!a.answered) {
        r.out.report += crash_line(a, limits, r.checks);
        ++r.out.failures;
      } else if (a.answer.failures >= 0) {
        for (const std::string &line : report_lines_of(a.answer.report))
          if (closing_check(read_report_line(line))) r.take(line, false, true);
      }
    }
  }
  r.out.report += footer_report_line(r.out.failures, r.cut);
  return r.out;
}

}  // namespace kelvor_tool
