// The program at rest wakes no thread more often than its 10 s tick. The whole program runs in
// a process of its own against the demo service; once it has shown what the service sent at
// start, the context switches of every one of its threads (/proc/PID/task/TID/status,
// voluntary and involuntary) are followed through a quiet window.
//
// The window is a minute: a thread waking once a second shows about eight times the seven
// wake-ups allowed. VELNOX_IDLE_WINDOW_SECONDS sets a shorter one for a quick look.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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

extern char** environ;

namespace velnox::demo {
namespace {

using namespace std::chrono_literals;

struct ThreadWakes {
  std::string name;
  long switches = 0;
};

struct Wakes {
  std::string name;
  long switches = 0;
  long wakeUps = 0;
  bool awake = false;  // switched in the last sample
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

class Child {
 public:
  Child(std::uint16_t debugPort, std::uint16_t productionPort, std::uint16_t httpPort) {
    const std::string ports[] = {std::to_string(debugPort), std::to_string(productionPort),
                                 std::to_string(httpPort)};
    char* argv[] = {const_cast<char*>(VELNOX_IDLE_CHILD), const_cast<char*>(ports[0].c_str()),
                    const_cast<char*>(ports[1].c_str()), const_cast<char*>(ports[2].c_str()), nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (::posix_spawn(&m_pid, VELNOX_IDLE_CHILD, nullptr, nullptr, argv, environ) != 0) m_pid = -1;
  }
  ~Child() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  pid_t pid() const { return m_pid; }
  bool running() const {
    int status = 0;
    return m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == 0;
  }

 private:
  pid_t m_pid = -1;
};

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
  Child child(options.debugPort, options.productionPort, options.httpPort);
  ASSERT_GT(child.pid(), 0);

  // The hello, the service's answers, their pictures, the first tick and the documents are
  // over within a few seconds of the hello; Qt's GUI library runs a housekeeping timer of its
  // own once, about 30 s after start. The quiet window begins after both.
  const auto deadline = started + 30s;
  while (server.debugPeer().messages().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(server.debugPeer().messages().empty()) << "the program never said hello";
  std::this_thread::sleep_until(started + 35s);
  ASSERT_TRUE(child.running());

  // Sampled every 100 ms: a thread wakes once when its count moves in one sample or in a run
  // of samples one after another. The work of one tick (a paint, pictures scaled on Qt's pool
  // threads, a lock taken in turn) switches a thread several times within milliseconds, and
  // is still one wake-up.
  const std::chrono::seconds window = quietWindow();
  std::map<int, Wakes> wakes;
  auto last = readThreads(child.pid());
  for (const auto& [tid, thread] : last) wakes[tid].name = thread.name;
  const auto end = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    const auto now = readThreads(child.pid());
    for (const auto& [tid, thread] : now) {
      Wakes& w = wakes[tid];
      w.name = thread.name;
      const auto before = last.find(tid);
      const long switches = thread.switches - (before == last.end() ? 0 : before->second.switches);
      w.switches += switches;
      if (switches > 0 && !w.awake) ++w.wakeUps;
      w.awake = switches > 0;
    }
    last = now;
  }
  ASSERT_TRUE(child.running());

  // The tick wakes the window thread once per 10 s; one more wake-up is allowed for a tick
  // that falls at either edge of the window, none for anything else.
  const long allowed = static_cast<long>(window / 10s) + 1;
  std::ostringstream all;
  long total = 0, switches = 0;
  for (const auto& [tid, w] : wakes) {
    total += w.wakeUps;
    switches += w.switches;
    all << "  " << tid << " " << w.name << ": " << w.wakeUps << " wake-ups, " << w.switches
        << " context switches\n";
  }
  const auto seconds = static_cast<double>(window.count());
  std::cout << "over " << window.count() << " s: " << total << " wake-ups (" << total / seconds << "/s), "
            << switches << " context switches (" << switches / seconds << "/s)\n"
            << all.str();
  for (const auto& [tid, w] : wakes)
    EXPECT_LE(w.wakeUps, allowed) << "thread " << tid << " (" << w.name << ")\n" << all.str();
}

}  // namespace
}  // namespace velnox::demo
