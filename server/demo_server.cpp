/*
 * Runs the demo service: two TestServer protocol peers (debug and production) and a cpp-httplib
 * server on its own thread, all answering with the content functions of demo_content.h. start()
 * wires the same callbacks into both peers and opens them. It then binds the HTTP side, adds
 * /update once the port is known, and waits until the listener thread reports running. Any failure
 * undoes what was opened and leaves the reason in m_error. Each new connection receives switches,
 * ads and the catalogue unasked; later messages go to detail or catalogue answers, or else to the
 * AccountBook. An optional dropper thread closes every connection on a period until stop().
 */
#include "server/demo_server.h"

#include "server/http_library.h"

#include <sys/socket.h>

#include <ctime>

#include "net/vocabulary.h"
#include "server/demo_pictures.h"

namespace velnox::demo {

namespace {

// Media type of every HTML page; pictures carry their own type from pictureForPath.
constexpr const char* kHtml = "text/html; charset=utf-8";

// A message as it goes into the log: one line, cut to a readable length.
std::string shown(const std::string& payload) {
  // Carriage returns are dropped and line feeds become spaces, so a multi-line message stays one
  // log line; a 200-byte message is logged as its first 160 bytes followed by "...".
  std::string line;
  for (char c : payload) {
    if (c == '\r') continue;
    line += c == '\n' ? ' ' : c;
  }
  if (line.size() > 160) line = line.substr(0, 160) + "...";
  return line;
}

}  // namespace

// port holds the bound port, or -1 after a failed bind. paths is appended by the logger on
// httplib's worker threads and read by servedPaths(), both under mutex.
struct DemoServer::Http {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::vector<std::string> paths;
};

DemoServer::DemoServer(DemoOptions options)
    : m_options(std::move(options)),
      m_http(std::make_unique<Http>()),
      m_accounts(std::make_unique<AccountBook>()) {}

// stop() also copes with a server that never started or failed to start: each join is guarded by
// joinable(), and a TestServer that is not running returns at once.
DemoServer::~DemoServer() { stop(); }

void DemoServer::log(const std::string& line) const {
  if (m_options.log) m_options.log(line);
}

bool DemoServer::start() {
  // Both peers get the same handlers. The name only tags log lines, and the captured peer pointer
  // lets each reply go back through the endpoint the message came in on.
  for (const auto& endpoint : {std::pair{&m_debug, "debug"}, std::pair{&m_production, "production"}}) {
    // Plain names: clang 14 cannot capture structured bindings in a lambda.
    TestServer* peer = endpoint.first;
    const char* name = endpoint.second;
    // Raw bytes are never kept here; only whole messages, and only when the options ask for them.
    peer->setRecording(m_options.recordMessages, false);
    peer->setOnConnect([this, peer, name](TestServer::ClientId id) { onConnect(*peer, name, id); });
    peer->setOnDisconnect([this, name](TestServer::ClientId id) {
      log(std::string(name) + " client " + std::to_string(id) + " closed");
    });
    peer->setOnMessage([this, peer, name](TestServer::ClientId id, const std::string& payload) {
      onMessage(*peer, name, id, payload);
    });
  }
  // The debug peer opens first, so if the production port then fails, the debug peer is stopped
  // again and a failed start() leaves nothing listening.
  if (!m_debug.start(m_options.debugPort, m_options.host)) {
    m_error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.debugPort);
    return false;
  }
  if (!m_production.start(m_options.productionPort, m_options.host)) {
    m_error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.productionPort);
    m_debug.stop();
    return false;
  }

  Http& http = *m_http;
  // Builds a handler that serves one fixed body. The body is produced once, here, and copied into
  // each response rather than rebuilt per request.
  auto document = [](std::string body) {
    return [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, kHtml);
    };
  };
  http.server.Get("/notice", document(noticeDocument()));
  http.server.Get("/signup", document(signupPage()));
  // The pattern admits only digits and dots, and matches[1] is that captured version string.
  http.server.Get(R"(/download/([0-9.]+))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(downloadPage(request.matches[1].str()), kHtml);
  });
  // Only the single digits 1 to 5 match, so std::stoi always succeeds; a request for /ads/6
  // matches no route and gets httplib's 404.
  http.server.Get(R"(/ads/([1-5]))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(adPage(std::stoi(request.matches[1].str())), kHtml);
  });
  // The whole request path is the lookup key; a path pictureForPath does not know gets 404 with an
  // empty body.
  http.server.Get(R"(/pictures/.*)", [](const httplib::Request& request, httplib::Response& response) {
    if (auto picture = pictureForPath(request.path)) {
      response.set_content(std::move(picture->bytes), picture->mediaType);
    } else {
      response.status = 404;
    }
  });
  // Runs once per answered request, including 404s, so servedPaths() also lists paths that were
  // not found.
  http.server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    {
      std::lock_guard lock(m_http->mutex);
      m_http->paths.push_back(request.path);
    }
    log("http " + request.method + " " + request.path + " " + std::to_string(response.status) + " (" +
        std::to_string(response.body.size()) + " bytes)");
  });

  // cpp-httplib's own choice on Linux is SO_REUSEPORT alone. The demo must listen again at
  // once on the ports of a run that has just ended, over connections its side closed
  // (TIME_WAIT), which SO_REUSEADDR allows; SO_REUSEPORT would also let a second server
  // share the port and take half of the connections, where it must fail to start.
  http.server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // With port 0, bind_to_any_port returns the chosen port or a negative value. With a fixed port,
  // a failed bind is mapped to -1, so the single check below covers both cases.
  http.port = m_options.httpPort == 0
                  ? http.server.bind_to_any_port(m_options.host)
                  : (http.server.bind_to_port(m_options.host, m_options.httpPort) ? m_options.httpPort : -1);
  if (http.port <= 0) {
    m_error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.httpPort);
    m_debug.stop();
    m_production.stop();
    return false;
  }
  // The update document names addresses on this server; with a port picked at bind time it
  // can only be written now.
  http.server.Get("/update", document(updateDocument(m_options.newerVersion, baseUrl())));
  // listen_after_bind blocks until server.stop(). The thread holds the Http by reference, which
  // stays valid because stop() joins the thread before m_http can go away.
  http.thread = std::thread([&http] { http.server.listen_after_bind(); });
  // Polls once a millisecond for up to five seconds, so that start() returns only when requests
  // can be served; on timeout stop() tears down all three sides.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!http.server.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      m_error = "the HTTP side did not start";
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // The dropper exists only with a positive period; stop() wakes it through m_dropWake and joins
  // it.
  if (m_options.dropEvery.count() > 0) m_dropper = std::thread([this] { dropLoop(); });
  return true;
}

