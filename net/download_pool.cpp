#include "net/download_pool.h"

#include <algorithm>

namespace velnox {

DownloadPool::DownloadPool(PictureFetch fetch, std::size_t workers)
    : m_fetch(std::move(fetch)), m_limit(workers == 0 ? 1 : workers) {}

DownloadPool::~DownloadPool() { stop(); }

bool DownloadPool::submit(std::uint64_t id, Text url, std::function<void(Bytes)> done) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopped) return false;
    m_jobs.push_back({id, std::move(url), std::move(done), std::make_shared<std::atomic<bool>>(false)});
    // Workers are started as the load asks for them, up to the limit.
    if (m_jobs.size() > m_idle && m_workers.size() < m_limit) m_workers.emplace_back([this] { work(); });
  }
  m_wake.notify_one();
  return true;
}

void DownloadPool::abandon(std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_jobs, [&](const Job& j) { return j.id == id; });
  for (auto& [running, cancel] : m_running)
    if (running == id) cancel->store(true);
}

void DownloadPool::stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_jobs.clear();
    for (auto& running : m_running) running.second->store(true);
    workers.swap(m_workers);
  }
  m_wake.notify_all();
  for (std::thread& t : workers) t.join();
}

std::size_t DownloadPool::threads() {
  std::lock_guard lock(m_mutex);
  return m_workers.size();
}

std::size_t DownloadPool::transfers() {
  std::lock_guard lock(m_mutex);
  return m_jobs.size() + m_running.size();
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
    m_running.emplace_back(job.id, job.cancel);
    lock.unlock();
    DownloadOptions options;
    options.cancel = job.cancel.get();
    Bytes bytes = m_fetch(job.url, options);
    if (!job.cancel->load()) job.done(std::move(bytes));
    job.done = nullptr;  // what it holds goes before the next transfer
    lock.lock();
    std::erase_if(m_running, [&](const auto& r) { return r.second == job.cancel; });
  }
}

}  // namespace velnox
