// The connection manager without a window: its view is a plain record, and tasks posted to
// "the window thread" run on the test's thread when it drains them. This is where the
// ordering promises are checked (and where ThreadSanitizer watches the worker, the stream
// client's threads and the window side together).
#include "net/connection_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "net/fingerprint.h"
#include "net/stream_client.h"
#include "net/vocabulary.h"
#include "server/test_server.h"
#include "tests/support/hostile_http_server.h"
#include "util/encoding.h"
#include "util/http.h"

namespace velnox {
namespace {

using namespace std::chrono_literals;

const Text kNotConnected = "\xCE\xB4\xC1\xAC\xBD\xD3";
const Text kDebugging = "\xB5\xF7\xCA\xD4\xD6\xD0";
const Text kConnected = "\xD2\xD1\xC1\xAC\xBD\xD3";

// The window thread's queue.
class TaskQueue {
 public:
  void post(ConnectionManager::Task task) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_wake.notify_all();
  }
  // Runs posted tasks until the condition holds (checked between tasks) or time is up.
  bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      ConnectionManager::Task task;
      {
        std::unique_lock lock(m_mutex);
        if (!m_wake.wait_until(lock, end, [&] { return !m_tasks.empty(); })) return condition();
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
    }
    return true;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<ConnectionManager::Task> m_tasks;
};

// The main window as the manager sees it; touched by window-thread tasks only. The log
// records what happened in order.
struct RecordingView final : ConnectionView {
  Text status = kNotConnected;
  Text caption = "Velnox";
  std::vector<std::string> log;
  void setStatusText(const Text& text) override {
    status = text;
    log.push_back("status");
  }
  void setCaption(const Text& text) override { caption = text; }
  Text versionTag() override { return "1.0.3"; }
  void resetLoginButton() override { log.push_back("button"); }
};

// The account hints, ad pictures and covers of received messages, logged in order with the
// view's changes: "ad<slot>:<picture>" and "cover:<picture>".
struct RecordingEffects final : AccountEffects, AdEffects, DetailEffects {
  explicit RecordingEffects(RecordingView& view) : view(view) {}
  void showAccountHint(const Text& payload) override { view.log.push_back("message:" + payload); }
  void applyLoginAccepted(const Text&) override {}
  void applyAdSwitches(const Text&) override {}
  void applyAdList(const std::vector<AdEntry>& entries) override {
    for (const AdEntry& e : entries) view.log.push_back("ad" + std::to_string(e.slot) + ":" + e.picture);
  }
  void applyDetailText(const Text&) override {}
  void applyCoverAddress(const Text&, const Bytes& cover) override { view.log.push_back("cover:" + cover); }
  std::uint64_t coverWindow() override { return window; }
  RecordingView& view;
  std::uint64_t window = 1;  // the detail window open now (0: none)
};

// A picture host: "/hang/..." accepts and never answers; "/slow/<text>" answers <text> after
// 1.5 s; any other path is answered at once with the path's last part.
test::HostileServer pictureHost() {
  return test::HostileServer([](test::HostileConnection& c) {
    if (!c.readRequest()) return;
    const std::string& head = c.request();
    const size_t start = head.find(' ') + 1;
    const std::string path = head.substr(start, head.find(' ', start) - start);
    if (path.starts_with("/hang/")) {
      while (c.pause(100ms)) {
      }
      return;
    }
    if (path.starts_with("/slow/") && !c.pause(1500ms)) return;
    const std::string body = path.substr(path.rfind('/') + 1);
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body);
  });
}

class ConnectionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(production.start(0));
    endpoints.debugPort = unusedLoopbackPort();
    endpoints.productionHost = "127.0.0.1";
    endpoints.productionPort = production.port();
  }
  void TearDown() override {
    if (manager) manager->waitForAttempt();
    client->destroy();
    manager.reset();
  }
  void make(PictureFetch fetch = [](const Text&, const DownloadOptions&) { return Bytes(); }) {
    manager = std::make_unique<ConnectionManager>(
        *client, endpoints, view, [this](ConnectionManager::Task t) { queue.post(std::move(t)); },
        EffectTargets{.account = &effects, .ads = &effects, .detail = &effects}, std::move(fetch));
  }
  // Connected to production, the hello received; the server's id of the client.
  TestServer::ClientId connect() {
    manager->reconnectTick();
    EXPECT_TRUE(queue.runUntil([&] { return view.status == kConnected; }));
    EXPECT_TRUE(production.waitForMessages(1, 5s));
    view.log.clear();
    return production.waitForClient(1, 5s);
  }
  bool logged(const std::string& line) { return std::ranges::find(view.log, line) != view.log.end(); }

  TestServer production;
  Endpoints endpoints;
  std::unique_ptr<StreamClient> client = StreamClient::create();
  RecordingView view;
  RecordingEffects effects{view};
  TaskQueue queue;
  std::unique_ptr<ConnectionManager> manager;
};

