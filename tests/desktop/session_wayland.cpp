// The shipped program on a Wayland desktop: a headless weston compositor, the program on Qt's
// Wayland platform, and the test's own server on the program's fixed ports (the protocol peer
// on the debug endpoint, the two documents over HTTP). The program must say hello first, show
// the catalogue the server sends, put its window on the compositor under its caption, and end
// cleanly when the session asks it to: exit code 0 and its connection closed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "net/vocabulary.h"
#include "server/demo_content.h"
#include "server/http_library.h"
#include "server/test_server.h"
#include "tests/support/child_process.h"

namespace velnox::test {
namespace {

using namespace std::chrono_literals;

// A private runtime directory for the compositor's socket, removed at the end.
struct RuntimeDir {
  std::filesystem::path path;
  RuntimeDir() {
    std::string name = (std::filesystem::temp_directory_path() / "velnox-wayland-XXXXXX").string();
    if (::mkdtemp(name.data())) path = name;
  }
  ~RuntimeDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// The two documents the program reads at start, on the fixed HTTP port.
class Documents {
 public:
  bool start() {
    m_server.Get("/update", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(demo::updateDocument(false, "http://127.0.0.1:19761"), "text/plain; charset=utf-8");
    });
    m_server.Get("/notice", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(demo::noticeDocument(), "text/plain; charset=utf-8");
    });
    if (!m_server.bind_to_port("127.0.0.1", 19761)) return false;
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    return true;
  }
  ~Documents() {
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  httplib::Server m_server;
  std::thread m_thread;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(WaylandSession, HelloCatalogueAndACleanExit) {
  RuntimeDir runtime;
  ASSERT_FALSE(runtime.path.empty());
  const std::string socket = "velnox-test";
  ChildProcess compositor(
      {"weston", "--backend=headless-backend.so", "--no-config", "--idle-time=0", "--socket=" + socket},
      {{"XDG_RUNTIME_DIR", runtime.path.string()},
       {"WAYLAND_DISPLAY", std::nullopt},
       {"DISPLAY", std::nullopt}},
      (runtime.path / "weston.log").string());
  ASSERT_TRUE(compositor.started());
  ASSERT_TRUE(waitUntil(
      [&] { return std::filesystem::exists(runtime.path / socket) || !compositor.running(); }, 15s));
  ASSERT_TRUE(compositor.running()) << compositor.output();

  TestServer peer;
  ASSERT_TRUE(peer.start(19760)) << "port 19760 is taken";
  Documents documents;
  ASSERT_TRUE(documents.start()) << "port 19761 is taken";

  const std::string logFile = (runtime.path / "velnox.log").string();
  ChildProcess program({VELNOX_PROGRAM},
                       {{"XDG_RUNTIME_DIR", runtime.path.string()},
                        {"WAYLAND_DISPLAY", socket},
                        {"QT_QPA_PLATFORM", "wayland"},
                        {"DISPLAY", std::nullopt},
                        {"QT_LOGGING_RULES", "velnox.*=true"},
                        // The client's side of the Wayland protocol, to see the window made.
                        {"WAYLAND_DEBUG", "client"}},
                       logFile);
  ASSERT_TRUE(program.started());

  // The hello is the first message of the connection. A program that cannot start on the
  // compositor ends at once, and says why.
  EXPECT_TRUE(waitUntil([&] { return peer.messageCount() >= 1 || !program.running(); }, 20s));
  ASSERT_GE(peer.messageCount(), 1u) << program.output();
  const TestServer::ClientId client = peer.messages().at(0).client;
  const auto hello = recogniseClientMessage(peer.messages().at(0).payload);
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->kind, ClientKind::Hello);

  // A catalogue of the test's own, shown in full.
  ASSERT_TRUE(peer.send(
      client,
      serverMessage(EffectKind::CatalogueData,
                    "资源甲#2026-12-01 08:00\r\n资源乙#2026-12-02 09:30\r\n资源丙#2026-12-03 10:45")));
  const std::string shown = "velnox.ui: catalogue shown: 3 rows";
  EXPECT_TRUE(waitUntil([&] { return contains(program.output(), shown) || !program.running(); }, 20s));
  EXPECT_TRUE(contains(program.output(), shown)) << program.output();
  // The main window went to the compositor as a toplevel under the caption of a connected run.
  EXPECT_TRUE(waitUntil([&] { return contains(program.output(), "set_title(\"Velnox  V1.0.3\")"); }, 10s));

  // The session ends: the program closes its window, its connection and itself.
  program.signal(SIGTERM);
  const std::optional<int> status = program.wait(15s);
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_TRUE(peer.waitForClosed(client, 5s));
  EXPECT_TRUE(compositor.running()) << compositor.output();
  const std::string log = program.output();
  EXPECT_FALSE(contains(log, "Could not") || contains(log, "Failed to create")) << log;
}

}  // namespace
}  // namespace velnox::test
