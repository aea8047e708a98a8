// What the HTTP engine gives beside the body, against responses written byte for byte: the
// header block is the final response's headers up to their empty line; a transfer that
// ends before those headers are complete or over a limit leaves no header block and merges
// no cookie; HEAD sends its body and reads none; and a plain request's proxy carries only
// its plain-HTTP hops.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/hostile_http_server.h"
#include "tests/support/local_http_server.h"
#include "util/http.h"

namespace velnox {
namespace {

using namespace std::chrono_literals;
using test::HostileConnection;
using test::HostileServer;

constexpr size_t kLimit = size_t{32} << 20;

// The path of the request line of a request head.
std::string pathOf(const std::string& head) {
  const size_t start = head.find(' ') + 1;
  return head.substr(start, head.find(' ', start) - start);
}

// Answers each request on a connection with the bytes `answer` gives for its path, then
// closes the connection.
HostileServer::Behaviour answering(std::function<std::string(const std::string& path)> answer) {
  return [answer = std::move(answer)](HostileConnection& c) {
    if (c.readRequest()) c.send(answer(pathOf(c.request())));
  };
}

HostileServer::Behaviour sending(std::string bytes) {
  return answering([bytes = std::move(bytes)](const std::string&) { return bytes; });
}

// A chunked body of `size` bytes, 1 MiB a chunk, after the given head.
std::string chunked(const std::string& head, size_t size) {
  std::string out = head;
  const std::string chunk(size_t{1} << 20, 'z');
  for (size_t sent = 0; sent < size; sent += chunk.size()) out += "100000\r\n" + chunk + "\r\n";
  return out + "0\r\n\r\n";
}

TEST(HttpOutputs, HeaderBlockAndCookiesAreThoseOfTheFinalResponsesCompleteHeaders) {
  const std::string okHead =
      "HTTP/1.1 200 OK\r\nSet-Cookie: h=1\r\nContent-Length: 2\r\nConnection: close\r\n\r\n";
  const std::string chunkedHead =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: h=1\r\nConnection: close\r\n\r\n";
  const struct {
    const char* what;
    HostileServer::Behaviour behaviour;
    const char* body;
    std::string headers;
    const char* cookies;  // the caller's "k=0" after the merge
  } cases[] = {
      {"trailers after a chunked body",
       sending(chunkedHead + "2\r\nok\r\n0\r\nSet-Cookie: t=1\r\nX-Sum: 9\r\n\r\n"), "ok", chunkedHead,
       "h=1; k=0"},
      {"an interim 100 Continue", sending("HTTP/1.1 100 Continue\r\nSet-Cookie: c=1\r\n\r\n" + okHead + "ok"),
       "ok", okHead, "h=1; k=0"},
      {"headers cut by a close", sending("HTTP/1.1 200 OK\r\nSet-Cookie: h=1\r\nContent-Le"), "", "", "k=0"},
      {"headers cut before their empty line",
       sending("HTTP/1.1 200 OK\r\nSet-Cookie: h=1\r\nContent-Length: 2\r\n"), "", "", "k=0"},
      {"headers cut by a reset",
       [](HostileConnection& c) {
         if (c.readRequest() && c.send("HTTP/1.1 200 OK\r\nSet-Cookie: h=1\r\n")) c.reset();
       },
       "", "", "k=0"},
      {"a length over the limit announced",
       sending("HTTP/1.1 200 OK\r\nSet-Cookie: h=1\r\nContent-Length: " + std::to_string(kLimit + 1) +
               "\r\n\r\nbegin"),
       "", "", "k=0"},
      {"a chunked body over the limit", sending(chunked(chunkedHead, kLimit + 1)), "", "", "k=0"},
      {"a redirect with a body of its own", answering([okHead](const std::string& path) {
         return path == "/final"
                    ? okHead + "ok"
                    : "HTTP/1.1 302 Found\r\nLocation: /final\r\nSet-Cookie: r=1\r\nContent-Length: "
                      "5\r\nConnection: close\r\n\r\nmoved";
       }),
       "ok", okHead, "h=1; k=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostileServer server(c.behaviour);
    Text cookies = "k=0";
    Text headers = "stale";
    Text received = "stale";
    HttpRequestParams p;
    p.url = server.url("/doc");
    p.method = 0;
    p.cookies = &cookies;
    p.responseHeaders = &headers;
    p.receivedCookies = &received;
    EXPECT_EQ(HttpRequest(p), c.body);
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(cookies, c.cookies);
    EXPECT_EQ(received, c.cookies);
    EXPECT_EQ(downloadBytes(server.url("/doc")), c.body);
  }
}

TEST(HttpOutputs, HeadSendsItsBodyAndEndsWithTheHeaders) {
  const std::string head = "HTTP/1.1 200 OK\r\nSet-Cookie: h=1\r\nContent-Length: 1000\r\n\r\n";
  std::mutex mutex;
  std::string request;
  // The length announced is never sent: the connection stays open and silent.
  HostileServer server([&](HostileConnection& c) {
    if (!c.readRequest()) return;
    // The body follows the head, possibly in a later read.
    std::string received = c.request();
    while (received.find("\r\n\r\nq=1") == std::string::npos && c.readRequest(true)) received += c.request();
    {
      std::lock_guard lock(mutex);
      request = received;
    }
    if (!c.send(head)) return;
    while (c.pause(100ms)) {
    }
  });
  Text headers;
  Text received;
  Bytes body;
  HttpRequestParams p;
  p.url = server.url("/h");
  p.method = 2;
  p.bodyText = "q=1";
  p.bodyBytes = &body;
  p.responseHeaders = &headers;
  p.receivedCookies = &received;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpRequest(p), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(headers, head);
  EXPECT_EQ(received, "h=1");
  EXPECT_EQ(body, "q=1");
  std::lock_guard lock(mutex);
  EXPECT_NE(request.find("\r\n\r\nq=1"), std::string::npos);
  EXPECT_EQ(request.rfind("HEAD /h HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(request.find("\r\nContent-Length: 3\r\n"), std::string::npos);
}

// The proxy answers a plain request for /doc with a redirect to an HTTPS server; the HTTPS
// hop must reach that server directly, never as a CONNECT to the proxy.
TEST(HttpOutputs, APlainRequestsProxyCarriesOnlyItsPlainHops) {
  test::LocalHttpServer secure({.https = true});
  secure.on("/doc",
            [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  std::vector<std::string> proxied;
  std::mutex mutex;
  HostileServer proxy([&](HostileConnection& c) {
    if (!c.readRequest()) return;
    {
      std::lock_guard lock(mutex);
      proxied.push_back(c.request().substr(0, c.request().find("\r\n")));
    }
    if (c.request().starts_with("GET http://")) {
      c.send("HTTP/1.1 302 Found\r\nLocation: " + secure.url("/doc") + "\r\nContent-Length: 0\r\n\r\n");
    } else {
      c.send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    }
  });
  HttpRequestParams p;
  p.url = "http://origin.invalid/doc";
  p.method = 0;
  p.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  p.transfer.caFile = secure.caFile();
  EXPECT_EQ(HttpRequest(p), "direct");
  std::lock_guard lock(mutex);
  EXPECT_EQ(proxied, std::vector<std::string>{"GET http://origin.invalid/doc HTTP/1.1"});
  EXPECT_EQ(secure.requests().size(), 1u);
}

}  // namespace
}  // namespace velnox
