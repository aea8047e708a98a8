/*
 * A TCP peer that speaks the framed protocol for tests: one accepting thread, plus one Peer per
 * connection whose reader and writer threads share a FramedConnection. A single mutex guards the
 * handlers, the peer map, the counters, the recordings and each peer's closed and paused flags.
 * m_changed is notified on every accept, message and close, so the waitFor calls can block on it.
 * Sends are queued through enqueue and written by the peer's writer thread. Incoming messages are
 * counted, optionally recorded and handed to the message handler on the reader thread. The file
 * also holds loopback helpers: a listener that never accepts, and a free-port finder.
 */
#include "server/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>

#include "net/frame_codec.h"
#include "net/framed_connection.h"
#include "net/socket_posix.h"

namespace velnox {

namespace {

// How often the accepting thread looks at its stop flag while idle. A connection's own loops
// sleep until there is something to do or it is shut down; for them this is only the unit of
// limits they do not use.
constexpr std::chrono::milliseconds kPollSlice{50};

}  // namespace

// Held by shared_ptr in m_peers and in both of its threads, so it stays alive while a thread still
// runs after the map lets go of it.
struct TestServer::Peer {
  Peer(ClientId clientId, sock::Handle handle)
      : id(clientId), link(handle, FramedConnection::Options{kPollSlice, 0, 0}) {}

  const ClientId id;
  FramedConnection link;
  // Guarded by the server's mutex.
  bool closed = false;
  bool paused = false;
  // Gives each framed send its tag; only touched in enqueue, under the server mutex.
  TagCounter tags;
  // Every byte read from this client, kept only while raw recording is on; rawReceived returns it.
  std::string raw;
  std::condition_variable resumed;  // pause lifted, or the connection shut down
  std::thread reader;
  std::thread writer;
  // Set as each thread leaves its loop, so the accept loop can join it without waiting.
  std::atomic<bool> readerDone{false};
  std::atomic<bool> writerDone{false};
};

TestServer::TestServer() = default;

TestServer::~TestServer() { stop(); }

void TestServer::setOnMessage(MessageHandler handler) {
  std::lock_guard lock(m_mutex);
  m_onMessage = std::move(handler);
}

void TestServer::setOnConnect(ClientHandler handler) {
  std::lock_guard lock(m_mutex);
  m_onConnect = std::move(handler);
}

void TestServer::setOnDisconnect(ClientHandler handler) {
  std::lock_guard lock(m_mutex);
  m_onDisconnect = std::move(handler);
}

void TestServer::setRecording(bool messages, bool rawBytes) {
  std::lock_guard lock(m_mutex);
  m_recordMessages = messages;
  m_recordRaw = rawBytes;
}

// Returns false when already running or when no listener can be had. With port 0, m_port takes the
// port actually bound. m_stopping is cleared so that a stopped server can start again.
bool TestServer::start(std::uint16_t port, const std::string& host) {
  std::lock_guard lock(m_mutex);
  if (m_running) return false;
  std::uint16_t bound = 0;
  const sock::Handle listener = sock::listenIpv4(host, port, bound);
  if (listener == sock::kInvalid) return false;
  m_listener = listener;
  m_port = bound;
  m_running = true;
  m_stopping = false;
  m_acceptor = std::thread([this] { acceptLoop(); });
  return true;
}

// The acceptor is joined before the listener is closed, so acceptLoop never waits on a closed
// handle. The peers are copied under the lock but joined outside it, because their threads take
// the same mutex to finish.
void TestServer::stop() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_running) return;
    m_stopping = true;
  }
  if (m_acceptor.joinable()) m_acceptor.join();
  sock::closeHandle(m_listener);
  m_listener = sock::kInvalid;
  std::map<ClientId, std::shared_ptr<Peer>> peers;
  {
    std::lock_guard lock(m_mutex);
    peers = m_peers;
    // shutDown ends the link's loops; notify_all wakes a reader held in proceed() by a pause.
    for (auto& [id, peer] : peers) {
      peer->link.shutDown();
      peer->resumed.notify_all();
    }
  }
  for (auto& [id, peer] : peers) {
    if (peer->reader.joinable()) peer->reader.join();
    if (peer->writer.joinable()) peer->writer.join();
  }
  // m_accepted, m_messageCount and m_messages are kept, so a restarted server numbers its clients
  // on from where it stopped. Its running message count carries on as well.
  std::lock_guard lock(m_mutex);
  m_peers.clear();
  m_running = false;
  m_stopping = false;
  m_changed.notify_all();
}

std::uint16_t TestServer::port() const {
  std::lock_guard lock(m_mutex);
  return m_port;
}

