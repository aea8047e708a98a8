#include "net/download_pool.h"

namespace velnox {

DownloadPool::DownloadPool(PictureFetch fetch, std::size_t workers)
    : m_fetch(std::move(fetch)), m_limit(workers == 0 ? 1 : workers) {}

DownloadPool::~DownloadPool() { stop(); }

bool DownloadPool::submit(Text url, std::function<void(Bytes)> done) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopped) return false;
    m_jobs.push_back({std::move(url), std::move(done)});
    // Workers are started as the load asks for them, up to the limit.
    if (m_jobs.size() > m_idle && m_workers.size() < m_limit) m_workers.emplace_back([this] { work(); });
  }
  m_wake.notify_one();
  return true;
}

void DownloadPool::stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_cancel = true;
    m_jobs.clear();
    workers.swap(m_workers);
  }
  m_wake.notify_all();
  for (std::thread& t : workers) t.join();
}

void DownloadPool::work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_wake.wait(lock, [&] { return m_stopped || !m_jobs.empty(); });
    --m_idle;
    if (m_stopped) return;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    DownloadOptions options;
    options.cancel = &m_cancel;
    Bytes bytes = m_fetch(job.url, options);
    if (!m_cancel.load()) job.done(std::move(bytes));
    lock.lock();
  }
}

}  // namespace velnox
