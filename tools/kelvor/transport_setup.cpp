#include "transport_setup.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "input.h"
#include "numbers.h"
#include "output.h"

namespace kelvor_tool {
namespace {

// Milliseconds for libcurl; a time-out beyond a year is taken as a year.
long to_ms(double seconds) {
  return static_cast<long>(std::ceil(std::min(seconds, 31536000.0) * 1000.0));
}

}  // namespace

void add_transport_options(CLI::App *cmd, transport_options &opts) {
  auto *routes =
      cmd->add_option("--routes", opts.routes,
                      "Answer requests from this fixture routes table (file, - or inline JSON)");
  auto *http =
      cmd->add_flag("--http", opts.http, "Send requests over the network (HTTP and HTTPS)");
  routes->excludes(http);
  cmd->add_option("--connect-timeout", opts.connect_timeout_s,
                  "Seconds allowed to connect (--http)")
      ->default_val(10)
      ->check(decimal_above_zero());
  cmd->add_option("--timeout", opts.timeout_s, "Seconds allowed for a whole request (--http)")
      ->default_val(60)
      ->check(decimal_above_zero());
  cmd->add_option("--max-body", opts.max_body, "Largest response body accepted, in bytes (--http)")
      ->default_val(size_t{64} << 20)
      ->check(unsigned_range(1, SIZE_MAX));
  cmd->add_flag("-v,--verbose", opts.verbose,
                "Show each request's URL and outcome on standard error, secrets masked");
}

transport_session::transport_session(const transport_options &opts) : verbose_(opts.verbose) {
  logger_ = kelvor_io{this, log_get, log_post, log_free};
  if (opts.http) {
    http_options h;
    h.connect_timeout_ms = to_ms(opts.connect_timeout_s);
    h.timeout_ms = to_ms(opts.timeout_s);
    h.max_body = opts.max_body;
    http_ = std::make_unique<http_transport>(h);
    set_inner(http_->io());
  } else if (!opts.routes.empty()) {
    use_routes(read_input(opts.routes, "--routes"), input_label(opts.routes, "--routes"));
  }
}

void transport_session::set_inner(const kelvor_io *inner) {
  inner_ = inner;
  outer_ = verbose_ ? &logger_ : inner_;
}

transport_session::~transport_session() {
  // The library must not keep a record that dies with this session.
  kelvor_set_io(nullptr);
}

void transport_session::use_routes(const std::string &routes_text, const std::string &label) {
  // The library says only that the table is no JSON object; yyjson's own
  // reading says why and where.
  yyjson_read_err err{};
  routes_.reset(yyjson_read_opts(const_cast<char *>(routes_text.data()), routes_text.size(), 0,
                                 nullptr, &err));
  if (routes_ == nullptr)
    usage_failure(label + ": not JSON: " + err.msg + " at byte " + std::to_string(err.pos));
  kelvor_fake_io_reset();
  if (kelvor_fake_io_load(routes_text.c_str()) != KELVOR_OK)
    usage_failure(label + ": " + kelvor_last_error());
  set_inner(kelvor_fake_io());
}

bool transport_session::has_route(const char *url) const {
  if (routes_ == nullptr) return true;
  std::string_view u(url != nullptr ? url : "");
  yyjson_obj_iter it = yyjson_obj_iter_with(yyjson_doc_get_root(routes_.get()));
  while (yyjson_val *key = yyjson_obj_iter_next(&it)) {
    std::string_view k(yyjson_get_str(key), yyjson_get_len(key));
    if (k == u || k == "*") return true;
  }
  return false;
}

void transport_session::install() const { kelvor_set_io(outer_); }

int32_t transport_session::log_get(void *ctx, const char *url, char **body, int64_t *status,
                                   char **err) {
  auto *s = static_cast<transport_session *>(ctx);
  char *own = nullptr;
  int32_t rc = s->inner_->get(s->inner_->ctx, url, body, status, err != nullptr ? err : &own);
  return s->note("GET", url, rc, status, err, own);
}

int32_t transport_session::log_post(void *ctx, const char *url, uintptr_t a1, uintptr_t a2,
                                    char **body, int64_t *status, char **err) {
  auto *s = static_cast<transport_session *>(ctx);
  char *own = nullptr;
  int32_t rc =
      s->inner_->post(s->inner_->ctx, url, a1, a2, body, status, err != nullptr ? err : &own);
  return s->note("POST", url, rc, status, err, own);
}

void transport_session::log_free(void *ctx, void *p) {
  auto *s = static_cast<transport_session *>(ctx);
  if (s->inner_->free != nullptr)
    s->inner_->free(s->inner_->ctx, p);
  else
    std::free(p);
}

int32_t transport_session::note(const char *method, const char *url, int32_t rc,
                                const int64_t *status, char **err, char *own_err) {
  std::string line = std::string(method) + " " + (url != nullptr ? url : "");
  if (rc == 0 && !has_route(url)) {
    line = std::string("no route for ") + (url != nullptr ? url : "") + " (" + method +
           " answered HTTP 404)";
  } else if (rc == 0) {
    line += status != nullptr ? " -> HTTP " + std::to_string(*status) : " -> answered";
  } else {
    const char *why = err != nullptr && *err != nullptr ? *err : own_err;
    line += std::string(" failed: ") + (why != nullptr ? why : "no answer");
  }
  log_.push_back(line);
  if (own_err != nullptr) log_free(this, own_err);
  return rc;
}

void transport_session::print_log(const std::string &settings) {
  for (const std::string &line : log_) {
    if (kelvor_scrub(line.c_str(), settings.c_str()) == KELVOR_OK)
      std::fprintf(stderr, "kelvor: %s\n", kelvor_result());
    else
      std::fprintf(stderr, "kelvor: (request line withheld: the settings do not parse)\n");
  }
  log_.clear();
}

}  // namespace kelvor_tool
