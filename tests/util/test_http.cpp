/*
 * Tests HttpRequest and downloadBytes against local servers. A LocalHttpServer records the raw
 * request heads, so the tests compare the exact lines the engine composes, and also cover the
 * method table, body handling, cookies and their merge, redirects, the body size limit and quiet
 * failure. HTTPS tests build temporary CA layouts of several kinds and pass them as a
 * SystemCaStore, checking that only the right server's certificate is accepted. A real tinyproxy,
 * started as a child process when installed, checks plain proxying and CONNECT tunnelling.
 */
#include "util/http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/test_server.h"
#include "tests/support/local_http_server.h"

namespace velnox {
namespace {

using test::LocalHttpServer;

// Sent when the caller gives no agent of its own; several tests expect it byte for byte.
constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

void reply(httplib::Response& res, const std::string& body) { res.set_content(body, "text/plain"); }

HttpRequestParams get(const std::string& url) {
  HttpRequestParams p;
  p.url = url;
  // Method 0 is GET in the engine's method table, as MethodTableAndOutOfRangeMethods checks.
  p.method = 0;
  return p;
}

// The header lines of a raw request head, without the request line and the empty line.
std::vector<std::string> headerLines(const std::string& head) {
  std::vector<std::string> lines;
  size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const size_t end = head.find("\r\n", at + 2);
    // Starts after the request line and stops at the empty line (two CRLFs in a row) or at text
    // with no CRLF after it: "GET / HTTP/1.1\r\nA: 1\r\n\r\n" yields just "A: 1".
    if (end == std::string::npos || end == at + 2) break;
    lines.push_back(head.substr(at + 2, end - at - 2));
    at = end;
  }
  return lines;
}

std::string requestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

// The lines of a head whose name is name, compared case-blind.
std::vector<std::string> linesNamed(const std::string& head, std::string_view name) {
  std::vector<std::string> found;
  for (const std::string& line : headerLines(head)) {
    // A line without a colon counts as a name of its whole text.
    const std::string lineName = line.substr(0, line.find(':'));
    if (toLower(lineName) == toLower(name)) found.push_back(line);
  }
  return found;
}

class HttpRequestTest : public ::testing::Test {
 protected:
  LocalHttpServer server;
};

TEST_F(HttpRequestTest, PlainGetSendsExactlyTheComposedHeaders) {
  server.on("/doc", [](const httplib::Request&, httplib::Response& res) { reply(res, "body bytes"); });
  const std::string url = server.url("/doc");

  EXPECT_EQ(HttpRequest(get(url)), "body bytes");

  const auto heads = server.rawRequestHeads();
  ASSERT_EQ(heads.size(), 1u);
  // The exact set and order: Host, User-Agent, Accept, a Referer equal to the request's own
  // address, and Accept-Language; GET gets no Content-Length.
  EXPECT_EQ(heads[0],
            "GET /doc HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "User-Agent: " +
                kDefaultAgent +
                "\r\n"
                "Accept: */*\r\n"
                "Referer: " +
                url +
                "\r\n"
                "Accept-Language: zh-cn\r\n"
                "\r\n");
}

TEST_F(HttpRequestTest, MethodTableAndOutOfRangeMethods) {
  server.on("/m", [](const httplib::Request&, httplib::Response& res) { reply(res, "m"); });
  const struct {
    int32_t method;
    const char* verb;
  } cases[] = {{0, "GET"},   {1, "POST"},    {2, "HEAD"}, {3, "PUT"}, {4, "OPTIONS"}, {5, "DELETE"},
               {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"},  {9, "GET"}, {-1, "GET"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Cleared for each case, so the one recorded head belongs to this case's request.
    server.clear();
    HttpRequestParams p = get(server.url("/m"));
    p.method = c.method;
    HttpRequest(p);
    const auto heads = server.rawRequestHeads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(requestLine(heads[0]), std::string(c.verb) + " /m HTTP/1.1");
    // Every verb but GET carries a body, of length 0 here.
    const auto lengths = linesNamed(heads[0], "Content-Length");
    if (std::string(c.verb) == "GET") {
      EXPECT_TRUE(lengths.empty());
    } else {
      EXPECT_EQ(lengths, std::vector<std::string>{"Content-Length: 0"});
    }
  }
}

TEST_F(HttpRequestTest, HeadSendsItsBodyAndReadsNone) {
  server.on("/h", [](const httplib::Request&, httplib::Response& res) { reply(res, "not for HEAD"); });
  HttpRequestParams p = get(server.url("/h"));
  p.method = 2;
  p.bodyText = "q=1";
  Text headers;
  p.responseHeaders = &headers;
  // HEAD returns no body although the handler set one, yet the response headers still arrive.
  EXPECT_EQ(HttpRequest(p), "");
  EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u);
  const auto heads = server.rawRequestHeads();
  ASSERT_EQ(heads.size(), 1u);
  // The body text of a HEAD is still sent: "q=1" gives a length of 3.
  EXPECT_EQ(linesNamed(heads[0], "Content-Length"), std::vector<std::string>{"Content-Length: 3"});
}

TEST_F(HttpRequestTest, PostSendsBodyTextAndFormContentType) {
  server.on("/form",
            [](const httplib::Request& req, httplib::Response& res) { reply(res, "got " + req.body); });
  HttpRequestParams p = get(server.url("/form"));
  p.method = 1;
  // Six ASCII bytes followed by two non-ASCII bytes, so the body is 8 bytes long and must pass
  // unchanged.
  p.bodyText = "a=1&b=\xB2\xE2";
  Bytes bodyBytes;
  p.bodyBytes = &bodyBytes;

  EXPECT_EQ(HttpRequest(p), "got a=1&b=\xB2\xE2");
  EXPECT_EQ(bodyBytes, "a=1&b=\xB2\xE2");  // the caller's variable keeps the filled bytes

  const auto heads = server.rawRequestHeads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(linesNamed(heads[0], "Content-Type"),
            std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(linesNamed(heads[0], "Content-Length"), std::vector<std::string>{"Content-Length: 8"});
  EXPECT_TRUE(linesNamed(heads[0], "Expect").empty());
}

TEST_F(HttpRequestTest, BodyBytesArePreferredAndGetSendsNone) {
  server.on("/b",
            [](const httplib::Request& req, httplib::Response& res) { reply(res, "[" + req.body + "]"); });

  HttpRequestParams put = get(server.url("/b"));
  put.method = 3;
  put.bodyText = "text";
  // Built with an explicit length, so the embedded zero and the bytes after it are kept.
  Bytes bytes("raw\0bytes", 9);
  put.bodyBytes = &bytes;
  // The bytes win over bodyText, zero byte included.
  EXPECT_EQ(HttpRequest(put), "[" + std::string("raw\0bytes", 9) + "]");
  auto heads = server.rawRequestHeads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(linesNamed(heads[0], "Content-Type").empty());  // only POST gets the form type

  server.clear();
  HttpRequestParams plain = get(server.url("/b"));
  plain.bodyText = "ignored";
  Bytes untouched;
  plain.bodyBytes = &untouched;
  // GET sends neither body, and the caller's bodyBytes is left empty instead of being filled from
  // bodyText.
  EXPECT_EQ(HttpRequest(plain), "[]");
  EXPECT_EQ(untouched, "");
}

TEST_F(HttpRequestTest, CallerHeadersAreNotCompletedTwice) {
  server.on("/x", [](const httplib::Request&, httplib::Response& res) { reply(res, "x"); });
  HttpRequestParams p = get(server.url("/x"));
  p.method = 1;
  p.extraHeaders =
      "accept: text/html\r\nREFERER: http://r/\r\naccept-language: en\r\ncontent-type: text/plain";
  HttpRequest(p);
  const auto heads = server.rawRequestHeads();
  ASSERT_EQ(heads.size(), 1u);
  // All-lowercase names come out in canonical case while the all-uppercase REFERER stays as
  // written; none of the caller's headers is added a second time, and POST still gets
  // Content-Length 0.
  EXPECT_EQ(headerLines(heads[0]),
            (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server.port()),
                                      std::string("User-Agent: ") + kDefaultAgent, "Accept: text/html",
                                      "REFERER: http://r/", "Accept-Language: en", "Content-Type: text/plain",
                                      "Content-Length: 0"}));
}