TEST_F(ConnectionManagerTest, ReconnectIsAnnouncedBeforeThatConnectionsMessages) {
  make();
  // Production answers with a message the moment the client connects.
  production.setOnConnect(
      [&](TestServer::ClientId id) { production.send(id, serverMessage(EffectKind::AccountHint, "first")); });
  manager->reconnectTick();
  ASSERT_TRUE(queue.runUntil([&] { return view.log.size() >= 2; }));
  EXPECT_EQ(view.log, (std::vector<std::string>{"status", "message:first"}));
  EXPECT_EQ(view.status, kConnected);
  EXPECT_EQ(view.caption, "Velnox  V1.0.3");
  ASSERT_TRUE(production.waitForMessages(1, 5s));
  EXPECT_EQ(fromUtf8(production.messages().front().payload), helloMessage());
}

TEST_F(ConnectionManagerTest, OneAttemptAtATimeAndNoneWhileConnected) {
  make();
  manager->reconnectTick();
  manager->reconnectTick();  // the first attempt may still run: this one is skipped or waits its turn
  ASSERT_TRUE(queue.runUntil([&] { return view.status == kConnected; }));
  manager->waitForAttempt();
  EXPECT_EQ(manager->state(), ConnectionState::Connected);
  view.status = kNotConnected;  // what the window shows decides nothing
  manager->reconnectTick();     // connected: nothing
  EXPECT_FALSE(manager->attemptInFlight());
  EXPECT_NE(production.waitForClient(1, 5s), 0u);
  EXPECT_EQ(production.waitForClient(2, 200ms), 0u);  // never a second connection
}

TEST_F(ConnectionManagerTest, LossAfterMessagesComesLastThenTheNextTickReconnects) {
  make();
  manager->reconnectTick();
  ASSERT_TRUE(queue.runUntil([&] { return view.status == kConnected; }));
  const auto id = production.waitForClient(1, 5s);
  ASSERT_TRUE(production.waitForMessages(1, 5s));  // the first hello, before the server closes
  production.send(id, serverMessage(EffectKind::AccountHint, "a"));
  production.send(id, serverMessage(EffectKind::AccountHint, "b"));
  production.closeClient(id);
  ASSERT_TRUE(queue.runUntil([&] { return view.status == kNotConnected; }));
  EXPECT_EQ(manager->state(), ConnectionState::NotConnected);
  EXPECT_EQ(view.log, (std::vector<std::string>{"status", "message:a", "message:b", "status", "button"}));
  EXPECT_EQ(view.caption,
            "\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xC6\xF4\xB6\xAF\xBB\xF2\xBC\xEC\xB2\xE2\xCD\xF8"
            "\xC2\xE7\xCA\xC7\xB7\xF1\xB3\xA9\xCD\xA8");
  manager->waitForAttempt();
  manager->reconnectTick();
  ASSERT_TRUE(queue.runUntil([&] { return view.status == kConnected; }));
  ASSERT_TRUE(production.waitForMessages(2, 5s));
}

TEST_F(ConnectionManagerTest, StartPrefersTheDebugEndpoint) {
  TestServer debug;
  ASSERT_TRUE(debug.start(0));
  endpoints.debugPort = debug.port();
  make();
  manager->connectAtStart();
  EXPECT_EQ(view.status, kDebugging);
  EXPECT_EQ(manager->state(), ConnectionState::Debugging);
  EXPECT_EQ(view.caption, "Velnox  V1.0.3");
  EXPECT_NE(debug.waitForClient(1, 5s), 0u);
  manager->reconnectTick();  // on the debug endpoint: no attempt at production
  EXPECT_FALSE(manager->attemptInFlight());
  EXPECT_TRUE(production.openClients().empty());
  client->destroy();
}

TEST_F(ConnectionManagerTest, TheHelloIsFirstOnTheWireWhoeverSendsAtOnce) {
  make();
  for (int round = 0; round < 5; ++round) {
    manager->reconnectTick();
    // Another sender tries the moment the connection exists, before the window thread has
    // run anything of the new connection.
    while (!client->isConnected()) std::this_thread::yield();
    sendMessage(*client, catalogueRequest());
    ASSERT_TRUE(production.waitForMessages(2 * (round + 1), 5s));
    const auto received = production.messages();
    EXPECT_EQ(fromUtf8(received[2 * round].payload), helloMessage()) << "round " << round;
    ASSERT_TRUE(queue.runUntil([&] { return view.status == kConnected; }));
    manager->waitForAttempt();
    production.closeClient(production.openClients().front());
    ASSERT_TRUE(queue.runUntil([&] { return view.status == kNotConnected; }));
  }
}

