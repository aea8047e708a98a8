/*
 * Implements the misbehaving servers. An accept thread hands every accepted socket to a thread of
 * its own that runs the chosen behaviour, and the behaviours talk HTTP through the connection's
 * read, send and pause helpers. Each helper polls in 50 ms steps and each time rechecks the
 * server's shared stopping flag and the connection's age against the safety cap, so a stop or the
 * cap is noticed within one step. Descriptors are recorded in m_openFds under m_mutex and closed
 * only by the destructor, which stops accepting, shuts every socket down to wake blocked
 * behaviours, joins their threads and then closes.
 */
#include "tests/support/hostile_http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace velnox::test {

namespace {

using namespace std::chrono_literals;

// The longest single poll wait, and so the longest delay before a stop or the safety cap is
// noticed.
constexpr auto kPollStep = 50ms;

bool pastCap(const HostileConnection& c) { return c.age() > hostile::kSafetyCap; }

}  // namespace

// ---- Connection -----------------------------------------------------------------------------

bool HostileConnection::readRequest(bool anyBytes) {
  m_request.clear();
  char buffer[4096];
  while (!m_stopping && !pastCap(*this)) {
    pollfd pfd{m_fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(kPollStep.count()));
    // An interrupted poll is retried like a time-out; any other poll error ends the read.
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    // Zero means the client closed its side and a negative value a receive error; either way the
    // head stays incomplete.
    if (n <= 0) return false;
    m_request.append(buffer, static_cast<size_t>(n));
    // The head may arrive in several pieces, so the whole collected text is searched each time;
    // bytes after the blank line stay in m_request too.
    if (anyBytes || m_request.find("\r\n\r\n") != std::string::npos) return true;
  }
  return false;
}

bool HostileConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (m_stopping || pastCap(*this)) return false;
    pollfd pfd{m_fd, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(kPollStep.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // An error or hang-up reported by poll ends the send here instead of leaving it to retry.
    if ((pfd.revents & (POLLERR | POLLHUP)) != 0) return false;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test program, and MSG_DONTWAIT
    // keeps a nearly full send buffer from blocking past the stop checks.
    const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full buffer or an interruption is retried after the next poll; only a real error or zero
    // bytes written ends the send.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return false;
    // A partial send advances the view, so the loop ends only once every byte is written.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool HostileConnection::pause(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    if (m_stopping || pastCap(*this)) return false;
    pollfd pfd{m_fd, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Each wait is the shorter of the time left and one step, so the pause ends on time: 120 ms
    // left waits 50, 50 and then 20.
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::clamp(left, 0ms, kPollStep).count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // Whatever the client sends now is read and dropped; only its leaving matters.
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    // Zero from recv means the client closed; this ends the pause with false.
    if (n <= 0) return false;
  }
  return true;
}

void HostileConnection::reset() {
  // A close with a zero linger time resets the connection. The descriptor number stays
  // ours until the server is destroyed, so a fresh unconnected socket takes its place.
  const linger abort{1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  // dup2 closes the old socket under m_fd, which is what sends the reset, and puts the placeholder
  // in its place so the number is not handed to some other open before the destructor closes it.
  const int placeholder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (placeholder < 0) return;
  ::dup2(placeholder, m_fd);
  ::close(placeholder);
}

// ---- Server ---------------------------------------------------------------------------------

HostileServer::HostileServer(Behaviour behaviour, bool acceptConnections, int backlog)
    : m_behaviour(std::move(behaviour)), m_accepting(acceptConnections) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) throw std::runtime_error("no socket for the hostile server");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address was zero-initialised, so bind asked for port zero; getsockname reads back the port
  // the kernel chose.
  socklen_t length = sizeof address;
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, backlog) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(m_listener);
    throw std::runtime_error("the hostile server cannot listen");
  }
  m_port = ntohs(address.sin_port);
  // Without accepting, no thread runs and every connection stays in the listen queue.
  if (m_accepting) m_acceptor = std::thread([this] { acceptLoop(); });
}

HostileServer::~HostileServer() {
  // Set before the join: the accept loop sees it within one step and exits, and every running
  // behaviour gives up at its next check.
  m_stopping = true;
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(m_mutex);
    // A behaviour blocked on its socket wakes up once the socket is shut down.
    for (const int fd : m_openFds) ::shutdown(fd, SHUT_RDWR);
    connections.swap(m_connections);
  }
  for (std::thread& t : connections) t.join();
  std::lock_guard lock(m_mutex);
  // Closed only after every behaviour thread has ended, so no thread can still be using a
  // descriptor number that is freed here.
  for (const int fd : m_openFds) ::close(fd);
  ::close(m_listener);
}

std::string HostileServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::string HostileServer::secureUrl(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void HostileServer::fillListenQueue() {
  // A few more than the queue holds: the kernel admits backlog + 1, and the excess attempts
  // go unanswered without blocking us (non-blocking connects).
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::lock_guard lock(m_mutex);
    m_openFds.push_back(fd);
  }
  // The handshakes complete in the kernel; the queue is full once it holds more than the
  // backlog (a listening socket reports its queue length and backlog in TCP_INFO).
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(m_listener, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) break;
    // Stops as soon as the queue length exceeds the backlog; otherwise checks every millisecond
    // for up to two seconds, and returns quietly if TCP_INFO cannot be read.
    if (info.tcpi_unacked > info.tcpi_sacked) break;
    std::this_thread::sleep_for(1ms);
  }
}

