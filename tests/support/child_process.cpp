/*
 * Runs a command as a child process whose environment is the test program's own with the caller's
 * changes applied, and whose standard output and error go to a file. The constructor builds every
 * argument and environment array before it forks; the child then binds its output, error and input
 * and execs. running() reaps without blocking and keeps the wait status in m_status, which signal,
 * wait and stop all check, so a reaped pid is never signalled again. The destructor stops the
 * child with SIGTERM and falls back to SIGKILL.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

extern char** environ;

namespace velnox::test {

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::string& outputFile)
    : m_outputFile(outputFile) {
  // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // Only inherited entries whose name the caller does not mention are kept, so a name mapped to
    // nothing is removed rather than copied.
    if (environment.count(name) == 0) envText.push_back(entry);
  }
  for (const auto& [name, value] : environment)
    if (value) envText.push_back(name + "=" + *value);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // If the file cannot be opened, no child is started and m_pid stays -1, so started() is false
  // and every other method does nothing.
  if (out < 0) return;
  const pid_t parent = ::getpid();
  m_pid = ::fork();
  if (m_pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would ever come,
    // so the child quits at once.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    ::execvpe(argv[0], argv.data(), env.data());
    ::_exit(127);
  }
  ::close(out);
}

ChildProcess::~ChildProcess() { stop(SIGTERM, std::chrono::milliseconds(3000)); }

bool ChildProcess::running() {
  if (m_pid <= 0 || m_status) return false;
  int status = 0;
  if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
    m_status = status;
    return false;
  }
  return true;
}

void ChildProcess::signal(int number) {
  if (running()) ::kill(m_pid, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (m_pid <= 0) return std::nullopt;
  waitUntil([&] { return !running(); }, timeout);
  return m_status;
}

void ChildProcess::stop(int number, std::chrono::milliseconds grace) {
  if (!running()) return;
  ::kill(m_pid, number);
  if (wait(grace)) return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  if (::waitpid(m_pid, &status, 0) == m_pid) m_status = status;
}

std::string ChildProcess::output() const {
  std::ifstream in(m_outputFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velnox::test
