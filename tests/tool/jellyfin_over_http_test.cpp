// kelvor validate, list and stream-url end to end over a socket: the tool's
// HTTP transport against a loopback server that answers like a Jellyfin
// server, and every failure the server or the network can cause.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "loopback_server.h"
#include "run_tool.h"

namespace {

using tool_test::http_reply;
using tool_test::http_request;
using tool_test::loopback_server;
using tool_test::reply;
using tool_test::run_tool;
using tool_test::tool_run;

// A key with characters that travel percent-encoded in the query.
const std::string k_key = "s3cr3t+key/1";
// The "+" becomes %2B and the "/" becomes %2F. Tests that look for a leaked key have to search for
// this spelling as well as the plain one.
const std::string k_key_encoded = "s3cr3t%2Bkey%2F1";

// The cases below fill this by position, for example {0, 4000} for a delay and {0, 0, 4096} for
// padding, so moving a field would silently change what they test.
struct behaviour {
  int status = 0;             // answer every request with this status
  int delay_ms = 0;           // before every answer
  size_t padding = 0;         // extra bytes in the root listing
  const char *raw = nullptr;  // send these bytes in place of every answer
};

// The server takes the token in the Authorization header, as every current
// server does, or as the older ApiKey query parameter.
const std::string k_token_header = "Authorization: MediaBrowser Token=\"" + k_key + "\"";

// The whole target has to match, so a missing or additional parameter is not accepted. In the
// query form the key is joined with "?" or "&": "/UserViews" becomes "/UserViews?ApiKey=..." while
// "/Items?ParentId=f1&Fields=MediaSources" gets "&ApiKey=...".
bool authorized(const http_request &r, const std::string &path) {
  return (r.target == path && r.headers.find(k_token_header) != std::string::npos) ||
         r.target ==
             path + (path.find('?') == std::string::npos ? "?" : "&") + "ApiKey=" + k_key_encoded;
}

// The first matching branch decides: raw bytes win over a fixed status, and both win over the
// routes. With a default behaviour the routes alone answer.
http_reply jellyfin(const http_request &r, const behaviour &b) {
  http_reply out;
  if (b.raw != nullptr) {
    out.raw = b.raw;
  } else if (b.status != 0) {
    out = reply(b.status, "Refused", "");
  } else if (r.target == "/System/Info/Public") {
    // Comes before the key checks, so this route answers a request that carries no key.
    out = reply(
        200, "OK",
        "{\"LocalAddress\":\"http://127.0.0.1\",\"ServerName\":\"den\",\"Version\":\"10.9.11\","
        "\"ProductName\":\"Jellyfin Server\",\"Id\":\"f3c1b9a07e4d4c2b8a6f5e3d2c1b0a99\"}");
  } else if (authorized(r, "/UserViews")) {
    // The padding sits in a field of its own within valid JSON, so an oversized listing differs
    // from a good one in length alone.
    out = reply(
        200, "OK",
        "{\"Items\":[{\"Name\":\"Movies\",\"Id\":\"f1\",\"IsFolder\":true,\"Type\":"
        "\"CollectionFolder\"},"
        "{\"Name\":\"Big Buck Bunny\",\"Id\":\"m1\",\"IsFolder\":false,\"ProductionYear\":2008}],"
        "\"Padding\":\"" +
            std::string(b.padding, 'p') + "\",\"TotalRecordCount\":2,\"StartIndex\":0}");
  } else if (authorized(r, "/Items?ParentId=f1&Fields=MediaSources")) {
    out = reply(200, "OK",
                "{\"Items\":[{\"Name\":\"Sintel\",\"Id\":\"m2\",\"IsFolder\":false,"
                "\"MediaSources\":[{\"Size\":1234}]}],"
                "\"TotalRecordCount\":1,\"StartIndex\":0}");
  } else if (r.target.find("ApiKey=" + k_key_encoded) == std::string::npos &&
             r.headers.find(k_token_header) == std::string::npos) {
    out = reply(401, "Unauthorized", "");  // no key, or a wrong one, on any request
  } else {
    // Reached with the right key and an unknown target, so a wrongly built path shows up as 404
    // and not as a refused key.
    out = reply(404, "Not Found", "");
  }
  // Set after the branches because each of them may replace the whole reply; set earlier, the
  // delay would be lost.
  out.delay_ms = b.delay_ms;
  return out;
}

// Settings as they look once validated, with FullUrl in place of a separate address and port. The
// values are pasted in without JSON escaping, so neither may contain a quote or a backslash.
std::string saved_settings(const std::string &base, const std::string &key) {
  return "{\"RuntimeType\":\"JELLYFIN\",\"APIKey\":\"" + key + "\",\"FullUrl\":\"" + base + "\"}";
}

// Searches both output streams for both spellings, since a key printed as part of a URL would
// appear percent-encoded and slip past a search for the plain text.
void expect_no_key(const tool_run &r) {
  for (const std::string *s : {&r.out, &r.err}) {
    EXPECT_EQ(s->find(k_key), std::string::npos) << *s;
    EXPECT_EQ(s->find(k_key_encoded), std::string::npos) << *s;
  }
}

TEST(JellyfinOverHttp, ValidateListAndStreamUrl) {
  loopback_server server([](const http_request &r) { return jellyfin(r, {}); });
  std::string port = std::to_string(server.port());
  std::string base = server.base_url();

  // The seed makes the ID repeatable, which lets the whole output line be compared below.
  tool_run v =
      run_tool({"validate", "--http", "--id-seed", "0", "--settings",
                "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"127.0.0.1\",\"ServerPort\":\"" +
                    port + "\",\"APIKey\":\"" + k_key + "\"}"});
  EXPECT_EQ(v.status, 0) << v.err;
  // The given fields come back in their order, with FullUrl and ID added at the end. FullUrl is
  // put together from the address and the port.
  EXPECT_EQ(v.out, "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"127.0.0.1\",\"ServerPort\":\"" +
                       port + "\",\"APIKey\":\"" + k_key + "\",\"FullUrl\":\"" + base +
                       "\",\"ID\":\"afcd1d7b-39a8-40e2-b465-b9a16a9e786e\"}\n");
  EXPECT_EQ(v.err, "");

  tool_run root = run_tool({"list", "--http", "--settings", saved_settings(base, k_key)});
  EXPECT_EQ(root.status, 0) << root.err;
  // A size of -1 stands for an entry whose size the server did not report. The year appears just
  // for the entry that has a ProductionYear, and the kind for the one that has a Type.
  EXPECT_EQ(root.out,
            "[{\"name\":\"Movies\",\"path\":\"/"
            "f1\",\"folder\":true,\"size\":-1,\"title\":\"Movies\",\"id\":\"f1\",\"kind\":"
            "\"library\"},"
            "{\"name\":\"Big Buck "
            "Bunny\",\"path\":\"/m1\",\"folder\":false,\"size\":-1,\"title\":\"Big Buck "
            "Bunny\",\"year\":2008,\"id\":\"m1\"}]\n");

  tool_run folder =
      run_tool({"list", "--http", "--folder", "f1", "--settings", saved_settings(base, k_key)});
  EXPECT_EQ(folder.status, 0) << folder.err;
  // The size is taken from the entry's MediaSources, which this request asks for with
  // Fields=MediaSources.
  EXPECT_EQ(folder.out,
            "[{\"name\":\"Sintel\",\"path\":\"/"
            "m2\",\"folder\":false,\"size\":1234,\"title\":\"Sintel\",\"id\":"
            "\"m2\"}]\n");

  // Taken before stream-url runs, so the comparison afterwards shows whether that command
  // contacted the server.
  size_t requests = server.requests().size();
  tool_run stream = run_tool({"stream-url", "--http", "--settings", saved_settings(base, k_key),
                              "--entry", "{\"id\":\"m1\",\"name\":\"Big Buck Bunny\"}"});
  EXPECT_EQ(stream.status, 0) << stream.err;
  // Here the key belongs in the output, because whoever opens the stream has to send this header;
  // that is why expect_no_key is not applied to this run. The quotes around the token are escaped
  // as JSON requires.
  EXPECT_EQ(stream.out,
            "{\"url\":\"" + base +
                "/Videos/m1/stream?static=true\",\"headers\":{\"Authorization\":\"MediaBrowser "
                "Token=\\\"" +
                k_key + "\\\"\"}}\n");
  EXPECT_EQ(server.requests().size(), requests) << "stream-url sends no request";

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The key travels in the header of the list requests alone, in no URL.
  EXPECT_EQ(seen[0].target, "/System/Info/Public");
  // The public route needs no key, so validate must not send one, even though its settings contain
  // it.
  EXPECT_EQ(seen[0].headers.find("Authorization"), std::string::npos) << seen[0].headers;
  EXPECT_EQ(seen[1].target, "/UserViews");
  EXPECT_EQ(seen[2].target, "/Items?ParentId=f1&Fields=MediaSources");
  for (size_t i = 1; i < 3; ++i)
    EXPECT_NE(seen[i].headers.find(k_token_header), std::string::npos) << seen[i].headers;
}

// One row is a way to fail together with the exact stderr it must produce. The rows are filled by
// position, so the order of the fields matters.
struct failure_case {
  const char *name;
  behaviour server;
  bool closed_port;
  bool wrong_key;
  std::vector<std::string> extra_args;
  const char *stderr_line;
};

TEST(JellyfinOverHttp, FailuresBecomeStatusCodes) {
  // The first stderr line gives the tool's own verdict and the second the cause seen by the
  // transport. Five different network causes share E_NETWORK with a plain 503 and differ in that
  // second line alone.
  const failure_case cases[] = {
      {"closed port",
       {},
       true,
       false,
       {},
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: connection refused\n"},
      {"HTTP 401",
       {401},
       false,
       false,
       {},
       "kelvor: JELLYFIN.list: auth: Items request failed (E_AUTH)\n"
       "kelvor: last request: HTTP 401\n"},
      {"wrong key",
       {},
       false,
       true,
       {},
       "kelvor: JELLYFIN.list: auth: Items request failed (E_AUTH)\n"
       "kelvor: last request: HTTP 401\n"},
      {"HTTP 503",
       {503},
       false,
       false,
       {},
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: HTTP 503\n"},
      {"slower than the time-out",
       {0, 4000},
       false,
       false,
       {"--timeout", "1"},
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: timed out\n"},
      {"closes mid-body",
       {0, 0, 0, "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n{\"Items\":["},
       false,
       false,
       {},
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: the connection closed before the whole answer arrived\n"},
      {"answers garbage, not HTTP",
       {0, 0, 0, "SSH-2.0-OpenSSH_9.2\r\n"},
       false,
       false,
       {},
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: the answer is not HTTP\n"},
      {"body over the cap",
       {0, 0, 4096},
       false,
       false,
       {"--max-body", "2048"},
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: response body larger than 2048 bytes\n"},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda takes its own copy, so the server's answers do not depend on the table row or on
    // this variable.
    behaviour b = c.server;
    loopback_server server([b](const http_request &r) { return jellyfin(r, b); });
    // In the closed-port row the server still runs, but the tool is pointed at a port where
    // nothing listens.
    std::string base = c.closed_port
                           ? "http://127.0.0.1:" + std::to_string(tool_test::closed_port())
                           : server.base_url();
    std::vector<std::string> args = {"list", "--http", "--settings",
                                     saved_settings(base, c.wrong_key ? "wrong-key" : k_key)};
    // Options such as --timeout or --max-body go after the common arguments, so a row without any
    // runs with the tool's defaults.
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    tool_run r = run_tool(args);
    // Refused credentials exit 3, network failures 5 (worth retrying).
    EXPECT_EQ(r.status, std::string(c.stderr_line).find("(E_AUTH)") != std::string::npos ? 3 : 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.stderr_line);
    // The slow row waits 4 s with a limit of 1 s, so finishing under 3 s shows that the tool
    // stopped waiting by itself.
    EXPECT_LT(r.seconds, 3.0) << "a failure arrives within the time-out";
    expect_no_key(r);
  }
}

// A server reached with a dashboard API key, answering as the server's
// source does: the user views need a user (404 for a key without one), the
// media folders are the libraries, a library lists by its ParentId, an
// unknown ParentId is refused with 400.
http_reply api_key_server(const http_request &r) {
  const std::string key = "ApiKey=" + k_key_encoded;
  // Checked before the routes, so a request without the key gets 401 whatever it asks for. The key
  // is looked for in the target alone; a header does not count.
  if (r.target.find(key) == std::string::npos) return reply(401, "Unauthorized", "");
  if (r.target == "/UserViews?" + key) return reply(404, "Not Found", "");
  if (r.target == "/Library/MediaFolders?" + key)
    return reply(200, "OK",
                 "{\"Items\":[{\"Name\":\"Movies\",\"Id\":\"f1\",\"IsFolder\":true,\"Type\":"
                 "\"CollectionFolder\",\"CollectionType\":\"movies\",\"ImageTags\":{}}],"
                 "\"TotalRecordCount\":1,\"StartIndex\":0}");
  // Must stay ahead of the prefix test below, which this target matches too; the other way round
  // the known folder would also be refused with 400.
  if (r.target == "/Items?ParentId=f1&Fields=MediaSources&" + key)
    return reply(200, "OK",
                 "{\"Items\":[{\"Name\":\"Sintel\",\"Id\":\"m1\",\"IsFolder\":false,\"Type\":"
                 "\"Movie\",\"MediaType\":\"Video\",\"RunTimeTicks\":8880000000,"
                 "\"ProductionYear\":2010,\"ImageTags\":{\"Primary\":\"2e4a\"},"
                 "\"MediaSources\":[{\"Protocol\":\"File\",\"Size\":4817263841}]}],"
                 "\"TotalRecordCount\":1,\"StartIndex\":0}");
  if (r.target.rfind("/Items?ParentId=", 0) == 0)
    return reply(400, "Bad Request", "Invalid parent id");
  return reply(404, "Not Found", "");
}

TEST(JellyfinOverHttp, DashboardApiKeyListsTheLibraries) {
  loopback_server server(api_key_server);
  const std::string base = server.base_url();
  // The first form: this stand-in reads the key from the query alone.
  tool_run root =
      run_tool({"list", "--http", "--keys-in-urls", "--settings", saved_settings(base, k_key)});
  EXPECT_EQ(root.status, 0) << root.err;
  // The listing succeeds although /UserViews answered 404: the tool then asks for the media
  // folders, and the first 404 leaves no trace in the result.
  EXPECT_EQ(root.out,
            "[{\"name\":\"Movies\",\"path\":\"/f1\",\"folder\":true,\"size\":-1,\"title\":"
            "\"Movies\",\"id\":\"f1\",\"kind\":\"library\"}]\n");

  // The folder is given as the path from the listing, "/f1". The slash is dropped before the
  // request, which asks for ParentId=f1.
  tool_run folder = run_tool(
      {"list", "--http", "--keys-in-urls", "-f", "/f1", "--settings", saved_settings(base, k_key)});
  EXPECT_EQ(folder.status, 0) << folder.err;
  // Built from the item's id and its Primary image tag. It carries no key even with
  // --keys-in-urls, so expect_no_key can be applied to this output.
  const std::string image = base + "/Items/m1/Images/Primary?tag=2e4a";
  // The duration is in seconds and RunTimeTicks in units of 100 ns: 8880000000 / 10000000 = 888.
  // The size, 4817263841, is beyond 32 bits and has to come through whole.
  EXPECT_EQ(folder.out,
            "[{\"name\":\"Sintel\",\"path\":\"/m1\",\"folder\":false,\"size\":4817263841,"
            "\"title\":\"Sintel\",\"year\":2010,\"id\":\"m1\",\"duration\":888,\"kind\":"
            "\"movie\",\"image\":\"" +
                image + "\"}]\n");
  expect_no_key(folder);

  tool_run missing = run_tool({"list", "--http", "--keys-in-urls", "-f", "gone", "--settings",
                               saved_settings(base, k_key)});
  // For a folder listing a 400 is reported as "not found", with exit code 4, and not as a network
  // failure worth retrying. The second line still shows the real status.
  EXPECT_EQ(missing.status, 4);
  EXPECT_EQ(missing.err,
            "kelvor: JELLYFIN.list: not found: no such folder (E_NOTFOUND)\n"
            "kelvor: last request: HTTP 400\n");

  std::vector<std::string> targets;
  for (const http_request &r : server.requests()) targets.push_back(r.target);
  // Three runs, four requests: the root listing needs two because of the fallback, while a folder
  // is asked for directly without trying the user views first.
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "/UserViews?ApiKey=" + k_key_encoded,
                         "/Library/MediaFolders?ApiKey=" + k_key_encoded,
                         "/Items?ParentId=f1&Fields=MediaSources&ApiKey=" + k_key_encoded,
                         "/Items?ParentId=gone&Fields=MediaSources&ApiKey=" + k_key_encoded}));
}

TEST(JellyfinOverHttp, VerboseShowsRequestsWithTheKeyMasked) {
  loopback_server server([](const http_request &r) { return jellyfin(r, {}); });
  // The header the key travels in is shown after its request, masked.
  tool_run ok =
      run_tool({"list", "--http", "-v", "--settings", saved_settings(server.base_url(), k_key)});
  EXPECT_EQ(ok.status, 0);
  // The masked header gets a line of its own below the request. Comparing the whole of stderr also
  // shows that nothing else is printed on success.
  EXPECT_EQ(ok.err, "kelvor: GET " + server.base_url() +
                        "/UserViews -> HTTP 200\nkelvor:   header Authorization: MediaBrowser "
                        "Token=\"***\"\n");
  // Wraps stderr in a run with empty output, so that just the verbose text is searched for the
  // key.
  expect_no_key(tool_run{0, "", ok.err, 0});
  // Through the first form the key is in the URL, masked there.
  tool_run query = run_tool({"list", "--http", "--keys-in-urls", "-v", "--settings",
                             saved_settings(server.base_url(), k_key)});
  EXPECT_EQ(query.status, 0);
  // No header line follows in this form, since the key went into the URL and not into a header.
  EXPECT_EQ(query.err, "kelvor: GET " + server.base_url() + "/UserViews?ApiKey=*** -> HTTP 200\n");
  expect_no_key(tool_run{0, "", query.err, 0});

  std::string closed = "http://127.0.0.1:" + std::to_string(tool_test::closed_port());
  tool_run failed =
      run_tool({"list", "--http", "--verbose", "--settings", saved_settings(closed, k_key)});
  EXPECT_EQ(failed.status, 5);
  std::string first = "kelvor: GET " + closed + "/UserViews failed: ";
  // Compares just the beginning, up to "failed: ", and leaves the wording of the transport's error
  // open.
  EXPECT_EQ(failed.err.compare(0, first.size(), first), 0) << failed.err;
  // The leading line break requires the summary to start a line of its own after the request
  // trace.
  EXPECT_NE(failed.err.find("\nkelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"),
            std::string::npos)
      << failed.err;
  expect_no_key(failed);

  // Without --verbose neither the URL nor the transport error is shown.
  tool_run quiet = run_tool({"list", "--http", "--settings", saved_settings(closed, k_key)});
  EXPECT_EQ(quiet.err.find(closed), std::string::npos);
  // The colon matters: the summary itself contains "request failed (E_NETWORK)", which this search
  // does not match, while the verbose line has "failed: ".
  EXPECT_EQ(quiet.err.find("failed:"), std::string::npos);
}

// --record over the second form: the header is written as the route's rule
// with the key replaced by its placeholder, and the table replays with the
// placeholder settings through the fixture's second form.
TEST(JellyfinOverHttp, RecordedHeadersReplayWithoutTheKey) {
  loopback_server server([](const http_request &r) { return jellyfin(r, {}); });
  std::string table = tool_test::temp_with("");
  // Keeps the unique name but deletes the file, so --record starts with no table at that path.
  std::remove(table.c_str());
  tool_run live = run_tool({"list", "--http", "--record", table, "--settings",
                            saved_settings(server.base_url(), k_key)});
  // Stops the test here on failure, since everything after it reads the files this run writes.
  ASSERT_EQ(live.status, 0) << live.err;
  std::ifstream in(table);
  std::stringstream text;
  text << in.rdbuf();
  const std::string recorded = text.str();
  // The scheme word and the quotes around the token are kept and just the key is replaced, so the
  // recorded rule still has the shape of the real header.
  EXPECT_NE(recorded.find("\"request_headers\": {\n      \"Authorization\": \"MediaBrowser "
                          "Token=\\\"kelvor-secret-1\\\"\""),
            std::string::npos)
      << recorded;
  // This beginning is common to the plain and the encoded spelling, so one search covers both.
  EXPECT_EQ(recorded.find("s3cr3t"), std::string::npos) << recorded;
  // The quote directly after /UserViews shows that the recorded URL has no query, and so no key
  // parameter.
  EXPECT_NE(recorded.find("\"" + server.base_url() + "/UserViews\""), std::string::npos)
      << recorded;

  // Runs without --http: the answers come from the table. The settings file next to it was written
  // by the recording run and holds the placeholder, which is what the recorded header rule
  // expects.
  tool_run replay = run_tool({"list", "--routes", table, "--settings", table + ".settings.json"});
  EXPECT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(replay.out, live.out);
  // Without the header (the first form) the recorded route does not answer.
  tool_run first_form = run_tool(
      {"list", "--routes", table, "--keys-in-urls", "--settings", table + ".settings.json"});
  // With the key moved to the URL, the request has neither the recorded address nor the recorded
  // header. Any non-zero exit will do, as the exact error is not the point here.
  EXPECT_NE(first_form.status, 0);
  // Recording leaves two files behind, the table and its settings, and both have to be removed.
  std::remove(table.c_str());
  std::remove((table + ".settings.json").c_str());
}

}  // namespace
