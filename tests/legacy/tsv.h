// Reads the tab-separated fixture tables under tests/data: a header line,
// then one row per line, every line split at tabs (empty cells kept).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

struct tsv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

inline std::vector<std::string> split_tabs(const std::string &line) {
  std::vector<std::string> cells;
  std::string::size_type start = 0;
  for (;;) {
    auto tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

inline tsv read_tsv(const std::string &name) {
  tsv t;
  std::ifstream in(std::string(KELVOR_TEST_DATA) + "/" + name);
  std::string line;
  if (std::getline(in, line)) t.header = split_tabs(line);
  while (std::getline(in, line)) t.rows.push_back(split_tabs(line));
  return t;
}

}  // namespace test
