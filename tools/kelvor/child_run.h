// Conformance runs in child processes, so that a handler that crashes or
// hangs cannot take the report with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kelvor.h"

namespace kelvor_tool {

// What a run hands back: its failure count (or a negative status when the
// library could not run it) and its report, with what the tool measured:
// when it started, how long it took, the handler's time in the calls of
// each block (identity, validate, list, stream_url, download) and what the
// handler printed (at most 64 KiB of it, unscrubbed).
struct child_answer {
  int32_t failures = 0;
  std::string report;
  std::string timestamp;
  double seconds = 0;
  double block_seconds[5] = {};
  std::string captured;
};

// Time limits of one child: the whole run, and one call of the handler (0:
// none).
struct child_limits {
  double run_s = 120;
  double call_s = 0;
};

// Gives the record to check, in the child; it tells phase what it is about
// to do before each step that runs the handler's code (loading its library,
// calling its entry function). A tool_failure it throws ends the command in
// the parent with the same status and message.
using record_loader =
    std::function<const kelvor_handler *(const std::function<void(const std::string &)> &phase)>;

// Runs the conformance on the record it is given, with only the block op
// (NULL: every block; else "identity", "validate", "list", "stream_url" or
// "download"), and returns the outcome. A tool_failure it throws ends the
// command in the parent with the same status and message.
using child_body = std::function<child_answer(const kelvor_handler *record, const char *op)>;

// Runs body in a child process, on a stand-in record that forwards every
// operation to the loaded record unchanged and tells the parent which call
// is under way. The library is loaded in the child, after its standard
// output is redirected: what the handler prints, from its constructors on,
// reaches the tool's standard error, never the report on standard output.
//
// When the child is ended by a signal, exits without an answer, or runs
// longer than its limits (it is then killed), the report is made of the
// check lines completed before the call that did not return, then a line
// "CRASH: handler terminated by signal 11 (Segmentation fault) in
// list(\"kelvor-conformance-missing-folder\") with cap 262144 after 18
// checks" ("CRASH: handler still running after 120 s (killed) in ...",
// "CRASH: handler call still running after 5 s (killed) in ...", "...
// exited with status 1 ..."); a crash counts as one failure. The blocks
// after the one that crashed then run, each in a fresh child, so that one
// crash hides no other finding (only with later_blocks); the report ends with
// one footer for all. A crash while loading the library or in its entry
// function gives the CRASH line ("in the entry function
// kelvor_handler_entry()") and the footer alone.
//
// The completed lines are found by running the block twice more, in
// children of their own, with every call from the one that did not return
// onwards answered by the stand-in instead of the handler: once declining
// (E_NOTSUPPORTED, no output, no transport call) and once succeeding (a
// small valid answer, after one transport call). Calls before that one run
// the handler as before, so both reports start with the lines the first
// run wrote before it; the first line that tells the two apart is the
// verdict on the call that did not return, and their common lines before it
// are the completed checks. The replays print nothing.
child_answer run_in_child(const record_loader &load, const child_limits &limits, bool later_blocks,
                          const child_body &body);

}  // namespace kelvor_tool