TEST_F(HttpRequestTest, WithoutCompletionOnlyTheCallersLinesGo) {
  server.on("/x", [](const httplib::Request&, httplib::Response& res) { reply(res, "x"); });
  HttpRequestParams p = get(server.url("/x"));
  p.completeHeaders = false;
  p.normalizeNames = false;
  // A name with an empty value still goes as a line of its own.
  p.extraHeaders = "x-one: 1\r\nX-Empty:";
  HttpRequest(p);
  const auto heads = server.rawRequestHeads();
  ASSERT_EQ(heads.size(), 1u);
  // Host and User-Agent are sent even without completion, and the caller's lowercase name stays
  // lowercase.
  EXPECT_EQ(headerLines(heads[0]),
            (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server.port()),
                                      std::string("User-Agent: ") + kDefaultAgent, "x-one: 1", "X-Empty:"}));
}

TEST_F(HttpRequestTest, UserAgentRules) {
  server.on("/ua", [](const httplib::Request&, httplib::Response& res) { reply(res, "ua"); });
  const struct {
    const char* extraHeaders;
    bool normalize;
    std::vector<std::string> agentLines;
  } cases[] = {
      {"", true, {std::string("User-Agent: ") + kDefaultAgent}},
      // Normalised to "User-Agent:", found by the byte-exact search; the line itself is sent.
      {"user-agent: Foo/1", true, {"User-Agent: Foo/1"}},
      // Without normalisation the caller's line goes as written, and is the only one.
      {"user-agent: Foo/1", false, {"user-agent: Foo/1"}},
      {"USER-AGENT: Foo/2", true, {"USER-AGENT: Foo/2"}},
      // Not a line of its own: the agent is derived from the text.
      {"X-Note: User-Agent: Bar", true, {"User-Agent: Bar"}},
      // The byte-exact search misses: the text after the first colon of the whole text.
      {"X-Note: USER-AGENT: Bar", true, {"User-Agent: USER-AGENT: Bar"}},
      // ... which is cut at the end of its line: no line break reaches the wire.
      {"X-A: 1\r\nX-Note: USER-AGENT: Bar", true, {"User-Agent: 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extraHeaders);
    server.clear();
    HttpRequestParams p = get(server.url("/ua"));
    p.extraHeaders = c.extraHeaders;
    p.normalizeNames = c.normalize;
    EXPECT_EQ(HttpRequest(p), "ua");
    const auto heads = server.rawRequestHeads();
    ASSERT_EQ(heads.size(), 1u);
    // Compared case-blind, so exactly one agent line of any letter case is expected per case.
    EXPECT_EQ(linesNamed(heads[0], "User-Agent"), c.agentLines);
  }
}

TEST_F(HttpRequestTest, CookiesAreSentAsACookieLine) {
  server.on("/c", [](const httplib::Request&, httplib::Response& res) { reply(res, "c"); });
  const struct {
    const char* cookies;
    std::vector<std::string> lines;
  } cases[] = {
      {"a=1; b=2", {"Cookie: a=1; b=2"}},
      {"Cookie: z=1", {"Cookie: z=1"}},  // already a line: sent unchanged
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookies);
    server.clear();
    HttpRequestParams p = get(server.url("/c"));
    // Copied into a Text of its own because the engine takes a pointer and may write back to it.
    Text cookies = c.cookies;
    p.cookies = &cookies;
    HttpRequest(p);
    const auto heads = server.rawRequestHeads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(linesNamed(heads[0], "Cookie"), c.lines);
  }
}

TEST_F(HttpRequestTest, ReceivedCookiesAndTheMerge) {
  server.on("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "a=1; Path=/; HttpOnly");
    res.set_header("Set-Cookie", "b=2");
    res.set_header("set-cookie", "lower=9");  // another letter case is not recognised
    reply(res, "set");
  });
  // With supplied cookies and no update choice, the response's cookies merge into the held text,
  // "b=0; c=3" becoming "a=1; b=2; c=3", and received gets that merged text; with update false or
  // no supplied cookies, held stays and received gets only "a=1; b=2".
  const struct {
    bool supplyCookies;
    std::optional<bool> update;
    const char* heldAfter;
    const char* received;
  } cases[] = {
      {true, std::nullopt, "a=1; b=2; c=3", "a=1; b=2; c=3"},
      {true, false, "b=0; c=3", "a=1; b=2"},
      {false, std::nullopt, "b=0; c=3", "a=1; b=2"},
  };
  for (const auto& c : cases) {
    // Reset for every case, so each starts from the same held cookies and a stale received value
    // that must be overwritten.
    Text held = "b=0; c=3";
    Text received = "stale";
    HttpRequestParams p = get(server.url("/set"));
    if (c.supplyCookies) p.cookies = &held;
    p.updateCookies = c.update;
    p.receivedCookies = &received;
    EXPECT_EQ(HttpRequest(p), "set");
    EXPECT_EQ(held, c.heldAfter);
    EXPECT_EQ(received, c.received);
  }
}

