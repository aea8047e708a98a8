// Throughput of the stream client and the test server over loopback, each beside a raw
// baseline over the same loopback: plain sockets moving the same wire bytes in the same
// chunk sizes, with no framing, queue or delivery thread.
//
// Loopback throughput on a shared machine wanders by tens of percent from one moment to the
// next, so each comparison runs in rounds: one batch over the raw pair and one over ours,
// back to back, the order alternating. The ratio printed at the end is the median of the
// per-round ratios. Within a round each side is tried a few times and its quickest try
// counts: a try that another process interrupted says nothing about either side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/frame_codec.h"
#include "net/socket_posix.h"
#include "net/stream_client.h"
#include "server/test_server.h"

namespace {

using namespace std::chrono_literals;
using velnox::StreamClient;
using velnox::TestServer;
namespace sock = velnox::sock;

constexpr std::size_t kBigPayload = 1024 * 1024;
constexpr int kBigBatch = 8;
constexpr std::size_t kSmallPayload = 100;
constexpr int kSmallBatch = 2000;

// Counts up to a target and lets one thread wait for it.
class Counter {
 public:
  void add(std::size_t n) {
    const std::size_t now = m_count.fetch_add(n) + n;
    if (now >= m_target.load()) {
      std::lock_guard lock(m_mutex);
      m_cv.notify_all();
    }
  }
  // Raises the target by n and waits until the count reaches it.
  bool waitMore(std::size_t n, const std::function<void()>& produce) {
    const std::size_t target = m_target.fetch_add(n) + n;
    produce();
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, 30s, [&] { return m_count.load() >= target; });
  }

 private:
  std::atomic<std::size_t> m_count{0};
  std::atomic<std::size_t> m_target{0};
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

// The wire records one message becomes: header plus envelope part, chunk by chunk.
std::vector<std::string> wireChunks(const std::string& payload) {
  const std::string wire = velnox::encodeMessage("0011", payload);
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < wire.size(); at += velnox::kChunkHeaderSize + velnox::kMaxChunkData) {
    chunks.push_back(wire.substr(at, velnox::kChunkHeaderSize + velnox::kMaxChunkData));
  }
  return chunks;
}

// Two connected loopback sockets, configured like the product's, and a thread that reads
// the receiving end and counts bytes.
class RawPair {
 public:
  RawPair() {
    std::uint16_t port = 0;
    m_listener = sock::listenIpv4("127.0.0.1", 0, port);
    std::uint32_t address = 0;
    sock::resolveIpv4("127.0.0.1", address);
    std::atomic<bool> never{false};
    m_sender = sock::connectIpv4(address, port, 2s, never);
    while ((m_receiver = sock::acceptConnection(m_listener)) == sock::kInvalid) {
      sock::waitReadable(m_listener, 10ms);
    }
    sock::setStreamOptions(m_sender);
    sock::setStreamOptions(m_receiver);
    m_reader = std::thread([this] {
      std::vector<char> buffer(64 * 1024);
      while (!m_stop.load()) {
        if (sock::waitReadable(m_receiver, 20ms) != sock::Wait::Ready) continue;
        const long n = sock::receive(m_receiver, buffer.data(), buffer.size());
        if (n > 0) received.add(static_cast<std::size_t>(n));
        if (n == 0 || n == sock::kFailed) break;
      }
    });
  }
  ~RawPair() {
    m_stop = true;
    sock::shutdownBoth(m_sender);
    m_reader.join();
    sock::closeHandle(m_sender);
    sock::closeHandle(m_receiver);
    sock::closeHandle(m_listener);
  }

  // One send per record, as the framed writers do per chunk.
  void write(const std::string& record) {
    std::size_t done = 0;
    while (done < record.size()) {
      const sock::Slice slice{record.data() + done, record.size() - done};
      const long n = sock::sendSlices(m_sender, &slice, 1);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n == sock::kFailed) {
        return;
      } else {
        sock::waitWritable(m_sender, 100ms);
      }
    }
  }

  Counter received;

 private:
  sock::Handle m_listener = sock::kInvalid;
  sock::Handle m_sender = sock::kInvalid;
  sock::Handle m_receiver = sock::kInvalid;
  std::atomic<bool> m_stop{false};
  std::thread m_reader;
};

// A client connected to a test server; the server counts what reaches it, the client's
// handler what reaches the client.
struct FramedPair {
  FramedPair() {
    server.setRecording(false, false);
    server.setOnMessage([this](TestServer::ClientId, const std::string&) { atServer.add(1); });
    server.start(0);
    client = StreamClient::create();
    client->connect(server.port(), "127.0.0.1", [this](const StreamEvent* event) {
      // The payload is taken as the connection manager takes it.
      std::string_view bytes;
      if (StreamClient::eventData(event, bytes)) atClient.add(1);
    });
    id = server.waitForClient(1, 5s);
  }
  using StreamEvent = velnox::StreamEvent;

  // The counters outlive the server's and the client's threads that add to them.
  Counter atServer;
  Counter atClient;
  TestServer server;
  std::unique_ptr<StreamClient> client;
  TestServer::ClientId id = 0;
};

// The rounds of one comparison: a batch over the raw pair and a batch over ours, back to
// back, in alternating order, so both meet the same moment of a shared machine. The figure
// is the median of the per-round ratios.
struct Rounds {
  std::vector<double> ratios;     // raw time / our time, per round (the same messages both ways)
  std::vector<double> oursRates;  // messages per second
  std::vector<double> rawRates;
};
std::map<std::string, Rounds> g_rounds;

constexpr int kWarmUpRounds = 3;
constexpr int kTriesPerRound = 3;

