// inventory: the library's table of legacy runtime types, as an aligned
// table or as its JSON dump.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "kelvor.h"
#include "output.h"

namespace kelvor_tool {
namespace {

// Prints the library's inventory either as its own JSON dump or as a text table with a header row.
// These names serve as both the header cells and the lookup keys for kelvor_inventory_field, so
// changing their order moves header and data together. run_inventory collects the rows, for the
// whole inventory or one runtime type, and table lays them out.
constexpr const char *k_fields[] = {"runtime_type", "status", "repo", "row", "legacy_class",
                                    "legacy_caps",  "ios",    "uwp",  "note"};
constexpr size_t k_field_count = sizeof k_fields / sizeof k_fields[0];

struct inventory_options {
  std::string runtime_type;
  bool json = false;
  output_options output;
};

// Columns padded to their widest cell and parted by two blanks; the last
// column is not padded.
std::string table(const std::vector<std::vector<std::string>> &rows) {
  // Widths count bytes, and every row must hold k_field_count cells because the loops index by
  // column without checking.
  std::vector<size_t> width(k_field_count, 0);
  for (const auto &row : rows)
    for (size_t c = 0; c < k_field_count; ++c) width[c] = std::max(width[c], row[c].size());
  std::string out;
  for (const auto &row : rows) {
    std::string line;
    for (size_t c = 0; c < k_field_count; ++c) {
      line += row[c];
      // In a column 12 bytes wide, an 8-byte cell is followed by 12 - 8 + 2 = 6 blanks.
      if (c + 1 < k_field_count) line.append(width[c] - row[c].size() + 2, ' ');
    }
    // Empty last cells would leave the padding of earlier columns at the line's end. A line of
    // blanks only is emptied, as npos + 1 wraps to 0.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + '\n';
  }
  // Drops the final newline; the header row guarantees that out is not empty here.
  out.pop_back();
  return out;
}

int run_inventory(const inventory_options &o) {
  if (o.json) {
    if (!o.runtime_type.empty())
      usage_failure("--json dumps the whole table: give no RUNTIME_TYPE");
    int32_t rc = kelvor_inventory_json();
    call_outcome outcome = capture_outcome();
    if (rc != KELVOR_OK) return report_failure(outcome, "inventory");
    return print_answer(outcome.result, o.output, true, nullptr);
  }

  std::vector<std::vector<std::string>> rows;
  rows.emplace_back(std::begin(k_fields), std::end(k_fields));
  int32_t first = 0;
  // The range is inclusive, so an empty inventory gives last = -1 and only the header is printed.
  int32_t last = kelvor_inventory_count() - 1;
  if (!o.runtime_type.empty()) {
    // One match narrows the range to a single index; a negative index means not found.
    first = last = kelvor_inventory_find(o.runtime_type.c_str());
    if (first < 0) {
      std::fprintf(stderr,
                   "kelvor: '%s' is not in the inventory (runtime types are case-sensitive)\n",
                   o.runtime_type.c_str());
      return k_exit_not_found;
    }
  }
  for (int32_t i = first; i <= last; ++i) {
    std::vector<std::string> row;
    for (const char *field : k_fields) row.emplace_back(kelvor_inventory_field(i, field));
    rows.push_back(std::move(row));
  }
  return print_answer(table(rows), o.output, false, nullptr);
}

}  // namespace

void add_inventory_command(CLI::App &root, command_list &out) {
  auto o = std::make_shared<inventory_options>();
  CLI::App *cmd =
      root.add_subcommand("inventory", "The legacy runtime types: status, library, class, caps");
  cmd->add_option("RUNTIME_TYPE", o->runtime_type,
                  "Show only this runtime type (exact, case-sensitive)");
  cmd->add_flag("--json", o->json, "Print the library's JSON dump of the whole table");
  add_output_options(cmd, o->output, true, false);
  // Runs without run_guarded, as no handlers are registered here.
  out.push_back({cmd, [o] { return run_inventory(*o); }});
}

}  // namespace kelvor_tool
