// Choosing the transport of a command: the library's fixture transport
// answered from a routes file (--routes), the real HTTP transport (--http),
// or none (every request then fails in the library's null transport).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <yyjson.h>

#include "exchange_record.h"
#include "http_transport.h"
#include "base/limits.h"
#include "kelvor.h"

namespace CLI {
class App;
}  // namespace CLI

namespace kelvor_tool {

struct transport_options {
  std::string routes;
  bool http = false;
  double connect_timeout_s = 10;
  double timeout_s = 60;
  size_t max_body = kelvor::k_tool_max_body;
  bool verbose = false;
  // --keys-in-urls: offer the library only the first transport form, so the
  // clients put keys in URLs as older hosts have them do.
  bool keys_in_urls = false;
  // With verbose, each answer's first bytes are noted too (conformance).
  bool show_answers = false;
  // --record FILE: every exchange written as a route table there.
  std::string record;
  // Trust: --cacert, --capath; with neither, CURL_CA_BUNDLE, then
  // SSL_CERT_FILE and SSL_CERT_DIR; else the system store.
  std::string cacert;
  std::string capath;
  bool insecure = false;
  std::optional<std::string> proxy;  // absent: libcurl's environment variables
  std::optional<std::string> noproxy;
};
void add_transport_options(CLI::App *cmd, transport_options &opts);

// The transport of one command run. With --verbose every request is noted
// (method, URL, outcome or transport error) and shown by print_log, only
// after scrubbing with the settings.
class transport_session {
 public:
  explicit transport_session(const transport_options &opts);
  ~transport_session();

  // Answers from this routes table with the fixture transport from now on
  // (exit 2 when the table is not JSON or the library refuses it; label,
  // a file name or the option, starts that message). The constructor does
  // this for --routes.
  void use_routes(const std::string &routes_text, const std::string &label = "--routes");

  // The record to hand to the library, or NULL when no transport was chosen.
  const kelvor_io *io() const { return outer_; }
  // The second form beside it (headers, final URL), or NULL: the HTTP
  // transport has one, the fixture has one while its table has header rules.
  const kelvor_http_io *http_io() const { return outer_http_; }
  // The transport to pass to kelvor_conformance after install(): NULL (the
  // installed ones, so the runner offers the second form) when there is a
  // second form, else io().
  const kelvor_io *conformance_io() const { return outer_http_ != nullptr ? nullptr : outer_; }
  // Installs io() with kelvor_set_io and http_io() with kelvor_set_http_io.
  void install() const;

  // Writes the noted requests to standard error, each scrubbed with the
  // settings; a line that cannot be scrubbed is withheld. Opens library call
  // frames: capture the outcome of a call before this.
  void print_log(const std::string &settings);

  // With --record: writes the exchanges so far (see exchange_record.h).
  void write_record(const std::string &settings) const;

  // After a failed command: one line on standard error with what the last
  // HTTP request came to ("kelvor: last request: HTTP 401", "... connection
  // refused", "... certificate problem: ..."), naming its URL, scrubbed, only
  // with --verbose. Nothing when no HTTP request was made. Opens library
  // call frames like print_log.
  void print_outcome(const std::string &settings);

 private:
  static int32_t log_get(void *ctx, const char *url, char **body, int64_t *status, char **err);
  static int32_t log_post(void *ctx, const char *url, uintptr_t a1, uintptr_t a2, char **body,
                          int64_t *status, char **err);
  static void log_free(void *ctx, void *p);
  static int32_t log_request(void *ctx, const kelvor_http_request *req, kelvor_http_response *resp);
  static void log_http_free(void *ctx, void *p);
  int32_t note(const char *method, const char *url, int32_t rc, const int64_t *status,
               char *const *body, char **err, char *own_err);
  void set_inner(const kelvor_io *inner, const kelvor_http_io *inner_http, bool traced);
  // Whether the loaded routes table answers this URL (its exact key or "*").
  bool has_route(const char *url) const;

  std::unique_ptr<http_transport> http_;
  const kelvor_io *inner_ = nullptr;
  const kelvor_io *outer_ = nullptr;
  const kelvor_http_io *inner_http_ = nullptr;
  const kelvor_http_io *outer_http_ = nullptr;
  kelvor_http_io http_logger_{};
  bool verbose_ = false;
  bool keys_in_urls_ = false;
  bool show_answers_ = false;
  bool traced_ = false;  // the inner transport notes its own requests
  std::string record_path_;
  std::unique_ptr<exchange_recorder> recorder_;
  kelvor_io logger_{};
  std::vector<std::string> log_;
  // The routes table as the tool read it, to tell a missing route apart
  // from a route that answers 404.
  std::unique_ptr<yyjson_doc, void (*)(yyjson_doc *)> routes_{nullptr, yyjson_doc_free};
};

}  // namespace kelvor_tool