TEST_F(HttpRequestTest, SuppliedCookiesAreTheOnlyCookieStore) {
  server.on("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "z=9; Path=/");
    res.set_redirect("/echo");
  });
  server.on("/echo", [](const httplib::Request& req, httplib::Response& res) {
    reply(res, "cookie=" + req.get_header_value("Cookie"));
  });

  // With the caller's cookies, the cookie set on the way is not sent on by the client...
  Text cookies;
  HttpRequestParams withCookies = get(server.url("/set"));
  withCookies.cookies = &cookies;
  EXPECT_EQ(HttpRequest(withCookies), "cookie=");
  EXPECT_EQ(cookies, "");  // only the final response's cookies are merged

  // ...without them, it goes with the next hop of the same call...
  EXPECT_EQ(HttpRequest(get(server.url("/set"))), "cookie=z=9");
  // ...and nothing is kept for a later call.
  EXPECT_EQ(HttpRequest(get(server.url("/echo"))), "cookie=");
}

TEST_F(HttpRequestTest, RedirectsFollowedUnlessNoRedirect) {
  server.on("/from", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/to");
    res.set_header("Set-Cookie", "hop=1");
    reply(res, "moved");
  });
  server.on("/to", [](const httplib::Request&, httplib::Response& res) { reply(res, "final"); });

  Text headers;
  HttpRequestParams follow = get(server.url("/from"));
  follow.responseHeaders = &headers;
  EXPECT_EQ(HttpRequest(follow), "final");
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(headers.find("302"), std::string::npos);  // only the final response's block

  Text received;
  HttpRequestParams stay = get(server.url("/from"));
  stay.noRedirect = true;
  stay.responseHeaders = &headers;
  stay.receivedCookies = &received;
  EXPECT_EQ(HttpRequest(stay), "moved");
  EXPECT_EQ(headers.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
  // With noRedirect the 302's own body, header block and cookie are what the call returns.
  EXPECT_EQ(received, "hop=1");
}

