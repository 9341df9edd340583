// The transport options of a command (--routes, --http and libcurl's
// settings) and the session that installs the chosen transport.
#include "transport_setup.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>
#include <utility>

#include "byte_size.h"
#include "input.h"
#include "numbers.h"
#include "output.h"

namespace kelvor_tool {

// How much of an answer -v shows.
constexpr size_t k_answer_bytes = 120;
// An answer's line in the log holds the body as it came (at most this
// much of it): it is masked whole and only then cut and escaped, so that
// neither the cut nor the escaping hides a secret's form from the mask.
constexpr std::string_view k_answer_prefix = "  answer: ";
// This is 1,048,576 bytes. note() hands it to strnlen, so a longer body is read and stored only up
// to that point.
constexpr size_t k_answer_kept = 1 << 20;

namespace {

// Milliseconds for libcurl; a time-out beyond a year is taken as a year.
long to_ms(double seconds) {
  // The cap comes before the multiplication, so the product never exceeds 31,536,000,000. Rounding
  // up keeps a tiny positive time from becoming 0, which libcurl does not take as a short limit:
  // 0.0004 s gives 0.4 and then 1 ms.
  return static_cast<long>(std::ceil(std::min(seconds, 31536000.0) * 1000.0));
}

// The environment's CA settings, read as the curl tool reads them, apply
// only when no --cacert or --capath was given.
void trust_from_environment(http_options &h) {
  // One given option switches off all three variables, so --cacert is never combined with a
  // directory from SSL_CERT_DIR.
  if (!h.cacert.empty() || !h.capath.empty()) return;
  // An unset variable and an empty one both come out as the empty string, so an empty
  // CURL_CA_BUNDLE does not end the search below.
  auto env = [](const char *name) {
    const char *v = std::getenv(name);
    return std::string(v != nullptr ? v : "");
  };
  h.cacert = env("CURL_CA_BUNDLE");
  if (!h.cacert.empty()) return;
  // These two are taken together, so a file and a directory can both be in force. Either may still
  // be empty.
  h.cacert = env("SSL_CERT_FILE");
  h.capath = env("SSL_CERT_DIR");
}

}  // namespace

// Binds the options to the fields of opts. CLI11 writes through these references, and the two
// callbacks below capture opts by reference, so opts must outlive the parse of cmd.
void add_transport_options(CLI::App *cmd, transport_options &opts) {
  auto *routes =
      cmd->add_option("--routes", opts.routes,
                      "Answer requests from this fixture routes table (file, - or inline JSON)");
  auto *http =
      cmd->add_flag("--http", opts.http, "Send requests over the network (HTTP and HTTPS)");
  // The session's constructor tests http first. Without this exclusion, a command line with both
  // options would silently ignore the routes.
  routes->excludes(http);
  cmd->add_option("--connect-timeout", opts.connect_timeout_s,
                  "Seconds allowed to connect (--http)")
      ->default_val(10)
      ->check(decimal_above_zero());
  cmd->add_option("--timeout", opts.timeout_s, "Seconds allowed for a whole request (--http)")
      ->default_val(60)
      ->check(decimal_above_zero());
  // A transform rather than a check, because the text itself is rewritten before it is converted
  // to size_t: 2K is stored as 2048.
  cmd->add_option("--max-body", opts.max_body,
                  "Largest response body accepted, in bytes; K, M or G multiply by 1024, "
                  "1024^2, 1024^3 (--http)")
      ->default_val(kelvor::k_tool_max_body)
      ->transform(byte_size_option());
  // The existence check covers only a path given on the command line. Paths taken from the
  // environment are read later, in trust_from_environment, and do not pass through it.
  cmd->add_option("--cacert", opts.cacert,
                  "Trust the CA certificates in this PEM file in place of the system store "
                  "(--http; default: $CURL_CA_BUNDLE, then $SSL_CERT_FILE)")
      ->check(CLI::ExistingFile);
  cmd->add_option("--capath", opts.capath,
                  "Trust the CA certificates in this directory, as OpenSSL hashes them (--http; "
                  "default: $SSL_CERT_DIR)")
      ->check(CLI::ExistingDirectory);
  cmd->add_flag("-k,--insecure", opts.insecure,
                "Do not verify server certificates at all (--http; says so at every run)");
  // The callback runs only when the option is given, so opts.proxy stays nullopt otherwise. That
  // is how the session tells "not given" from a given value; --noproxy works the same way.
  cmd->add_option_function<std::string>(
      "--proxy", [&opts](const std::string &v) { opts.proxy = v; },
      "Send requests through this proxy, [scheme://]host[:port] (--http; default, as libcurl "
      "reads them: $http_proxy for http, $HTTPS_PROXY or $https_proxy for https, $ALL_PROXY "
      "or $all_proxy for both)");
  cmd->add_option_function<std::string>(
      "--noproxy", [&opts](const std::string &v) { opts.noproxy = v; },
      "Comma-separated hosts reached without the proxy, * for all (--http; default: "
      "$NO_PROXY or $no_proxy)");
  cmd->add_flag("--keys-in-urls", opts.keys_in_urls,
                "Offer the library a transport without request headers, as hosts built for "
                "version 1.0 do: API keys then travel in request URLs (for a server that reads "
                "keys from no header)");
  cmd->add_flag("-v,--verbose", opts.verbose,
                "Show each request's URL and outcome on standard error, secrets masked");
  cmd->add_option("--record", opts.record,
                  "Write every request and its answer to FILE as a routes table that --routes "
                  "replays, the settings' secrets replaced by placeholders, and the settings "
                  "with the same placeholders to FILE.settings.json");
}

// Sets up the logging records, then the recorder, then the transport. With neither --http nor
// --routes, set_inner is not called and io() and http_io() stay NULL.
transport_session::transport_session(const transport_options &opts)
    : verbose_(opts.verbose),
      keys_in_urls_(opts.keys_in_urls),
      show_answers_(opts.show_answers),
      record_path_(opts.record) {
  // Both logging records carry this session's address as their context, and the static callbacks
  // cast it back, so the session must stay where it was built for as long as the library holds
  // them.
  logger_ = kelvor_io{this, log_get, log_post, log_free};
  http_logger_ = kelvor_http_io{sizeof(kelvor_http_io), this, log_request, log_http_free};
  // Must exist before set_inner runs, since set_inner looks at recorder_ to decide whether calls
  // go through the logger.
  if (!record_path_.empty()) recorder_ = std::make_unique<exchange_recorder>();
  if (opts.http) {
    http_options h;
    h.connect_timeout_ms = to_ms(opts.connect_timeout_s);
    h.timeout_ms = to_ms(opts.timeout_s);
    h.max_body = opts.max_body;
    h.cacert = opts.cacert;
    h.capath = opts.capath;
    h.insecure = opts.insecure;
    h.proxy = opts.proxy;
    h.noproxy = opts.noproxy;
    // Runs after cacert and capath are copied, because it leaves the environment alone when either
    // is set.
    trust_from_environment(h);
    if (h.insecure)
      std::fprintf(stderr,
                   "kelvor: warning: --insecure: server certificates are not verified; the API "
                   "key may reach an impostor\n");
    http_ = std::make_unique<http_transport>(h);
    // The transport notes every hop itself, redirects included.
    if (verbose_) http_->trace_to(&log_);
    set_inner(http_->io(), http_->http_io(), true);
  } else if (!opts.routes.empty()) {
    use_routes(read_input(opts.routes, "--routes", input_kind::routes),
               input_label(opts.routes, "--routes"));
  }
}

// Decides what the library sees (outer) in front of the transport that does the work (inner).
// Under --http -v without --record, logs is false and the library gets the HTTP transport's own
// record; under --routes -v it is true and the logger stands between. --record always puts the
// logger there.
void transport_session::set_inner(const kelvor_io *inner, const kelvor_http_io *inner_http,
                                  bool traced) {
  inner_ = inner;
  inner_http_ = keys_in_urls_ ? nullptr : inner_http;
  traced_ = traced;
  const bool logs = (verbose_ && !traced) || recorder_;
  // The fixture's own record carries its second form to the library; only
  // the logger's record hides it.
  outer_ = logs || (keys_in_urls_ && inner_http != nullptr) ? &logger_ : inner_;
  // A missing second form stays NULL even when logging is on; a logger offered in its place would
  // have no inner transport to call.
  outer_http_ = inner_http_ == nullptr ? nullptr : logs ? &http_logger_ : inner_http_;
}

transport_session::~transport_session() {
  // The library must not keep a record that dies with this session.
  kelvor_set_io(nullptr);
  // Both forms are withdrawn in the destructor's body, before the members are destroyed, so the
  // transport and the logging records still exist when the library lets go of them.
  kelvor_set_http_io(nullptr);
}

// Checks the table, loads it into the fixture, and only then switches the session over.
// usage_failure ends the program, so the steps after a failed check do not run.
void transport_session::use_routes(const std::string &routes_text, const std::string &label) {
  // The library says only that the table is no JSON object; yyjson's own
  // reading says why and where.
  yyjson_read_err err{};
  // The flags are 0, so yyjson does not parse in place and leaves the text unchanged despite the
  // const_cast. The document is kept because has_route searches it later.
  routes_.reset(yyjson_read_opts(const_cast<char *>(routes_text.data()), routes_text.size(), 0,
                                 nullptr, &err));
  if (routes_ == nullptr)
    usage_failure(label + ": not JSON: " + err.msg + " at byte " + std::to_string(err.pos));
  kelvor_fake_io_reset();
  if (kelvor_fake_io_load(routes_text.c_str()) != KELVOR_OK)
    usage_failure(label + ": " + kelvor_last_error());
  // From here note() writes the request lines, as the false passed below says, so the HTTP
  // transport is detached from log_.
  if (http_) http_->trace_to(nullptr);
  // The second form is asked for after the load, because the fixture has one only while its table
  // has header rules.
  set_inner(kelvor_fake_io(), kelvor_fake_http_io(), false);
}

// Without a table the answer is true, so note() does not report a missing route for a request sent
// over the network.
bool transport_session::has_route(const char *url) const {
  if (routes_ == nullptr) return true;
  std::string_view u(url != nullptr ? url : "");
  yyjson_val *root = yyjson_doc_get_root(routes_.get());
  return yyjson_obj_getn(root, u.data(), u.size()) != nullptr ||
         yyjson_obj_get(root, "*") != nullptr;
}

// Sets both forms even when one is NULL, which clears a form installed earlier. use_routes changes
// only the session's own pointers, so new ones reach the library with the next install().
void transport_session::install() const {
  kelvor_set_io(outer_);
  kelvor_set_http_io(outer_http_);
}

int32_t transport_session::log_get(void *ctx, const char *url, char **body, int64_t *status,
                                   char **err) {
  auto *s = static_cast<transport_session *>(ctx);
  char *own = nullptr;
  // When the caller wants no error text, own receives it instead, so that the recorder and the log
  // can still state the reason.
  int32_t rc = s->inner_->get(s->inner_->ctx, url, body, status, err != nullptr ? err : &own);
  // Recording comes before note(), which frees own. The nullopt marks a request without a body,
  // that is, a GET.
  if (s->recorder_)
    s->recorder_->add(url, std::nullopt, rc, status != nullptr ? *status : 0,
                      body != nullptr ? *body : nullptr, err != nullptr ? *err : own);
  return s->note("GET", url, rc, status, body, err, own);
}

int32_t transport_session::log_post(void *ctx, const char *url, uintptr_t a1, uintptr_t a2,
                                    char **body, int64_t *status, char **err) {
  auto *s = static_cast<transport_session *>(ctx);
  char *own = nullptr;
  int32_t rc =
      s->inner_->post(s->inner_->ctx, url, a1, a2, body, status, err != nullptr ? err : &own);
  if (s->recorder_) {
    // The request body: arg1 the text (NULL for none), arg2 its length.
    const auto *p = reinterpret_cast<const char *>(a1);
    // A POST without a body is recorded as an empty string, not nullopt, which keeps it distinct
    // from a GET. The length a2 counts only when there is a text.
    s->recorder_->add(url, p != nullptr ? std::string(p, a2) : std::string(), rc,
                      status != nullptr ? *status : 0, body != nullptr ? *body : nullptr,
                      err != nullptr ? *err : own);
  }
  return s->note("POST", url, rc, status, body, err, own);
}

namespace {

// Gives a text back to the transport of either form that handed it out.
template <class transport>
void give_back(const transport *io, void *p) {
  // A transport without a free function is taken to have handed out malloc memory.
  if (io->free != nullptr)
    io->free(io->ctx, p);
  else
    std::free(p);
}

}  // namespace

// The context passed in is the session, so it is exchanged here for the inner transport's record,
// whose free gets its own context.
void transport_session::log_free(void *ctx, void *p) {
  give_back(static_cast<transport_session *>(ctx)->inner_, p);
}

int32_t transport_session::log_request(void *ctx, const kelvor_http_request *req,
                                       kelvor_http_response *resp) {
  auto *s = static_cast<transport_session *>(ctx);
  const int32_t rc = s->inner_http_->request(s->inner_http_->ctx, req, resp);
  // The comparison is exact: a NULL method, or anything other than "POST", is recorded and logged
  // as a GET.
  const bool post = req->method != nullptr && std::strcmp(req->method, "POST") == 0;
  // Headers as sent; a form's Content-Type says nothing a replay needs.
  std::vector<std::pair<std::string, std::string>> sent;
  for (size_t i = 0; req->headers != nullptr && i < req->header_count; ++i) {
    const kelvor_http_header &h = req->headers[i];
    if (h.name != nullptr && h.value != nullptr && strcasecmp(h.name, "Content-Type") != 0)
      sent.emplace_back(h.name, h.value);
  }
  if (s->recorder_) {
    exchange_extras x;
    x.request_headers = sent;
    if (rc == 0 && resp->final_url != nullptr) x.final_url = resp->final_url;
    // want and values run in parallel, so values[i] answers want[i]. A NULL value is skipped, and
    // after a failed request none are read.
    for (size_t i = 0;
         rc == 0 && req->want != nullptr && resp->values != nullptr && i < req->want_count; ++i)
      if (req->want[i] != nullptr && resp->values[i] != nullptr)
        x.response_headers.emplace_back(req->want[i], resp->values[i]);
    s->recorder_->add(req->url,
                      post ? std::optional<std::string>(
                                 std::string(req->body != nullptr ? req->body : "", req->body_len))
                           : std::nullopt,
                      rc, resp->status, resp->body, resp->err, x);
  }
  // The size before note() shows afterwards whether it logged anything; it adds nothing without
  // --verbose or when the transport traces itself.
  const size_t before = s->log_.size();
  const int32_t out =
      s->note(post ? "POST" : "GET", req->url, rc, &resp->status, &resp->body, &resp->err, nullptr);
  // The headers follow the request's line, masked with it by print_log.
  auto at = static_cast<std::ptrdiff_t>(before) + 1;
  // With 3 lines before, note() puts the request at index 3 and perhaps its answer at 4. The
  // headers go in from index 4 on, in the order sent, and push the answer behind them.
  if (s->log_.size() > before)
    for (const auto &[name, value] : sent)
      s->log_.insert(s->log_.begin() + at++, "  header " + name + ": " + value);
  return out;
}

void transport_session::log_http_free(void *ctx, void *p) {
  give_back(static_cast<transport_session *>(ctx)->inner_http_, p);
}

// Logs one finished request and returns rc unchanged, so callers can end with it. It takes over
// own_err and frees it on both ways out.
int32_t transport_session::note(const char *method, const char *url, int32_t rc,
                                const int64_t *status, char *const *body, char **err,
                                char *own_err) {
  // With --http and --record the logger still runs for the recorder's sake, but the transport
  // traces its own requests, so a line here would be a duplicate.
  if (!verbose_ || traced_) {
    if (own_err != nullptr) log_free(this, own_err);
    return rc;
  }
  std::string line = std::string(method) + " " + (url != nullptr ? url : "");
  // The fixture's 404 for an unknown URL looks like a route that answers 404; only the table tells
  // them apart.
  if (rc == 0 && !has_route(url)) {
    line = std::string("no route for ") + (url != nullptr ? url : "") + " (" + method +
           " answered HTTP 404)";
  } else if (rc == 0) {
    line += status != nullptr ? " -> HTTP " + std::to_string(*status) : " -> answered";
  } else {
    const char *why = err != nullptr && *err != nullptr ? *err : own_err;
    line += std::string(" failed: ") + (why != nullptr ? why : "no answer");
  }
  // The line is stored unmasked, keys in the URL included. Masking waits for print_log, which has
  // the settings, so log_ must not be printed any other way.
  log_.push_back(line);
  if (show_answers_ && rc == 0 && body != nullptr && *body != nullptr)
    log_.push_back(std::string(k_answer_prefix) +
                   std::string(*body, strnlen(*body, k_answer_kept)));
  // Freed only now, because the failure text above may have been read from it.
  if (own_err != nullptr) log_free(this, own_err);
  return rc;
}

void transport_session::print_log(const std::string &settings) {
  for (const std::string &line : log_) {
    // No value means the line could not be masked, and then a fixed notice is printed in its
    // place.
    std::optional<std::string> shown = scrubbed_wide(line, settings);
    if (shown && shown->rfind(k_answer_prefix, 0) == 0)
      *shown = std::string(k_answer_prefix) +
               first_bytes(std::string_view(*shown).substr(k_answer_prefix.size()), k_answer_bytes);
    if (shown)
      std::fprintf(stderr, "kelvor: %s\n", shown->c_str());
    else
      std::fprintf(stderr, "kelvor: (request line withheld: the settings do not parse)\n");
  }
  // Emptied so that a second call shows only the requests made since.
  log_.clear();
}

void transport_session::write_record(const std::string &settings) const {
  if (recorder_) recorder_->write(record_path_, settings);
}

void transport_session::print_outcome(const std::string &settings) {
  // Prints nothing under --record either, or when the last request was never made.
  if (!http_ || recorder_ || !http_->last().made) return;
  const request_outcome &o = http_->last();
  std::string what = o.answered ? "HTTP " + std::to_string(o.status) : o.reason;
  std::string line = "last request: " + what;
  if (verbose_) {
    std::optional<std::string> url = scrubbed_wide(o.url, settings);
    // If the URL cannot be masked it is left out, but the status or reason is still shown.
    line = "last request to " + (url ? *url : std::string("(URL withheld)")) + ": " + what;
  }
  std::fprintf(stderr, "kelvor: %s\n", line.c_str());
}

}  // namespace kelvor_tool
