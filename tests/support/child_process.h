#pragma once
// A program run by a test: started with an environment of the test's making, its standard
// output and error written to a file, and never left behind. The destructor kills it (and it
// dies with the test program, should that end first).
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velnox::test {

class ChildProcess {
 public:
  // environment: what to set (a value) or remove (nothing) on top of the test's own.
  ChildProcess(const std::vector<std::string>& command,
               const std::map<std::string, std::optional<std::string>>& environment,
               const std::string& outputFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  bool running();
  void signal(int number);
  // Waits for the end; the wait status, or nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Ends it: `number` first, SIGKILL after `grace`.
  void stop(int number, std::chrono::milliseconds grace);
  // What it wrote so far.
  std::string output() const;

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
  std::string m_outputFile;
};

// Polls `condition` every 20 ms until it holds or `timeout` passes.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout);

}  // namespace velnox::test

#include <thread>

template <class Condition>
bool velnox::test::waitUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
