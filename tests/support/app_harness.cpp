/*
 * Runs an Application against loopback servers so widget tests can drive it in-process. The
 * constructor registers the two documents on the local HTTP server and picks the ports. It starts
 * the protocol test server on the chosen endpoint, then fills the Config and builds the
 * Application last. start() is kept separate so a test can adjust things first. client(),
 * sendToClient(), waitUntil() and receivedTexts() then talk to the running client through the test
 * server and pump Qt events while waiting.
 */
#include "tests/support/app_harness.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <thread>

#include "server/test_server.h"
#include "util/encoding.h"

namespace velnox::test {

Bytes pngPicture(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.constData(), static_cast<size_t>(data.size()));
}

// The m_http initializer reads m_options.https. That works only because m_options is declared
// before m_http.
AppHarness::AppHarness(HarnessOptions options)
    : m_options(std::move(options)), m_http(LocalHttpServer::Options{.https = m_options.https}) {
  m_http.on("/update", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(m_options.updateDocument, "text/html; charset=utf-8");
  });
  m_http.on("/notice", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(m_options.noticeDocument, "text/html; charset=utf-8");
  });
  m_config.debugHost = "127.0.0.1";
  m_config.debugPort = unusedLoopbackPort();
  m_config.productionHost = "127.0.0.1";
  m_config.productionPort = m_options.productionPort ? m_options.productionPort : unusedLoopbackPort();
  // Only the chosen endpoint gets the protocol server. With Nowhere, nothing of the harness
  // listens on either port.
  switch (m_options.serverAt) {
    case HarnessOptions::ServerAt::Debug:
      m_server.start(static_cast<std::uint16_t>(m_config.debugPort));
      break;
    case HarnessOptions::ServerAt::Production:
      m_server.start(static_cast<std::uint16_t>(m_config.productionPort));
      break;
    case HarnessOptions::ServerAt::Nowhere:
      break;
  }
  m_config.updateFeedAddress = m_http.url("/update");
  m_config.noticeFeedAddress = m_http.url("/notice");
  m_config.signupPageAddress = m_http.url("/signup");
  m_config.contactLineUtf8 = "联系作者: author@velnox.example";
  if (m_options.trustCa) m_config.caFile = m_http.caFile();
  // The Application is built only after every config field above is set.
  m_app = std::make_unique<Application>(m_config, services());
}

AppHarness::~AppHarness() {
  // The application is destroyed first, so the client is gone before its server stops.
  m_app.reset();
  m_server.stop();
}

void AppHarness::start() { m_app->start(); }

TestServer::ClientId AppHarness::client(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto open = m_server.openClients();
    // When several clients are open, the last one listed is used. The list is polled every 2 ms
    // until the timeout, without pumping Qt events.
    if (!open.empty()) return open.back();
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void AppHarness::sendToClient(const std::string& gbkText) {
  const auto id = client();
  // The text is re-encoded from GBK to UTF-8 before sending, matching what the server puts on the
  // wire.
  m_server.send(id, toUtf8(gbkText));
}

// A condition that already holds returns true without processing any events. Otherwise each round
// processes up to 10 ms of events and then sleeps 2 ms.
bool AppHarness::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<std::string> AppHarness::receivedTexts() const {
  std::vector<std::string> texts;
  // Payloads are decoded in the order the test server recorded them.
  for (const auto& message : m_server.messages()) texts.push_back(fromUtf8(message.payload));
  return texts;
}

}  // namespace velnox::test
