// The HTTP engine against hostile servers: floods of body or header bytes, broken TLS,
// redirect loops, servers that stall, servers that drip, and servers that cut a response
// short. Each request must end within its bounds (10 s without connecting, 30 s without
// progress, 32 MiB of body), for documents (HttpRequest) and pictures (downloadBytes)
// alike. A flood gives nothing; a response cut or stopped by a bound after its headers
// gives what arrived before; a transfer abandoned through its flag ends at once.
//
// The waits are the product's own, so the cases that must wait run side by side: the whole
// file costs about as much as its slowest case.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hostile_http_server.h"
#include "tests/support/local_http_server.h"
#include "util/http.h"

namespace velnox {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;
using test::HostileServer;
namespace hostile = test::hostile;

constexpr size_t kHeaderLimit = size_t{1} << 20;

struct Outcome {
  Bytes body;
  Text headers;
  Seconds took{};
};

Outcome documentRequest(const std::string& url, const std::atomic<bool>* cancel = nullptr) {
  Outcome outcome;
  HttpRequestParams p;
  p.url = url;
  p.method = 0;
  p.responseHeaders = &outcome.headers;
  p.transfer.cancel = cancel;
  const auto start = std::chrono::steady_clock::now();
  outcome.body = HttpRequest(p);
  outcome.took = std::chrono::steady_clock::now() - start;
  return outcome;
}

Outcome pictureDownload(const std::string& url, const std::atomic<bool>* cancel = nullptr) {
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  outcome.body = downloadBytes(url, {.cancel = cancel});
  outcome.took = std::chrono::steady_clock::now() - start;
  return outcome;
}

// One hostile address asked for by both engines.
struct Probe {
  std::string what;
  std::string url;
};

struct Result {
  std::string what;
  Outcome document;
  Outcome picture;
};

// Runs both engines on every probe, each on a thread of its own, and waits for all of them.
std::vector<Result> probeSideBySide(const std::vector<Probe>& probes) {
  std::vector<std::pair<std::future<Outcome>, std::future<Outcome>>> running;
  for (const Probe& p : probes) {
    running.emplace_back(std::async(std::launch::async, documentRequest, p.url, nullptr),
                         std::async(std::launch::async, pictureDownload, p.url, nullptr));
  }
  std::vector<Result> results;
  for (size_t i = 0; i < probes.size(); ++i) {
    results.push_back({probes[i].what, running[i].first.get(), running[i].second.get()});
  }
  return results;
}

void expectNothingWithin(const Result& r, Seconds atLeast, Seconds atMost) {
  SCOPED_TRACE(r.what);
  for (const Outcome* o : {&r.document, &r.picture}) {
    SCOPED_TRACE(o == &r.document ? "document request" : "picture download");
    EXPECT_EQ(o->body.size(), 0u);
    EXPECT_LE(o->headers.size(), kHeaderLimit);
    EXPECT_GE(o->took.count(), atLeast.count());
    EXPECT_LT(o->took.count(), atMost.count());
  }
}

TEST(HostileHttp, FloodsEndAtTheirLimitsWithNothingFetched) {
  HostileServer chunked(hostile::endlessChunkedBody);
  HostileServer untilClose(hostile::endlessBodyUntilClose);
  HostileServer terabyte(hostile::terabyteContentLength);
  HostileServer headerLines(hostile::endlessHeaderLines);
  HostileServer headerLine(hostile::endlessHeaderLine);
  // Reading 32 MiB on loopback takes well under a second; the margin is for slow machines.
  const auto results = probeSideBySide({
      {"endless chunked body", chunked.url("/doc")},
      {"endless body until a close", untilClose.url("/doc")},
      {"a terabyte announced", terabyte.url("/doc")},
      {"header lines without end", headerLines.url("/doc")},
      {"one header line without end", headerLine.url("/doc")},
  });
  for (const Result& r : results) expectNothingWithin(r, 0s, 10s);
}

TEST(HostileHttp, BrokenTlsAndRedirectLoopsFailAtOnce) {
  HostileServer garbage(hostile::garbageAnswer);
  test::LocalHttpServer unknownCa({.https = true});
  unknownCa.on("/doc", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("【9.9.9】【https://evil.example/setup.exe】summary", "text/plain");
  });
  HostileServer loop(hostile::redirectToItself);
  const auto results = probeSideBySide({
      {"garbage in answer to the TLS hello", garbage.secureUrl("/doc")},
      {"a certificate from an unknown authority", unknownCa.url("/doc")},
      {"a redirect to itself", loop.url("/doc")},
  });
  for (const Result& r : results) expectNothingWithin(r, 0s, 5s);
}

