#pragma once
// A few workers that fetch pictures side by side, off the thread that delivers messages, so
// that a slow picture host holds up only its own picture. Every transfer can be abandoned:
// stop() ends them all within moments, whatever the hosts are doing.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
  DownloadPool(PictureFetch fetch, std::size_t workers);
  ~DownloadPool();  // stop()
  DownloadPool(const DownloadPool&) = delete;
  DownloadPool& operator=(const DownloadPool&) = delete;

  // Fetches url on a worker and hands the bytes to done there, unless stopped first.
  // False once stopped.
  bool submit(Text url, std::function<void(Bytes)> done);
  // Abandons every transfer under way or waiting and waits for the workers, which takes
  // moments. No done runs after it returns. Not from inside a done.
  void stop();

 private:
  struct Job {
    Text url;
    std::function<void(Bytes)> done;
  };
  void work();

  const PictureFetch m_fetch;
  const std::size_t m_limit;
  std::atomic<bool> m_cancel{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  std::size_t m_idle = 0;
  bool m_stopped = false;
  std::vector<std::thread> m_workers;
};

}  // namespace velnox
