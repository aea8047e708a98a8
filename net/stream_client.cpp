#include "net/stream_client.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "net/frame_codec.h"
#include "net/framed_connection.h"
#include "net/socket_posix.h"
#include "util/log.h"

namespace velnox {

namespace {

// A message not written, or a message stalled half-received, is given up after more than
// this many successive wait units.
constexpr int kWaitLimit = 20;

// One TCP connection and its reader and writer threads. The handle is closed when the last
// holder lets go, so a thread never polls a handle number that was reused.
struct Connection {
  Connection(sock::Handle handle, StreamClient::EventHandler eventHandler, const StreamClient::Timing& timing)
      : link(handle, FramedConnection::Options{timing.waitUnit, kWaitLimit, kWaitLimit}),
        handler(std::move(eventHandler)) {}

  FramedConnection link;
  const StreamClient::EventHandler handler;
  // Closed by disconnect: none of its events may reach the handler any more. Set under the
  // client's mutex; read by the delivery thread between events.
  std::atomic<bool> closedByUser{false};
  std::thread reader;
  std::thread writer;
};

struct Pending {
  std::shared_ptr<Connection> connection;
  StreamEvent event;
};

class StreamCore : public std::enable_shared_from_this<StreamCore> {
 public:
  explicit StreamCore(StreamClient::Timing timing) : m_timing(timing) {}

  bool connect(int port, const std::string& host, StreamClient::EventHandler handler,
               std::string firstMessage);
  bool send(std::string bytes);
  void disconnect();
  void destroy();
  bool isConnected() const;

 private:
  void readerLoop(const std::shared_ptr<Connection>& connection);
  void writerLoop(const std::shared_ptr<Connection>& connection);
  void deliveryLoop();
  void lose(const std::shared_ptr<Connection>& connection);
  void reap(const std::shared_ptr<Connection>& connection);

  const StreamClient::Timing m_timing;

  mutable std::mutex m_mutex;
  std::shared_ptr<Connection> m_connection;  // the open one, or the last one until reaped
  bool m_connected = false;
  TagCounter m_tags;  // per client object: reconnecting does not restart it
  std::deque<Pending> m_events;
  std::condition_variable m_eventsCv;
  std::atomic<bool> m_stopDelivery{false};
  std::thread m_delivery;