// m_stopping is checked at least once per 50 ms slice, so stop() waits about that long at most for
// the join. A failed accept is skipped and the loop goes on.
void TestServer::acceptLoop() {
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping) return;
    }
    if (sock::waitReadable(m_listener, kPollSlice) != sock::Wait::Ready) continue;
    const sock::Handle fd = sock::acceptConnection(m_listener);
    if (fd == sock::kInvalid) continue;
    sock::setStreamOptions(fd);
    // Ended threads are collected here, when a new connection comes in, rather than on a timer.
    reapFinishedPeers();
    std::shared_ptr<Peer> peer;
    ClientHandler onConnect;
    {
      std::lock_guard lock(m_mutex);
      // Ids start at 1 and grow by one per accepted connection, so an id equals its accept order
      // and 0 never names a client.
      peer = std::make_shared<Peer>(m_accepted + 1, fd);
      ++m_accepted;
      m_peers[peer->id] = peer;
      // The handler is copied under the lock and called outside it, so it may call send(), which
      // takes the mutex itself.
      onConnect = m_onConnect;
      // The thread is stored while the lock is held, and reapFinishedPeers and stop() read it
      // under the same lock, so they never see it half assigned.
      peer->writer = std::thread([this, peer] {
        writeLoop(peer);
        peer->writerDone = true;
      });
    }
    // Before the reader starts, so that a client's connect callback precedes its messages.
    if (onConnect) onConnect(peer->id);
    {
      std::lock_guard lock(m_mutex);
      peer->reader = std::thread([this, peer] {
        readLoop(peer);
        peer->readerDone = true;
      });
    }
    // Wakes waitForClient, which counts m_accepted.
    m_changed.notify_all();
  }
}

// Takes only peers whose two threads have both left their loops, so the joins return promptly. The
// joins run outside the lock. The Peer itself stays in m_peers, marked closed.
void TestServer::reapFinishedPeers() {
  // A long run with many short connections would otherwise keep two ended threads (and
  // their stacks) per connection until the server stops.
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(m_mutex);
    for (auto& [id, peer] : m_peers) {
      if (!peer->readerDone.load() || !peer->writerDone.load()) continue;
      if (peer->reader.joinable()) ended.push_back(std::move(peer->reader));
      if (peer->writer.joinable()) ended.push_back(std::move(peer->writer));
    }
  }
  for (std::thread& thread : ended) thread.join();
}

void TestServer::readLoop(const std::shared_ptr<Peer>& peer) {
  class Recorder : public FramedConnection::Sink {
   public:
    Recorder(TestServer& server, Peer& peer) : m_server(server), m_peer(peer) {}
    // Called by the link before each read: blocks while the client is paused, and returns false,
    // ending the read loop, once the link is shut down.
    bool proceed() override {
      // A paused client's bytes stay in the socket.
      std::unique_lock lock(m_server.m_mutex);
      m_peer.resumed.wait(lock, [&] { return !m_peer.paused || m_peer.link.isShutDown(); });
      return !m_peer.link.isShutDown();
    }
    // The message handler is copied under the lock once per read, so onFrames can call it without
    // the lock; a handler set later applies from the next read on.
    void onBytes(std::string_view bytes) override {
      std::lock_guard lock(m_server.m_mutex);
      if (m_server.m_recordRaw) m_peer.raw.append(bytes);
      m_onMessage = m_server.m_onMessage;
    }
    // Each message is counted and recorded under the lock, waiters are woken, then the handler
    // runs outside the lock. The payload goes back to the link through recycle. Frames of other
    // kinds are neither counted nor delivered. Returning true keeps reading.
    bool onFrames(std::vector<FrameEvent>& frames) override {
      for (FrameEvent& frame : frames) {
        const bool message = frame.kind == FrameEvent::Kind::Message;
        {
          std::lock_guard lock(m_server.m_mutex);
          if (message) {
            ++m_server.m_messageCount;
            if (m_server.m_recordMessages) m_server.m_messages.push_back({m_peer.id, frame.payload});
          }
        }
        m_server.m_changed.notify_all();
        if (message && m_onMessage) m_onMessage(m_peer.id, frame.payload);
        m_peer.link.recycle(std::move(frame.payload));
      }
      return true;
    }

   private:
    TestServer& m_server;
    Peer& m_peer;
    MessageHandler m_onMessage;
  };
  Recorder recorder(*this, *peer);
  peer->link.readLoop(recorder);
  // However the read loop ended, the client is marked closed; markClosed also shuts the link, so
  // the writer ends too.
  markClosed(peer);
}

// On a Stopped end the writer marks nothing; the reader still calls markClosed when its own loop
// ends.
void TestServer::writeLoop(const std::shared_ptr<Peer>& peer) {
  // A Close item, a failed write or the end of the connection: the client is closed.
  if (peer->link.writeLoop() != FramedConnection::End::Stopped) markClosed(peer);
}

