// Conformance runs in a child process, so that a handler that crashes or
// hangs cannot take the report with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kelvor.h"

namespace kelvor_tool {

// What the child hands back: the run's failure count (or a negative status
// when the library could not run it) and its report.
struct child_answer {
  int32_t failures = 0;
  std::string report;
};

// Runs body in a child process, with a stand-in record that forwards every
// operation to h unchanged and tells the parent which call is under way.
// body runs the conformance on the record it is given and returns the
// outcome; a tool_failure it throws ends the command in the parent with the
// same status and message.
//
// When the child is ended by a signal, exits without an answer, or runs
// longer than timeout_s seconds (it is then killed), the report is made of
// the check lines completed before the call that did not return, then a
// line "CRASH: handler terminated by signal 11 (Segmentation fault) after
// 7 checks" (or "CRASH: handler exited with status 1 ..." or "CRASH:
// handler still running after 120 s (killed) ...") and a footer; the crash
// counts as one failure.
//
// The completed lines are found by running the checks twice more, in
// children of their own, with every call from the one that did not return
// onwards answered by the stand-in instead of the handler: once declining
// (E_NOTSUPPORTED, no output, no transport call) and once succeeding (a
// small valid answer, after one transport call). Calls before that one run
// the handler as before, so both reports start with the lines the first
// run wrote before it; the first line that tells the two apart is the
// verdict on the call that did not return, and their common lines before it
// are the completed checks. What the handler prints, on standard output
// or error, reaches the tool's standard error from the first run only, line
// by line (so the lines before a crash are kept); the replays print
// nothing, and standard output carries the report alone.
child_answer run_in_child(const kelvor_handler *h, double timeout_s,
                          const std::function<child_answer(const kelvor_handler *)> &body);

}  // namespace kelvor_tool