TEST_F(HttpRequestTest, ResponseHeaderBlockIsWholeAndCrLfTerminated) {
  // A single 9000-byte value checks that a long line arrives whole in the reported block.
  const std::string longValue(9000, 'v');
  server.on("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Long", longValue);
    reply(res, "b");
  });
  Text headers;
  HttpRequestParams p = get(server.url("/big"));
  p.responseHeaders = &headers;
  HttpRequest(p);
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(headers.find("\r\nX-Long: " + longValue + "\r\n"), std::string::npos);
  EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
  // The block ends with exactly one blank line: its first CRLFCRLF is its end.
  EXPECT_EQ(headers.find("\r\n\r\n"), headers.size() - 4);
}

TEST_F(HttpRequestTest, StatusIsNotExamined) {
  server.on("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    reply(res, "error page");
  });
  EXPECT_EQ(HttpRequest(get(server.url("/missing"))), "error page");
}

TEST_F(HttpRequestTest, BodyOverTheLimitCountsAsNothing) {
  // 32 MiB: a body of exactly this size comes back whole, and one byte more yields an empty
  // result.
  constexpr size_t kLimit = size_t{32} << 20;
  const std::string exact(kLimit, 'x');
  server.on("/exact", [&](const httplib::Request&, httplib::Response& res) { reply(res, exact); });
  server.on("/over", [&](const httplib::Request&, httplib::Response& res) { reply(res, exact + "y"); });
  // Without a length announced, the limit is found while reading.
  server.on("/stream", [](const httplib::Request&, httplib::Response& res) {
    auto sent = std::make_shared<size_t>(0);
    res.set_chunked_content_provider("text/plain", [sent](size_t, httplib::DataSink& sink) {
      const std::string chunk(1 << 20, 'z');
      // Sends 1 MiB chunks until more than 33 MiB have gone out, past the limit, with no length
      // announced, so the engine must count while reading.
      if (*sent > (size_t{33} << 20)) {
        sink.done();
        return true;
      }
      *sent += chunk.size();
      return sink.write(chunk.data(), chunk.size());
    });
  });
  EXPECT_EQ(HttpRequest(get(server.url("/exact"))).size(), kLimit);
  EXPECT_EQ(HttpRequest(get(server.url("/over"))), "");
  EXPECT_EQ(HttpRequest(get(server.url("/stream"))), "");
  // downloadBytes keeps the same limit, for an announced length and a streamed body alike.
  EXPECT_EQ(downloadBytes(server.url("/over")), "");
  EXPECT_EQ(downloadBytes(server.url("/stream")), "");
}