// The value below which the given share of the values lie (nearest rank).
double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}
double median(const std::vector<double>& values) { return quantile(values, 0.5); }

// Seconds one batch takes; prepare runs untimed first.
double timeBatch(const std::function<void()>& prepare, const std::function<bool()>& run) {
  if (prepare) prepare();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = run();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return ok ? took.count() : -1.0;
}

struct Side {
  std::function<void()> prepare;  // untimed, before each batch (the caller's own copies)
  std::function<bool()> run;      // moves one batch and waits until it has all arrived
};

void compare(benchmark::State& state, const char* name, const Side& raw, const Side& ours, int batch) {
  for (int i = 0; i < kWarmUpRounds; ++i) {
    timeBatch(raw.prepare, raw.run);
    timeBatch(ours.prepare, ours.run);
  }
  Rounds& rounds = g_rounds[name];
  rounds = Rounds{};
  bool rawFirst = true;
  for (auto _ : state) {
    double rawTime = 1e9;
    double oursTime = 1e9;
    bool stalled = false;
    for (int i = 0; i < kTriesPerRound; ++i) {
      double r = 0;
      double o = 0;
      if (rawFirst) {
        r = timeBatch(raw.prepare, raw.run);
        o = timeBatch(ours.prepare, ours.run);
      } else {
        o = timeBatch(ours.prepare, ours.run);
        r = timeBatch(raw.prepare, raw.run);
      }
      rawFirst = !rawFirst;
      stalled = stalled || r <= 0 || o <= 0;
      rawTime = std::min(rawTime, r);
      oursTime = std::min(oursTime, o);
    }
    if (stalled) {
      state.SkipWithError("a transfer stalled");
      break;
    }
    state.SetIterationTime(oursTime);
    rounds.ratios.push_back(rawTime / oursTime);
    rounds.oursRates.push_back(batch / oursTime);
    rounds.rawRates.push_back(batch / rawTime);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  // The middle half of the per-round ratios shows how far one round can be trusted.
  state.counters["ratio"] = median(rounds.ratios);
  state.counters["ratio_q25"] = quantile(rounds.ratios, 0.25);
  state.counters["ratio_q75"] = quantile(rounds.ratios, 0.75);
}

// The raw side: the same wire records, one send each.
Side rawSide(RawPair& pair, std::size_t payloadSize, int batch) {
  auto chunks = std::make_shared<std::vector<std::string>>(wireChunks(std::string(payloadSize, 'r')));
  std::size_t wireBytes = 0;
  for (const auto& c : *chunks) wireBytes += c.size();
  return Side{nullptr, [&pair, chunks, wireBytes, batch] {
                return pair.received.waitMore(wireBytes * batch, [&] {
                  for (int i = 0; i < batch; ++i) {
                    for (const auto& c : *chunks) pair.write(c);
                  }
                });
              }};
}

void BM_Client_To_Server_1MiB(benchmark::State& state) {
  RawPair raw;
  FramedPair framed;
  const std::string payload(kBigPayload, 'c');
  std::vector<std::string> batch;
  // The caller's own copies are made untimed and handed over, as the raw writer's chunks are.
  const Side ours{[&] { batch.assign(kBigBatch, payload); },
                  [&] {
                    return framed.atServer.waitMore(kBigBatch, [&] {
                      for (auto& message : batch) framed.client->send(std::move(message));
                    });
                  }};
  compare(state, "BM_Client_To_Server_1MiB", rawSide(raw, kBigPayload, kBigBatch), ours, kBigBatch);
}

void BM_Server_To_Client_1MiB(benchmark::State& state) {
  RawPair raw;
  FramedPair framed;
  const std::string payload(kBigPayload, 's');
  std::vector<std::string> batch;
  const Side ours{[&] { batch.assign(kBigBatch, payload); },
                  [&] {
                    return framed.atClient.waitMore(kBigBatch, [&] {
                      for (auto& message : batch) framed.server.send(framed.id, std::move(message));
                    });
                  }};
  compare(state, "BM_Server_To_Client_1MiB", rawSide(raw, kBigPayload, kBigBatch), ours, kBigBatch);
}

void BM_Server_To_Client_100B(benchmark::State& state) {
  RawPair raw;
  FramedPair framed;
  const std::string payload(kSmallPayload, 'm');
  const Side ours{nullptr, [&] {
                    return framed.atClient.waitMore(kSmallBatch, [&] {
                      for (int i = 0; i < kSmallBatch; ++i) framed.server.send(framed.id, payload);
                    });
                  }};
  compare(state, "BM_Server_To_Client_100B", rawSide(raw, kSmallPayload, kSmallBatch), ours, kSmallBatch);
}

BENCHMARK(BM_Client_To_Server_1MiB)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Server_To_Client_1MiB)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Server_To_Client_100B)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Every round of every repetition counts toward the medians.
  auto ratio = [&](const char* ours, const char* base, double goal) {
    const auto it = g_rounds.find(ours);
    if (it == g_rounds.end() || it->second.ratios.empty()) return;
    const Rounds& r = it->second;
    std::printf("%-26s %10.1f msg/s  vs %-12s %10.1f msg/s  ratio %.2f (goal >= %.2f)\n", ours,
                median(r.oursRates), base, median(r.rawRates), median(r.ratios), goal);
  };
  ratio("BM_Client_To_Server_1MiB", "BM_Raw_1MiB", 0.85);
  ratio("BM_Server_To_Client_1MiB", "BM_Raw_1MiB", 0.85);
  ratio("BM_Server_To_Client_100B", "BM_Raw_100B", 0.85);
  benchmark::Shutdown();
  return 0;
}