// The dropper goes first, so it cannot close connections while the peers are stopping; then the
// HTTP listener, then both peers. m_stopping is set under m_dropMutex so the wait predicate in
// dropLoop sees it.
void DemoServer::stop() {
  {
    std::lock_guard lock(m_dropMutex);
    m_stopping = true;
  }
  m_dropWake.notify_all();
  if (m_dropper.joinable()) m_dropper.join();
  if (m_http->thread.joinable()) {
    m_http->server.stop();
    m_http->thread.join();
  }
  m_debug.stop();
  m_production.stop();
}

std::uint16_t DemoServer::debugPort() const { return m_debug.port(); }
std::uint16_t DemoServer::productionPort() const { return m_production.port(); }
std::uint16_t DemoServer::httpPort() const { return static_cast<std::uint16_t>(m_http->port); }

std::string DemoServer::baseUrl() const { return baseUrlFor(httpPort()); }

std::string DemoServer::baseUrlFor(std::uint16_t port) const {
  return "http://" + m_options.host + ":" + std::to_string(port);
}

// Needs only ports, so a client can be pointed at a demo server running in another process. The
// three HTTP addresses share one base, and the contact line keeps the product default.
Config demoClientConfig(const std::string& host, std::uint16_t debugPort, std::uint16_t productionPort,
                        std::uint16_t httpPort) {
  const std::string base = "http://" + host + ":" + std::to_string(httpPort);
  Config config;
  config.debugHost = host;
  config.debugPort = debugPort;
  config.productionHost = host;
  config.productionPort = productionPort;
  config.updateFeedAddress = base + "/update";
  config.noticeFeedAddress = base + "/notice";
  config.signupPageAddress = base + "/signup";
  config.contactLineUtf8 = Config::productDefaults().contactLineUtf8;
  return config;
}

Config DemoServer::clientConfig() const {
  return demoClientConfig(m_options.host, debugPort(), productionPort(), httpPort());
}

// Only queues a Close for each open client; the connections end later on their writer threads.
void DemoServer::dropConnections() {
  m_debug.closeAll();
  m_production.closeAll();
}

std::vector<std::string> DemoServer::servedPaths() const {
  std::lock_guard lock(m_http->mutex);
  return m_http->paths;
}

// Called on the accepting thread before this client's reader starts, so these three messages are
// queued ahead of any answer to the client.
void DemoServer::onConnect(TestServer& peer, const char* endpoint, TestServer::ClientId id) {
  log(std::string(endpoint) + " client " + std::to_string(id) + " connected");
  // A fresh client gets what the service publishes unasked: the switches, the ads and the
  // catalogue. It asks for the catalogue itself only every five minutes.
  peer.send(id, adSwitchesMessage());
  peer.send(id, adListMessage(baseUrl()));
  peer.send(id, catalogueMessage(std::time(nullptr), m_options.catalogueItems));
}

// Runs on the client's reader thread. A message that is neither a detail nor a catalogue request
// goes to the AccountBook. The book returns an empty list for anything but log-in or sign-up, so
// other messages get no reply. Answers go out in order on the same peer.
void DemoServer::onMessage(TestServer& peer, const char* endpoint, TestServer::ClientId id,
                           const std::string& payload) {
  log(std::string(endpoint) + " client " + std::to_string(id) + ": " + shown(payload));
  std::vector<std::string> answers;
  const auto recognised = recogniseClientMessage(payload);
  if (recognised && recognised->kind == ClientKind::DetailRequest) {
    answers = detailMessages(recognised->payload, baseUrl());
  } else if (recognised && recognised->kind == ClientKind::CatalogueRequest) {
    answers.push_back(catalogueMessage(std::time(nullptr), m_options.catalogueItems));
  } else {
    answers = m_accounts->answer(payload);
  }
  for (const std::string& answer : answers) {
    log("  -> " + shown(answer));
    peer.send(id, answer);
  }
}

void DemoServer::dropLoop() {
  std::unique_lock lock(m_dropMutex);
  // wait_for returns true only once m_stopping is set, which ends the loop; each timeout returns
  // false and drops the connections. The lock is released during the drop, so stop() can set the
  // flag meanwhile.
  while (!m_dropWake.wait_for(lock, m_options.dropEvery, [this] { return m_stopping; })) {
    lock.unlock();
    log("dropping every connection");
    dropConnections();
    lock.lock();
  }
}

}  // namespace velnox::demo