TEST_F(HttpRequestTest, FailuresAreQuiet) {
  // Nothing listens: the outputs are still written, from an empty response.
  Text cookies = " a=1; a=2 ";
  Text headers = "stale";
  Text received = "stale";
  // unusedLoopbackPort gives a port where nothing listens, so the connection is refused.
  HttpRequestParams refused = get("http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/x");
  refused.cookies = &cookies;
  refused.responseHeaders = &headers;
  refused.receivedCookies = &received;
  EXPECT_EQ(HttpRequest(refused), "");
  EXPECT_EQ(headers, "");
  // The surrounding spaces and the duplicate name are tidied away: " a=1; a=2 " becomes "a=1", the
  // first value kept.
  EXPECT_EQ(cookies, "a=1");
  EXPECT_EQ(received, "a=1");

  // No usable host: no request is made and no output is touched.
  for (const char* url : {"http:///x", "http://a b/", "http://user@host/"}) {
    SCOPED_TRACE(url);
    Text untouched = "keep";
    Bytes body;
    HttpRequestParams bad = get(url);
    bad.method = 1;
    bad.bodyText = "t";
    bad.bodyBytes = &body;
    bad.responseHeaders = &untouched;
    bad.cookies = &untouched;
    EXPECT_EQ(HttpRequest(bad), "");
    EXPECT_EQ(untouched, "keep");
    // bodyBytes stays empty although the method is POST and a body text was given.
    EXPECT_EQ(body, "");
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A temporary folder standing in for the places a system keeps its CA certificates, laid out
// as one distribution or another. Removed with the object.
class CaLayout {
 public:
  CaLayout() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velnox-ca-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; on failure m_root stays empty and the destructor
    // removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) m_root = pattern;
  }
  ~CaLayout() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
  }
  CaLayout(const CaLayout&) = delete;
  CaLayout& operator=(const CaLayout&) = delete;

  std::string path(const std::string& relative) const { return (m_root / relative).string(); }
  void makeFolder(const std::string& relative) { std::filesystem::create_directories(m_root / relative); }

  // The servers' CA certificates under their subject hashes, as "openssl rehash" names them.
  void hash(const std::string& folder, std::initializer_list<const LocalHttpServer*> servers) {
    makeFolder(folder);
    for (const LocalHttpServer* server : servers) {
      FILE* file = std::fopen(server->caFile().c_str(), "r");
      // ASSERT in a void helper returns only from the helper; the test itself goes on without this
      // file.
      ASSERT_NE(file, nullptr);
      X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
      std::fclose(file);
      ASSERT_NE(cert, nullptr);
      // The subject hash is the name OpenSSL's hashed-folder lookup searches for, so the file is
      // found by it.
      const unsigned long hash = X509_subject_name_hash(cert);
      X509_free(cert);
      // Certificates with the same subject take the suffixes .0, .1, ... in turn.
      for (int n = 0;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%08lx.%d", hash, n);
        if (std::filesystem::exists(m_root / folder / name)) continue;
        std::filesystem::copy_file(server->caFile(), m_root / folder / name);
        break;
      }
    }
  }
  // One PEM file holding the servers' CA certificates.
  void bundle(const std::string& relative, std::initializer_list<const LocalHttpServer*> servers) {
    std::filesystem::create_directories((m_root / relative).parent_path());
    std::ofstream out(m_root / relative, std::ios::binary);
    // The PEM texts are written one after another, in the order given.
    for (const LocalHttpServer* server : servers) out << readFile(server->caFile());
  }

 private:
  std::filesystem::path m_root;
};

class HttpsTest : public ::testing::Test {
 protected:
  HttpsTest() {
    for (LocalHttpServer* s : {&secure, &stranger, &wrongName}) {
      s->on("/doc", [](const httplib::Request&, httplib::Response& res) { reply(res, "secret"); });
    }
  }

  LocalHttpServer secure{{.https = true}};
  LocalHttpServer stranger{{.https = true}};
  LocalHttpServer wrongName{{.https = true, .certificateNames = "DNS:other.example"}};
};