// Both threads call this. The link is shut and waiters are woken each time, but closed guards the
// rest, so the disconnect handler runs at most once per client. It never runs while stop() is
// under way.
void TestServer::markClosed(const std::shared_ptr<Peer>& peer) {
  ClientHandler onDisconnect;
  {
    std::lock_guard lock(m_mutex);
    peer->link.shutDown();
    peer->resumed.notify_all();
    if (peer->closed) return;
    peer->closed = true;
    if (!m_stopping) onDisconnect = m_onDisconnect;
  }
  m_changed.notify_all();
  if (onDisconnect) onDisconnect(peer->id);
}

// The caller must hold m_mutex; an unknown id gives null.
std::shared_ptr<TestServer::Peer> TestServer::find(ClientId client) const {
  const auto it = m_peers.find(client);
  return it == m_peers.end() ? nullptr : it->second;
}

// Unknown or already shut-down clients get false; otherwise the result is what post reports.
bool TestServer::enqueue(ClientId client, std::string bytes, bool framed, bool close) {
  std::lock_guard lock(m_mutex);
  const auto peer = find(client);
  if (!peer || peer->link.isShutDown()) return false;
  using Kind = FramedConnection::Outgoing::Kind;
  FramedConnection::Outgoing item;
  // close wins over framed: a Close item carries no bytes and takes no tag.
  item.kind = close ? Kind::Close : framed ? Kind::Framed : Kind::Raw;
  // Tags are taken under the lock, so they reach the wire in their order.
  if (framed) item.tag = peer->tags.next();
  item.bytes = std::move(bytes);
  return peer->link.post(std::move(item));
}

bool TestServer::send(ClientId client, std::string payload) {
  return enqueue(client, std::move(payload), true, false);
}

bool TestServer::sendRaw(ClientId client, std::string bytes) {
  return enqueue(client, std::move(bytes), false, false);
}

bool TestServer::closeClient(ClientId client) { return enqueue(client, {}, false, true); }

// Works on a snapshot of the open ids, since closeClient takes the mutex itself; a client that
// closes in between just gets false.
void TestServer::closeAll() {
  for (const ClientId client : openClients()) closeClient(client);
}

// An unknown id is ignored. Lifting a pause wakes the reader waiting in proceed().
void TestServer::setReadingPaused(ClientId client, bool paused) {
  std::lock_guard lock(m_mutex);
  if (const auto peer = find(client)) {
    peer->paused = paused;
    peer->resumed.notify_all();
  }
}

std::vector<TestServer::Received> TestServer::messages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

std::size_t TestServer::messageCount() const {
  std::lock_guard lock(m_mutex);
  return m_messageCount;
}

std::string TestServer::rawReceived(ClientId client) const {
  std::lock_guard lock(m_mutex);
  const auto peer = find(client);
  return peer ? peer->raw : std::string();
}

std::vector<TestServer::ClientId> TestServer::openClients() const {
  std::lock_guard lock(m_mutex);
  std::vector<ClientId> open;
  for (const auto& [id, peer] : m_peers) {
    if (!peer->closed) open.push_back(id);
  }
  return open;
}

// count is a running total since the server was made, across clients and restarts, not a number of
// new messages.
bool TestServer::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_messageCount >= count; });
}

// Since ids follow accept order, the count-th client has id count. For example, waitForClient(2,
// ...) returns 2 once a second connection has arrived, even if the first one has closed; on
// timeout it returns 0.
TestServer::ClientId TestServer::waitForClient(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  if (!m_changed.wait_for(lock, timeout, [&] { return m_accepted >= count; })) return 0;
  return static_cast<ClientId>(count);
}

// An id that was never accepted, or was cleared by stop(), counts as closed.
bool TestServer::waitForClosed(ClientId client, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] {
    const auto peer = find(client);
    return !peer || peer->closed;
  });
}

// Binds a TCP listener on 127.0.0.1. Port 0 gets a free port, which is written back through port.
// Returns the descriptor, or -1 with the socket closed again. SO_REUSEADDR allows rebinding a port
// still in TIME_WAIT.
int listenOnLoopback(int& port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Listens but never accepts, and fills the queue with four pending connections, so a later
// connection to m_port finds the queue already taken.
StalledListener::StalledListener(int port) : m_port(port) {
  m_fd = listenOnLoopback(m_port, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(m_port));
  // A backlog of 0 still takes a connection or two; these fill it.
  for (int i = 0; i < 4; ++i) {
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(filler, F_SETFL, O_NONBLOCK);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    m_fillers.push_back(filler);
  }
  // Gives the non-blocking connects time to reach the queue before the constructor returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

StalledListener::~StalledListener() {
  close();
  for (int filler : m_fillers) ::close(filler);
}

// Closes only the listener, and a second call does nothing; the filler sockets stay open until
// destruction.
void StalledListener::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// Binds port 0 to learn a free port and closes the listener at once; returns 0 if no listener
// could be made.
int unusedLoopbackPort() {
  int port = 0;
  const int fd = listenOnLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace velnox