TEST_F(ConnectionManagerTest, APictureThatNeverArrivesDelaysOnlyItself) {
  test::HostileServer host = pictureHost();
  make(downloadBytes);
  const auto id = connect();
  // An ad list whose second picture never comes, then a message right behind it.
  production.send(
      id, serverMessage(EffectKind::AdList, host.url("/a/one") + "|x\r\n" + host.url("/hang/two") + "|y\r\n" +
                                                host.url("/c/three") + "|z"));
  production.send(id, serverMessage(EffectKind::AccountHint, "behind"));
  ASSERT_TRUE(queue.runUntil([&] { return logged("message:behind"); }));
  // The list takes effect in one step, never half of it; once a later list has taken the
  // hanging slot, the rest of it does.
  EXPECT_FALSE(logged("ad1:one"));
  production.send(id, serverMessage(EffectKind::AdList, "bad\r\n" + host.url("/b/two") + "|y"));
  ASSERT_TRUE(queue.runUntil([&] { return logged("ad1:one") && logged("ad3:three") && logged("ad2:two"); }));
}

TEST_F(ConnectionManagerTest, ALatePictureNeverCoversOneOfALaterMessage) {
  test::HostileServer host = pictureHost();
  make(downloadBytes);
  const auto id = connect();
  // Cover 1 lands after cover 2; ad slot 1 of the first list lands after that of the second;
  // slot 2 is in the first list only, so it takes effect with the list that took slot 1.
  production.send(id, serverMessage(EffectKind::CoverAddress, host.url("/slow/old-cover")));
  production.send(id, serverMessage(EffectKind::CoverAddress, host.url("/new-cover")));
  production.send(id, serverMessage(EffectKind::AdList,
                                    host.url("/slow/old-ad") + "|x\r\n" + host.url("/slow/only-ad") + "|y"));
  production.send(id, serverMessage(EffectKind::AdList, host.url("/new-ad") + "|x"));
  // Waits until every transfer has landed or been abandoned, not for a time: whatever
  // could still cover a later picture has had its chance by then.
  ASSERT_TRUE(queue.runUntil(
      [&] { return logged("ad2:only-ad") && logged("cover:new-cover") && manager->pictureTransfers() == 0; },
      10s));
  EXPECT_TRUE(logged("ad1:new-ad"));
  EXPECT_FALSE(logged("cover:old-cover"));
  EXPECT_FALSE(logged("ad1:old-ad"));
}

TEST_F(ConnectionManagerTest, ACoverGoesOnlyToTheDetailWindowOpenInItsTurn) {
  test::HostileServer host = pictureHost();
  make(downloadBytes);
  const auto id = connect();
  effects.window = 0;  // no detail window when the first cover's turn comes
  production.send(id, serverMessage(EffectKind::CoverAddress, host.url("/slow/no-window")));
  production.send(id, serverMessage(EffectKind::AccountHint, "turn1"));
  ASSERT_TRUE(queue.runUntil([&] { return logged("message:turn1"); }));
  effects.window = 1;  // a window opens while that cover is still on its way
  production.send(id, serverMessage(EffectKind::CoverAddress, host.url("/slow/window-one")));
  production.send(id, serverMessage(EffectKind::AccountHint, "turn2"));
  ASSERT_TRUE(queue.runUntil([&] { return logged("message:turn2"); }));
  effects.window = 2;  // and is replaced by another before that second cover lands
  // Both slow covers have landed (or been dropped with their windows): none is left to come.
  ASSERT_TRUE(queue.runUntil([&] { return manager->pictureTransfers() == 0; }, 10s));
  EXPECT_FALSE(logged("cover:no-window"));
  EXPECT_FALSE(logged("cover:window-one"));
  // A cover whose window is still open when it lands takes effect.
  production.send(id, serverMessage(EffectKind::CoverAddress, host.url("/window-two")));
  EXPECT_TRUE(queue.runUntil([&] { return logged("cover:window-two"); }, 5s));
}

TEST_F(ConnectionManagerTest, ExitDoesNotWaitForPicturesThatNeverArrive) {
  test::HostileServer host = pictureHost();
  make(downloadBytes);
  const auto id = connect();
  std::string list;
  for (int i = 1; i <= 5; ++i) list += host.url("/hang/" + std::to_string(i)) + "|x\r\n";
  production.send(id, serverMessage(EffectKind::AdList, list));
  // The transfers set off in the list's turn on the window thread.
  ASSERT_TRUE(queue.runUntil([&] { return host.connectionsAccepted() >= 4; }, 5s));
  const auto start = std::chrono::steady_clock::now();
  manager->shutdown();
  client->destroy();
  manager.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace velnox