  std::mutex m_connectMutex;  // one connect at a time
  std::mutex m_reapMutex;     // one joiner per thread
  std::atomic<bool> m_destroyed{false};
};

bool StreamCore::connect(int port, const std::string& host, StreamClient::EventHandler handler,
                         std::string firstMessage) {
  if (port < 0 || port > 65535) return false;
  std::lock_guard connectLock(m_connectMutex);
  std::shared_ptr<Connection> previous;
  {
    std::lock_guard lock(m_mutex);
    if (m_destroyed.load() || m_connected) return false;
    previous = m_connection;
  }
  if (previous) reap(previous);

  std::uint32_t address = 0;
  if (!sock::resolveIpv4(host, address)) {
    VELNOX_LOG(Net, "no IPv4 address for " << host);
    return false;
  }
  const sock::Handle fd =
      sock::connectIpv4(address, static_cast<std::uint16_t>(port), m_timing.connectTimeout, m_destroyed);
  if (fd == sock::kInvalid) return false;
  sock::setStreamOptions(fd);
  auto connection = std::make_shared<Connection>(fd, std::move(handler), m_timing);

  std::lock_guard lock(m_mutex);
  if (m_destroyed.load()) return false;  // the connection closes its handle
  m_connection = connection;
  if (!firstMessage.empty()) {
    connection->link.post({FramedConnection::Outgoing::Kind::Framed, m_tags.next(), std::move(firstMessage)});
  }
  m_connected = true;
  if (!m_delivery.joinable()) m_delivery = std::thread([self = shared_from_this()] { self->deliveryLoop(); });
  connection->reader = std::thread([this, connection] { readerLoop(connection); });
  connection->writer = std::thread([this, connection] { writerLoop(connection); });
  return true;
}

bool StreamCore::send(std::string bytes) {
  // The chunk header carries the envelope length in 32 bits.
  if (bytes.size() > kMaxEncodableEnvelope - 64) return false;
  std::lock_guard lock(m_mutex);
  if (!m_connected || !m_connection) return false;
  // Tags are taken under the client's lock, so they reach the wire in their order.
  return m_connection->link.post({FramedConnection::Outgoing::Kind::Framed, m_tags.next(), std::move(bytes)});
}

void StreamCore::disconnect() {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(m_mutex);
    connection = m_connection;
    if (!connection) return;
    if (connection->link.shutDown()) {
      connection->closedByUser = true;
      m_connected = false;
      std::erase_if(m_events, [&](const Pending& p) { return p.connection == connection; });
    }
  }
  reap(connection);
}

void StreamCore::destroy() {
  if (m_destroyed.exchange(true)) return;
  disconnect();
  // A connect in progress sees m_destroyed within a few milliseconds and gives up.
  { std::lock_guard connectLock(m_connectMutex); }
  disconnect();
  {
    std::lock_guard lock(m_mutex);
    m_stopDelivery = true;
    m_events.clear();
  }
  m_eventsCv.notify_all();
  if (m_delivery.joinable()) {
    // Destroyed from inside the handler: the delivery thread ends on its own once the handler
    // returns, and keeps this core alive until then.
    if (m_delivery.get_id() == std::this_thread::get_id()) {
      m_delivery.detach();
    } else {
      m_delivery.join();
    }
  }
}

bool StreamCore::isConnected() const {
  std::lock_guard lock(m_mutex);
  return m_connected;
}

void StreamCore::lose(const std::shared_ptr<Connection>& connection) {
  {
    std::lock_guard lock(m_mutex);
    if (!connection->link.shutDown()) return;  // already closed, by us or by disconnect
    if (m_connection == connection) m_connected = false;
    m_events.push_back({connection, StreamEvent{kConnectionLostEvent, {}}});
  }
  m_eventsCv.notify_one();
}

void StreamCore::reap(const std::shared_ptr<Connection>& connection) {
  std::lock_guard reapLock(m_reapMutex);
  if (connection->reader.joinable()) connection->reader.join();
  if (connection->writer.joinable()) connection->writer.join();
  std::lock_guard lock(m_mutex);
  if (m_connection == connection && connection->link.isShutDown()) m_connection.reset();
}

void StreamCore::readerLoop(const std::shared_ptr<Connection>& connection) {
  // Hands each read's messages to the delivery thread in one go.
  class ToDelivery : public FramedConnection::Sink {
   public:
    ToDelivery(StreamCore& core, const std::shared_ptr<Connection>& connection)
        : m_core(core), m_connection(connection) {}
    bool onFrames(std::vector<FrameEvent>& frames) override {
      bool delivered = false;
      {
        std::lock_guard lock(m_core.m_mutex);
        if (m_connection->link.isShutDown()) return false;
        for (FrameEvent& frame : frames) {
          if (frame.kind != FrameEvent::Kind::Message) continue;
          m_core.m_events.push_back({m_connection, StreamEvent{kMessageEvent, std::move(frame.payload)}});
          delivered = true;
        }
      }
      if (delivered) m_core.m_eventsCv.notify_one();
      return true;
    }

   private:
    StreamCore& m_core;
    const std::shared_ptr<Connection>& m_connection;
  };
  ToDelivery sink(*this, connection);
  // However reading ended, the connection is lost unless it was closed on purpose.
  connection->link.readLoop(sink);
  lose(connection);
}

void StreamCore::writerLoop(const std::shared_ptr<Connection>& connection) {
  if (connection->link.writeLoop() == FramedConnection::End::Failed) lose(connection);
}

void StreamCore::deliveryLoop() {
  std::deque<Pending> batch;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_eventsCv.wait(lock, [&] { return m_stopDelivery.load() || !m_events.empty(); });
    if (m_stopDelivery.load()) return;
    // Every waiting event is taken at once and handed over without the lock.
    batch.swap(m_events);
    lock.unlock();
    for (Pending& pending : batch) {
      if (m_stopDelivery.load()) break;
      Connection& connection = *pending.connection;
      if (connection.closedByUser.load()) continue;
      if (connection.handler) connection.handler(&pending.event);
      // The reader receives a later large message into this memory.
      connection.link.recycle(std::move(pending.event.data));
    }
    // Releases the events and, possibly, the last hold on their connections outside the lock.
    batch.clear();
    lock.lock();
  }
}

}  // namespace

struct StreamClient::Impl {
  std::shared_ptr<StreamCore> core;
};

std::unique_ptr<StreamClient> StreamClient::create() { return create(Timing{}); }

std::unique_ptr<StreamClient> StreamClient::create(Timing timing) {
  return std::unique_ptr<StreamClient>(new StreamClient(timing));
}

StreamClient::StreamClient(Timing timing) : m_impl(std::make_unique<Impl>()) {
  m_impl->core = std::make_shared<StreamCore>(timing);
}

StreamClient::~StreamClient() { destroy(); }

bool StreamClient::connect(int port, const std::string& host, EventHandler handler) {
  return m_impl->core->connect(port, host, std::move(handler), {});
}

bool StreamClient::connect(int port, const std::string& host, EventHandler handler,
                           std::string firstMessage) {
  return m_impl->core->connect(port, host, std::move(handler), std::move(firstMessage));
}

bool StreamClient::send(std::string bytes) { return m_impl->core->send(std::move(bytes)); }

void StreamClient::disconnect() { m_impl->core->disconnect(); }

void StreamClient::destroy() { m_impl->core->destroy(); }

bool StreamClient::isConnected() const { return m_impl->core->isConnected(); }

int StreamClient::eventKind(const StreamEvent* event) {
  if (event == nullptr || (event->kind != 0 && event->kind != 1)) return -1;
  return event->kind;
}

bool StreamClient::eventData(const StreamEvent* event, std::string& out) {
  if (eventKind(event) != kMessageEvent) return false;
  out = event->data;
  return true;
}

bool StreamClient::eventData(const StreamEvent* event, std::string_view& out) {
  if (eventKind(event) != kMessageEvent) return false;
  out = event->data;
  return true;
}

}  // namespace velnox
