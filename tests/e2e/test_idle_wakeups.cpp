// The program at rest wakes no thread more often than its 10 s tick. The whole program runs in
// a process of its own against the demo service; once it has shown what the service sent at
// start, the context switches of every one of its threads (/proc/PID/task/TID/status,
// voluntary and involuntary) are followed through a quiet window.
//
// The window is a minute: a thread waking once a second switches at least sixty times, where
// 42 are allowed. VELNOX_IDLE_WINDOW_SECONDS sets a shorter one for a quick look.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "server/demo_server.h"
#include "server/test_server.h"
#include "tests/support/child_process.h"

namespace velnox::demo {
namespace {

using namespace std::chrono_literals;

struct ThreadWakes {
  std::string name;
  long switches = 0;
};

// Every thread of the process: its name and its context switches so far.
std::map<int, ThreadWakes> readThreads(pid_t pid) {
  std::map<int, ThreadWakes> threads;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    ThreadWakes wakes;
    for (std::string line; std::getline(status, line);) {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "Name:") std::getline(fields >> std::ws, wakes.name);
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        long count = 0;
        fields >> count;
        wakes.switches += count;
      }
    }
    threads[std::stoi(task.path().filename().string())] = wakes;
  }
  return threads;
}

std::chrono::seconds quietWindow() {
  const char* text = std::getenv("VELNOX_IDLE_WINDOW_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

TEST(Idle, NoThreadWakesMoreOftenThanTheTick) {
  DemoOptions options;
  options.debugPort = static_cast<std::uint16_t>(unusedLoopbackPort());
  options.productionPort = static_cast<std::uint16_t>(unusedLoopbackPort());
  options.httpPort = static_cast<std::uint16_t>(unusedLoopbackPort());
  DemoServer server(options);
  ASSERT_TRUE(server.start()) << server.error();
  const auto started = std::chrono::steady_clock::now();
  test::ChildProcess child({VELNOX_IDLE_CHILD, std::to_string(options.debugPort),
                            std::to_string(options.productionPort), std::to_string(options.httpPort)},
                           {{"QT_QPA_PLATFORM", "offscreen"}}, testing::TempDir() + "velnox_idle_child.txt");
  ASSERT_TRUE(child.started());

  // The hello, the service's answers, their pictures, the first tick and the documents are
  // over within a few seconds of the hello; Qt's GUI library runs a housekeeping timer of its
  // own once, about 30 s after start. The quiet window begins after both.
  ASSERT_TRUE(server.debugPeer().waitForMessages(1, 30s)) << "the program never said hello";
  const std::size_t sent = server.debugPeer().messages().size();
  std::this_thread::sleep_until(started + 35s);
  ASSERT_TRUE(child.running());

  // Over the window the program has nothing to send: the wait for one more message is the
  // window, and its running out is the first thing checked.
  const std::chrono::seconds window = quietWindow();
  const auto before = readThreads(child.pid());
  EXPECT_FALSE(server.debugPeer().waitForMessages(sent + 1, window)) << "the idle program sent a message";
  const auto after = readThreads(child.pid());
  ASSERT_TRUE(child.running());

  // Each wake-up switches a thread out at least once when it sleeps again, and one tick's work
  // (a paint, pictures scaled on Qt's pool threads, a lock taken in turn) a few times within
  // milliseconds: measured, three or four per tick on the window thread. Six a tick are
  // allowed, for every tick in the window and one at its edge; a thread waking once a second
  // switches at least sixty times a minute.
  const long ticks = static_cast<long>(window / 10s) + 1;
  const long allowed = 6 * ticks;
  std::ostringstream all;
  long total = 0;
  std::map<int, long> switches;
  for (const auto& [tid, thread] : after) {
    const auto earlier = before.find(tid);
    switches[tid] = thread.switches - (earlier == before.end() ? 0 : earlier->second.switches);
    total += switches[tid];
    all << "  " << tid << " " << thread.name << ": " << switches[tid] << " context switches\n";
  }
  std::cout << "over " << window.count() << " s: " << total << " context switches ("
            << static_cast<double>(total) / static_cast<double>(window.count()) << "/s)\n"
            << all.str();
  for (const auto& [tid, count] : switches)
    EXPECT_LE(count, allowed) << "thread " << tid << " (" << after.at(tid).name << ")\n" << all.str();
}

}  // namespace
}  // namespace velnox::demo