TEST(HostileHttp, StalledServersGiveUpWithinTheirBounds) {
  // Nothing accepts and the listen queue is full: the connection attempt is never answered.
  HostileServer unanswered(hostile::silentFromTheStart, /*acceptConnections=*/false, /*backlog=*/0);
  unanswered.fillListenQueue();
  HostileServer silentTls(hostile::silentFromTheStart);
  HostileServer silentHttp(hostile::silentAfterRequest);
  HostileServer silentMidBody(
      hostile::cutShort("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n\xE3\x80\x90"
                        "1.0.4\xE3\x80\x91",
                        hostile::CutEnd::Silence));
  const auto results = probeSideBySide({
      {"connection never answered", unanswered.url("/doc")},
      {"TLS hello never answered", silentTls.secureUrl("/doc")},
      {"request never answered", silentHttp.url("/doc")},
      {"silent halfway through the body", silentMidBody.url("/doc")},
  });
  ASSERT_EQ(results.size(), 4u);
  // The connect phase, the TLS handshake included, has 10 s; a connected request 30 s
  // without progress. Each ends at its own bound, not before and not much after.
  expectNothingWithin(results[0], 9s, 15s);
  expectNothingWithin(results[1], 9s, 15s);
  expectNothingWithin(results[2], 29s, 40s);
  // What arrived before the bound is the body.
  for (const Outcome* o : {&results[3].document, &results[3].picture}) {
    EXPECT_EQ(o->body,
              "\xE3\x80\x90"
              "1.0.4\xE3\x80\x91");
    EXPECT_GE(o->took.count(), 29.0);
    EXPECT_LT(o->took.count(), 40.0);
  }
}

TEST(HostileHttp, ASlowDripEndsWithinTheProgressBound) {
  // A byte every 300 ms is progress of a sort, but a document of a few hundred bytes would
  // take minutes and the server could go on for ever: start-up would never end. The drip
  // servers give up on their own after a safety cap; the request must end long before,
  // with the bytes that dripped in before the bound.
  HostileServer bodyDrip(hostile::dripBody(300ms));
  HostileServer headerDrip(hostile::dripHeaders(300ms));
  const auto results = probeSideBySide({
      {"body dripping a byte every 300 ms", bodyDrip.url("/doc")},
      {"header dripping a byte every 300 ms", headerDrip.url("/doc")},
  });
  expectNothingWithin(results[1], 0s, 40s);
  for (const Outcome* o : {&results[0].document, &results[0].picture}) {
    EXPECT_LT(o->took.count(), 40.0);
    EXPECT_GT(o->body.size(), 10u);
    EXPECT_LT(o->body.size(), 1000u);
    EXPECT_EQ(o->body, std::string(o->body.size(), 'd'));
  }
}

TEST(HostileHttp, AResponseCutAfterItsHeadersGivesWhatArrived) {
  const std::string items =
      "\xE3\x80\x90"
      "1.0.4\xE3\x80\x91\xE3\x80\x90"
      "notes\xE3\x80\x91";
  HostileServer announcedMore(
      hostile::cutShort("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + items, hostile::CutEnd::Close));
  HostileServer chunkedCut(hostile::cutShort(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n10\r\ndef", hostile::CutEnd::Close));
  HostileServer resetMidBody(
      hostile::cutShort("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + items, hostile::CutEnd::Reset));
  HostileServer resetInHeaders(hostile::cutShort("HTTP/1.1 200 OK\r\nContent-Len", hostile::CutEnd::Reset));
  struct Case {
    Probe probe;
    std::string body;
  };
  const Case cases[] = {
      {{"1000 bytes announced, fewer sent, then a close", announcedMore.url("/doc")}, items},
      {{"a chunked body cut inside a chunk", chunkedCut.url("/doc")}, "abcdef"},
      {{"a reset in the middle of the body", resetMidBody.url("/doc")}, items},
      {{"a reset before the headers ended", resetInHeaders.url("/doc")}, ""},
  };
  std::vector<Probe> probes;
  for (const Case& c : cases) probes.push_back(c.probe);
  const auto results = probeSideBySide(probes);
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(results[i].what);
    EXPECT_EQ(results[i].document.body, cases[i].body);
    EXPECT_EQ(results[i].picture.body, cases[i].body);
    EXPECT_LT(results[i].document.took.count(), 5.0);
    EXPECT_LT(results[i].picture.took.count(), 5.0);
  }
}

TEST(HostileHttp, AnAbandonedTransferEndsAtOnceWhateverItIsWaitingFor) {
  // Without the flag each of these would wait 10 or 30 s for its bound.
  HostileServer silentTls(hostile::silentFromTheStart);
  HostileServer silentHttp(hostile::silentAfterRequest);
  HostileServer bodyDrip(hostile::dripBody(300ms));
  const struct {
    const char* what;
    const HostileServer& server;
    std::string url;
  } cases[] = {
      {"TLS hello never answered", silentTls, silentTls.secureUrl("/doc")},
      {"request never answered", silentHttp, silentHttp.url("/doc")},
      {"body dripping", bodyDrip, bodyDrip.url("/doc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> cancel{false};
    const int acceptedBefore = c.server.connectionsAccepted();
    auto document = std::async(std::launch::async, documentRequest, c.url, &cancel);
    auto picture = std::async(std::launch::async, pictureDownload, c.url, &cancel);
    // Both are under way once the server has accepted both connections.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (c.server.connectionsAccepted() < acceptedBefore + 2 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(c.server.connectionsAccepted(), acceptedBefore + 2);
    const auto flagged = std::chrono::steady_clock::now();
    cancel = true;
    for (auto* running : {&document, &picture}) {
      ASSERT_EQ(running->wait_for(2s), std::future_status::ready);
      const Outcome o = running->get();
      EXPECT_EQ(o.body, "");
    }
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - flagged).count(), 1.0);
  }
}

}  // namespace
}  // namespace velnox
