#pragma once
// Workers that fetch pictures side by side, off the thread that delivers messages and off
// the window thread, so that a slow picture host holds up only its own picture. Every
// transfer can be abandoned on its own, and stop() ends them all within moments, whatever
// the hosts are doing.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/http.h"
#include "util/text.h"

namespace velnox {

// Fetches one address; gives up with nothing once options.cancel turns true.
using PictureFetch = std::function<Bytes(const Text& url, const DownloadOptions& options)>;

class DownloadPool {
 public:
  // At most `workers` transfers run at once; more wait for a worker. Whoever submits keeps
  // the number of transfers it wants at once below that, so that none waits.
  DownloadPool(PictureFetch fetch, std::size_t workers);
  ~DownloadPool();  // stop()
  DownloadPool(const DownloadPool&) = delete;
  DownloadPool& operator=(const DownloadPool&) = delete;

  // Fetches url on a worker and hands the bytes to done there, unless abandoned or stopped
  // first. False once stopped.
  bool submit(std::uint64_t id, Text url, std::function<void(Bytes)> done);
  // The transfer is no longer wanted: a waiting one is dropped, a running one gives up within
  // moments; its done does not run unless it is running already. Any thread.
  void abandon(std::uint64_t id);
  // Abandons every transfer under way or waiting and waits for the workers, which takes
  // moments. No done runs after it returns. Not from inside a done.
  void stop();

  // Threads started, and transfers waiting or running (tests, diagnostics).
  std::size_t threads();
  std::size_t transfers();

 private:
  struct Job {
    std::uint64_t id = 0;
    Text url;
    std::function<void(Bytes)> done;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  void work();

  const PictureFetch m_fetch;
  const std::size_t m_limit;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<std::atomic<bool>>>> m_running;
  std::size_t m_idle = 0;
  bool m_stopped = false;
  std::vector<std::thread> m_workers;
};

}  // namespace velnox