void HostileServer::acceptLoop() {
  while (!m_stopping) {
    pollfd pfd{m_listener, POLLIN, 0};
    // A poll error and a time-out alike go back to the stopping check.
    if (::poll(&pfd, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_accepted;
    std::lock_guard lock(m_mutex);
    // Recorded before the thread starts, so the destructor shuts this socket down even while its
    // behaviour is still running.
    m_openFds.push_back(fd);
    m_connections.emplace_back([this, fd] {
      // The connection holds a reference to m_stopping; the server outlives every connection
      // thread because its destructor joins them all before it ends.
      HostileConnection connection(fd, m_stopping);
      m_behaviour(connection);
      // Closed only by the destructor: the descriptor number stays ours until then.
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

// ---- Behaviours -----------------------------------------------------------------------------

namespace hostile {

namespace {

// Sends the bytes again and again, up to the byte cap.
void repeat(HostileConnection& c, const std::string& bytes) {
  // The count advances by whole messages, so the flood stops at the first send past kSafetyBytes:
  // plain 64 KiB pieces stop after 4096 sends for 256 MiB.
  for (size_t sent = 0; sent < kSafetyBytes && c.send(bytes); sent += bytes.size()) {
  }
}

}  // namespace

void endlessChunkedBody(HostileConnection& c) {
  if (!c.readRequest()) return;
  if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
  // Each chunk declares 0x10000 bytes in hex and carries exactly that many, so every chunk is well
  // formed and only the last chunk never comes.
  repeat(c, "10000\r\n" + std::string(0x10000, 'x') + "\r\n");
}

void endlessBodyUntilClose(HostileConnection& c) {
  if (!c.readRequest()) return;
  if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")) return;
  repeat(c, std::string(0x10000, 'y'));
}

void terabyteContentLength(HostileConnection& c) {
  if (!c.readRequest()) return;
  if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1099511627776\r\n\r\n")) return;
  repeat(c, std::string(0x10000, 'z'));
}

void endlessHeaderLines(HostileConnection& c) {
  if (!c.readRequest()) return;
  if (!c.send("HTTP/1.1 200 OK\r\n")) return;
  const std::string line = "X-Filler: " + std::string(1000, 'h') + "\r\n";
  repeat(c, line);
}

void endlessHeaderLine(HostileConnection& c) {
  if (!c.readRequest()) return;
  // The header line is left open after its name, so the whole flood that follows is one value with
  // no line break.
  if (!c.send("HTTP/1.1 200 OK\r\nX-Endless: ")) return;
  repeat(c, std::string(0x10000, 'l'));
}

void silentAfterRequest(HostileConnection& c) {
  if (!c.readRequest()) return;
  // pause returns true after each full second while the client stays, so the loop ends when the
  // client leaves, the server stops or the cap passes.
  while (c.pause(1s)) {
  }
}

void silentFromTheStart(HostileConnection& c) {
  while (c.pause(1s)) {
  }
}

void garbageAnswer(HostileConnection& c) {
  // A TLS hello has no blank line, so the first bytes of any kind are enough to answer.
  if (!c.readRequest(true)) return;
  c.send("HTTP/1.1 400 Bad Request\r\n\r\n\x01\x02garbage, not a TLS record\r\n");
}

std::function<void(HostileConnection&)> dripBody(std::chrono::milliseconds interval) {
  return [interval](HostileConnection& c) {
    if (!c.readRequest()) return;
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n")) return;
    // Waits before each byte and sends at most 1000, the announced length, so a client that keeps
    // waiting gets a complete body.
    for (int i = 0; i < 1000 && c.pause(interval); ++i) {
      if (!c.send("d")) return;
    }
  };
}

std::function<void(HostileConnection&)> dripHeaders(std::chrono::milliseconds interval) {
  return [interval](HostileConnection& c) {
    if (!c.readRequest()) return;
    if (!c.send("HTTP/1.1 200 OK\r\nX-Drip: ")) return;
    // Unlike dripBody there is no count: only the client leaving, a stop or the cap ends it.
    while (c.pause(interval) && c.send("d")) {
    }
  };
}

void redirectToItself(HostileConnection& c) {
  while (c.readRequest()) {
    const std::string& request = c.request();
    const size_t start = request.find(' ');
    const size_t end = request.find(' ', start + 1);
    // The target is the second word of the request line; a request line without two spaces falls
    // back to "/".
    const std::string target = start == std::string::npos || end == std::string::npos
                                   ? "/"
                                   : request.substr(start + 1, end - start - 1);
    // Keep-alive, so that the whole loop may run on one connection.
    if (!c.send("HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n")) return;
  }
}

std::function<void(HostileConnection&)> cutShort(std::string bytes, CutEnd end) {
  return [bytes = std::move(bytes), end](HostileConnection& c) {
    if (!c.readRequest() || !c.send(bytes)) return;
    // Close needs nothing here: returning lets the connection thread shut the socket down.
    if (end == CutEnd::Reset) c.reset();
    if (end == CutEnd::Silence) {
      while (c.pause(1s)) {
      }
    }
  };
}

}  // namespace hostile

}  // namespace velnox::test