// In every layout a system may have, the store trusts the CAs of `secure` and `wrongName`
// but not that of `stranger`: the right server is trusted; another CA and a certificate
// for another name are refused; with nothing to trust, everything is refused.
TEST_F(HttpsTest, CertificatesAreVerifiedWhereverTheSystemKeepsThem) {
  CaLayout debian;  // a hashed folder beside a bundle that trusts only the stranger
  debian.hash("certs", {&secure, &wrongName});
  debian.bundle("certs/ca-certificates.crt", {&stranger});
  CaLayout fedora;  // a folder with a bundle and no hash names
  fedora.bundle("certs/ca-bundle.crt", {&secure, &wrongName});
  CaLayout bundleElsewhere;  // no folder, a bundle in another place
  bundleElsewhere.bundle("ssl/cert.pem", {&secure, &wrongName});
  CaLayout nothing;  // no folder, no bundle
  CaLayout empty;    // an empty folder, no bundle
  empty.makeFolder("certs");
  CaLayout configured;  // a configured CA file beside a system folder that trusts the stranger
  configured.hash("certs", {&stranger});
  configured.bundle("configured.pem", {&secure, &wrongName});

  const auto store = [](const CaLayout& layout, const char* bundle) {
    // The first bundle candidate never exists, so every store also checks that a missing file is
    // skipped in favour of the next.
    return SystemCaStore{layout.path("certs"), {layout.path("missing.pem"), layout.path(bundle)}};
  };
  const struct {
    const char* layout;
    SystemCaStore store;
    std::string caFile;
    bool trusted;  // whether `secure` is trusted; `stranger` and `wrongName` never are
  } layouts[] = {
      {"hashed folder", store(debian, "certs/ca-certificates.crt"), "", true},
      {"folder with only a bundle", store(fedora, "certs/ca-bundle.crt"), "", true},
      {"no folder, a bundle elsewhere", store(bundleElsewhere, "ssl/cert.pem"), "", true},
      {"no folder, no bundle", store(nothing, "ssl/cert.pem"), "", false},
      {"empty folder, no bundle", store(empty, "certs/ca-bundle.crt"), "", false},
      {"configured CA file alone", store(configured, "none.pem"), configured.path("configured.pem"), true},
  };
  for (const auto& l : layouts) {
    for (const LocalHttpServer* server : {&secure, &stranger, &wrongName}) {
      // Only `secure`, and only under a layout that trusts it, is expected to answer.
      const bool trusted = l.trusted && server == &secure;
      SCOPED_TRACE(std::string(l.layout) + ", " +
                   (server == &secure     ? "right server"
                    : server == &stranger ? "another CA"
                                          : "wrong name"));
      HttpRequestParams p = get(server->url("/doc"));
      // When caFile is set it is the only trust source: in the configured layout the system folder
      // that trusts the stranger is not used.
      p.transfer.caFile = l.caFile;
      p.transfer.systemStore = &l.store;
      EXPECT_EQ(HttpRequest(p), trusted ? "secret" : "");
      // downloadBytes takes the same transfer settings and must reach the same verdict.
      EXPECT_EQ(downloadBytes(server->url("/doc"), {.caFile = l.caFile, .systemStore = &l.store}),
                trusted ? "secret" : "");
    }
  }
}

TEST_F(HttpsTest, RedirectsCrossBetweenHttpAndHttps) {
  LocalHttpServer plain;
  plain.on("/up",
           [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(secure.url("/down")); });
  plain.on("/doc", [](const httplib::Request&, httplib::Response& res) { reply(res, "plain doc"); });
  secure.on("/down",
            [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain.url("/doc")); });

  HttpRequestParams p = get(plain.url("/up"));
  // Only secure's CA is needed; the plain hops use none.
  p.transfer.caFile = secure.caFile();
  EXPECT_EQ(HttpRequest(p), "plain doc");
  ASSERT_EQ(secure.requests().size(), 1u);
  EXPECT_EQ(secure.requests()[0].path, "/down");

  EXPECT_EQ(downloadBytes(plain.url("/up"), {.caFile = secure.caFile()}), "plain doc");
}

