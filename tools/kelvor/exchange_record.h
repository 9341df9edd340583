// --record FILE: every request a command made and the answer it received,
// written as a fixture route table that --routes replays, with the
// settings' secrets replaced by placeholders (in every plain, percent-
// encoded or JSON-escaped form, and mixes of them), and the settings document
// with the same placeholders beside it (FILE.settings.json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvor_tool {

// What a request of the second form adds to an exchange: the headers it
// sent (a route's "request_headers"), where it ended ("final_url") and the
// response headers it was given ("response_headers").
struct exchange_extras {
  std::vector<std::pair<std::string, std::string>> request_headers;
  std::string final_url;
  std::vector<std::pair<std::string, std::string>> response_headers;
};

class exchange_recorder {
 public:
  // One exchange: a GET (post_body absent) or a POST with its body; rc 0
  // with a status and a body, or a transport failure with its error text.
  void add(const char *url, const std::optional<std::string> &post_body, int32_t rc, int64_t status,
           const char *body, const char *err, const exchange_extras &extras = {});

  // Writes FILE and FILE.settings.json, merged into a FILE this command
  // wrote before (a later run of the same command); a write that fails ends
  // the command with exit status 8.
  void write(const std::string &path, const std::string &settings) const;

 private:
  struct exchange {
    std::string url;
    std::optional<std::string> post_body;
    int32_t rc = 0;
    int64_t status = 0;
    std::string body;
    std::string err;
    exchange_extras extras;
  };
  std::vector<exchange> log_;
};

}  // namespace kelvor_tool
