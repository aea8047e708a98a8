#pragma once
// What the window benchmarks share: a monotonic clock in milliseconds, and the application
// started on loopback with no protocol server (both endpoints closed ports) and the two
// documents from a local HTTP server, so start-up passes and the main window is shown.
#include <time.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/application.h"
#include "server/http_library.h"
#include "server/test_server.h"

namespace velnox::bench {

inline double monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

class LoopbackApp {
 public:
  // noticeDocument: the notice document's body (UTF-8); contactLineUtf8 empty keeps the default.
  explicit LoopbackApp(const std::string& noticeDocument, const std::string& contactLineUtf8 = {}) {
    m_http.Get("/update", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("【1.0.3】【http://127.0.0.1/velnox-setup.exe】summary",
                           "text/html; charset=utf-8");
    });
    m_http.Get("/notice", [noticeDocument](const httplib::Request&, httplib::Response& response) {
      response.set_content(noticeDocument, "text/html; charset=utf-8");
    });
    const int httpPort = m_http.bind_to_any_port("127.0.0.1");
    m_httpThread = std::thread([this] { m_http.listen_after_bind(); });
    while (!m_http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "http://127.0.0.1:" + std::to_string(httpPort);
    Config config;
    config.debugHost = "127.0.0.1";
    config.debugPort = unusedLoopbackPort();
    config.productionHost = "127.0.0.1";
    config.productionPort = unusedLoopbackPort();
    config.updateFeedAddress = base + "/update";
    config.noticeFeedAddress = base + "/notice";
    config.signupPageAddress = base + "/signup";
    if (!contactLineUtf8.empty()) config.contactLineUtf8 = contactLineUtf8;
    m_app = std::make_unique<Application>(config);
    m_app->start();
    QCoreApplication::processEvents();
  }
  ~LoopbackApp() {
    m_app.reset();
    m_http.stop();
    m_httpThread.join();
  }
  LoopbackApp(const LoopbackApp&) = delete;
  LoopbackApp& operator=(const LoopbackApp&) = delete;

  Application& app() const { return *m_app; }

 private:
  httplib::Server m_http;
  std::thread m_httpThread;
  std::unique_ptr<Application> m_app;
};

}  // namespace velnox::bench