TEST(DownloadBytes, WholeBodyOfAPlainGet) {
  LocalHttpServer server;
  const std::string picture("\x89PNG\r\n\x1a\n\0\0rest", 14);
  server.on("/p.png",
            [&](const httplib::Request&, httplib::Response& res) { res.set_content(picture, "image/png"); });
  server.on("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    reply(res, "not here");
  });
  server.on("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/p.png"); });

  EXPECT_EQ(downloadBytes(server.url("/p.png")), picture);
  EXPECT_EQ(downloadBytes(server.url("/moved")), picture);
  EXPECT_EQ(downloadBytes(server.url("/gone")), "not here");  // the status is not examined
  // An address without a scheme is fetched as http.
  EXPECT_EQ(downloadBytes("127.0.0.1:" + std::to_string(server.port()) + "/p.png"), picture);
  EXPECT_EQ(downloadBytes("http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/p.png"), "");
  // Addresses come from the network: nothing but http and https is fetched.
  EXPECT_EQ(downloadBytes("file:///etc/hostname"), "");
  // An empty address fetches nothing and makes no request.
  EXPECT_EQ(downloadBytes(""), "");
  EXPECT_EQ(server.requests().size(), 5u);  // the redirect counts twice
  EXPECT_EQ(server.requests()[0].header("User-Agent"), kDefaultAgent);
}

// A real tinyproxy on a free loopback port, with its configuration and log in a
// temporary directory.
class TinyProxy {
 public:
  TinyProxy() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velnox-proxy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    m_dir = pattern;
    // The port is chosen here and written into the configuration before tinyproxy starts and binds
    // it.
    m_port = unusedLoopbackPort();
    std::ofstream config(m_dir / "tinyproxy.conf");
    // ViaProxyName puts a known name into the Via header, which the plain test looks for; the log
    // at Info level records the CONNECT lines.
    config << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
           << "LogFile \"" << (m_dir / "tinyproxy.log").string() << "\"\nLogLevel Info\n"
           << "Allow 127.0.0.1\nViaProxyName \"velnox-test-proxy\"\n";
    config.close();
    m_pid = ::fork();
    // -d keeps tinyproxy in the foreground, so m_pid is the proxy itself and the destructor can
    // kill and reap it.
    if (m_pid == 0) {
      ::execl("/usr/bin/tinyproxy", "tinyproxy", "-d", "-c", (m_dir / "tinyproxy.conf").c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready once it accepts connections.
    for (int i = 0; i < 500 && !m_ready; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(m_port));
      // Each probe uses a fresh socket, closed right after.
      m_ready = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~TinyProxy() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  bool ready() const { return m_ready; }
  std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::string log() const {
    std::ifstream in(m_dir / "tinyproxy.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path m_dir;
  int m_port = 0;
  pid_t m_pid = -1;
  bool m_ready = false;
};

TEST(HttpProxy, PlainRequestsAreProxiedAndSecureOnesTunnelled) {
  if (!std::filesystem::exists("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  TinyProxy proxy;
  ASSERT_TRUE(proxy.ready());
  LocalHttpServer plain;
  LocalHttpServer secure({.https = true});
  for (LocalHttpServer* s : {&plain, &secure}) {
    s->on("/doc", [](const httplib::Request&, httplib::Response& res) { reply(res, "via proxy"); });
  }

  HttpRequestParams overHttp = get(plain.url("/doc"));
  overHttp.proxy = proxy.address();
  EXPECT_EQ(HttpRequest(overHttp), "via proxy");
  ASSERT_EQ(plain.requests().size(), 1u);
  // The Via header shows that the plain request really went through the proxy.
  EXPECT_NE(plain.requests()[0].header("Via").find("velnox-test-proxy"), std::string::npos);

  HttpRequestParams overHttps = get(secure.url("/doc"));
  overHttps.proxy = proxy.address();
  overHttps.transfer.caFile = secure.caFile();
  EXPECT_EQ(HttpRequest(overHttps), "via proxy");
  ASSERT_EQ(secure.requests().size(), 1u);
  // The proxy only tunnelled the secure request: it saw a CONNECT, and no caller header.
  EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(secure.port())), std::string::npos);
  // The end server still received the whole composed head through the tunnel, Referer included.
  EXPECT_EQ(secure.requests()[0].header("Referer"), secure.url("/doc"));

  // A proxy that is not there fails the request: it is not bypassed.
  overHttp.proxy = "127.0.0.1:" + std::to_string(unusedLoopbackPort());
  EXPECT_EQ(HttpRequest(overHttp), "");
  // The server's count is unchanged: no direct connection was made.
  EXPECT_EQ(plain.requests().size(), 1u);
}

}  // namespace
}  // namespace velnox
