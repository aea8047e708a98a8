#include "net/framed_connection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace velnox {

namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;
// Smaller payloads are cheaper to allocate afresh than to pass back across threads.
constexpr std::size_t kMinRecycled = 64 * 1024;
// A message with at least this much payload still to come is received in place.
constexpr std::size_t kInPlaceMinimum = 16 * 1024;
// Chunks planned ahead in one in-place receive: about one read buffer's worth.
constexpr std::size_t kInPlaceChunks = 8;

}  // namespace

FramedConnection::FramedConnection(sock::Handle handle, Options options) : m_fd(handle), m_options(options) {}

FramedConnection::~FramedConnection() { sock::closeHandle(m_fd); }

bool FramedConnection::shutDown() {
  std::deque<Outgoing> dropped;
  {
    std::lock_guard lock(m_outboxMutex);
    if (m_shutDown.exchange(true)) return false;
    dropped.swap(m_outbox);
    sock::shutdownBoth(m_fd);
  }
  m_outboxCv.notify_all();
  return true;
}

bool FramedConnection::post(Outgoing item) {
  {
    std::lock_guard lock(m_outboxMutex);
    if (m_shutDown.load()) return false;
    m_outbox.push_back(std::move(item));
  }
  m_outboxCv.notify_one();
  return true;
}

FramedConnection::End FramedConnection::writeLoop() {
  std::deque<Outgoing> batch;
  for (;;) {
    {
      std::unique_lock lock(m_outboxMutex);
      m_outboxCv.wait(lock, [&] { return m_shutDown.load() || !m_outbox.empty(); });
      if (m_shutDown.load()) return End::Stopped;
      // Everything queued so far is written without taking the lock again.
      batch.swap(m_outbox);
    }
    for (const Outgoing& item : batch) {
      if (m_shutDown.load()) return End::Stopped;
      if (item.kind == Outgoing::Kind::Close) return End::CloseAsked;
      if (writeItem(item) == Write::Failed) return m_shutDown.load() ? End::Stopped : End::Failed;
    }
    batch.clear();
  }
}

FramedConnection::Write FramedConnection::writeItem(const Outgoing& item) {
  bool started = false;
  Deadline deadline;
  if (item.kind == Outgoing::Kind::Raw) {
    sock::Slice slice{item.bytes.data(), item.bytes.size()};
    return writeSlices(&slice, 1, started, deadline);
  }
  const MessageChunker chunker(item.tag, item.bytes);
  for (std::size_t index = 0; index < chunker.chunkCount(); ++index) {
    const MessageChunker::Chunk chunk = chunker.chunk(index);
    // Header and envelope bytes go out in one vectored send, never as two writes.
    sock::Slice slices[3] = {{chunk.header.data(), chunk.header.size()},
                             {chunk.head.data(), chunk.head.size()},
                             {chunk.payload.data(), chunk.payload.size()}};
    const Write result = writeSlices(slices, 3, started, deadline);
    if (result != Write::Written) return result;
  }
  return Write::Written;
}

std::optional<FramedConnection::Clock::time_point> FramedConnection::limitDeadline(int limit) const {
  // More than `limit` successive waits have passed when the wait after the limit-th ends.
  if (limit <= 0) return std::nullopt;
  return Clock::now() + m_options.waitUnit * (limit + 1);
}

sock::Wait FramedConnection::waitUntil(bool readable, const Deadline& deadline) const {
  // One wait to the deadline, not one per unit: an idle or stalled connection costs no
  // wake-ups of its thread. Shutting down wakes the wait at once.
  for (;;) {
    auto timeout = sock::kNoTimeout;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left <= std::chrono::milliseconds::zero()) return sock::Wait::Timeout;
      timeout = left;
    }
    const sock::Wait wait = readable ? sock::waitReadable(m_fd, timeout) : sock::waitWritable(m_fd, timeout);
    // A wait that ends early without the socket being ready goes on to the deadline.
    if (wait != sock::Wait::Timeout || !deadline) return wait;
  }
}

FramedConnection::Write FramedConnection::writeSlices(sock::Slice* slices, std::size_t count, bool& started,
                                                      Deadline& deadline) {
  std::size_t first = 0;
  while (first < count) {
    if (slices[first].size == 0) {
      ++first;
      continue;
    }
    const long written = sock::sendSlices(m_fd, slices + first, count - first);
    if (written == sock::kFailed || m_shutDown.load()) return Write::Failed;
    if (written > 0) {
      started = true;
      deadline.reset();
      auto rest = static_cast<std::size_t>(written);
      while (rest > 0 && first < count) {
        const std::size_t step = std::min(rest, slices[first].size);
        slices[first].data += step;
        slices[first].size -= step;
        rest -= step;
        if (slices[first].size == 0) ++first;
      }
      continue;
    }
    // The limit counts from the last bytes that went out.
    if (!deadline) deadline = limitDeadline(m_options.sendWaitLimit);
    const sock::Wait wait = waitUntil(false, deadline);
    if (wait == sock::Wait::Failed) return Write::Failed;
    if (wait == sock::Wait::Timeout) {
      // A message that cannot be written is dropped. Once part of it is on the wire the
      // stream can no longer be framed for the peer, so the connection is given up instead.
      return started ? Write::Failed : Write::Dropped;
    }
  }
  return Write::Written;
}

FramedConnection::End FramedConnection::readLoop(Sink& sink) {
  std::vector<char> buffer(kReadBufferSize);
  FrameReassembler reassembler;
  std::vector<FrameEvent> frames;
  // While half a message is silent: when it is given up.
  Deadline stalled;
  while (!m_shutDown.load()) {
    if (!sink.proceed()) return End::Stopped;
    // Receive first and wait only when nothing is there: while bytes stream in, one call
    // per buffer instead of two.
    frames.clear();
    long received = 0;
    const FrameReassembler::PayloadRoom room = reassembler.payloadRoom();
    if (room.data != nullptr && room.messageRest >= kInPlaceMinimum) {
      received = receiveInPlace(reassembler, room, buffer, sink, frames);
    } else {
      received = sock::receive(m_fd, buffer.data(), buffer.size());
      if (received > 0) {
        const std::string_view bytes(buffer.data(), static_cast<std::size_t>(received));
        sink.onBytes(bytes);
        reassembler.feed(bytes, frames);
      }
    }
    if (received == sock::kWouldBlock) {
      // With nothing half-received the reader sleeps until bytes come or the connection is
      // shut down; half a message waits only until the stall limit, counted from its last bytes.
      if (!reassembler.midMessage()) {
        stalled.reset();
      } else if (!stalled) {
        stalled = limitDeadline(m_options.stallLimit);
      }
      const sock::Wait wait = waitUntil(true, stalled);
      if (wait == sock::Wait::Failed) return m_shutDown.load() ? End::Stopped : End::Failed;
      if (wait == sock::Wait::Timeout) {
        // Half a message that stops arriving is given up; the connection stays.
        reassembler.discardPartial();
        stalled.reset();
      }
      continue;
    }
    if (received <= 0) return m_shutDown.load() ? End::Stopped : End::Failed;
    stalled.reset();
    // Nothing after a request to close is handed on.
    const auto close = std::find_if(frames.begin(), frames.end(),
                                    [](const FrameEvent& f) { return f.kind == FrameEvent::Kind::Close; });
    const bool closeAsked = close != frames.end();
    frames.erase(close, frames.end());
    if (!frames.empty() && !sink.onFrames(frames)) return End::Stopped;
    if (closeAsked) return End::CloseAsked;
    takeRecycled(reassembler);
  }
  return End::Stopped;
}

long FramedConnection::receiveInPlace(FrameReassembler& reassembler,
                                      const FrameReassembler::PayloadRoom& room, std::vector<char>& scratch,
                                      Sink& sink, std::vector<FrameEvent>& out) {
  // A large message's payload is received straight into its own memory. The kernel fills
  // the rooms in order: the rest of the current chunk, then, for the chunks a regular sender
  // puts behind it, a header slot and the payload's next stretch, then perhaps the scratch
  // buffer.
  std::array<std::array<char, kChunkHeaderSize>, kInPlaceChunks> headers;
  sock::Room rooms[2 + 2 * kInPlaceChunks];
  std::size_t count = 0;
  rooms[count++] = {room.data, room.chunkRest};
  std::size_t planned = room.chunkRest;
  std::size_t chunks = 0;
  while (chunks < kInPlaceChunks && planned < room.messageRest) {
    const std::size_t length = std::min(kMaxChunkData, room.messageRest - planned);
    rooms[count++] = {headers[chunks].data(), kChunkHeaderSize};
    rooms[count++] = {room.data + planned, length};
    planned += length;
    ++chunks;
  }
  // Bytes after the message go to the scratch buffer and are copied from there; while more
  // of the message is to come than planned, the receive ends with the plan instead.
  if (planned == room.messageRest) rooms[count++] = {scratch.data(), scratch.size()};
  const long received = sock::receiveInto(m_fd, rooms, count);
  if (received <= 0) return received;

  auto rest = static_cast<std::size_t>(received);
  const std::size_t first = std::min(rest, room.chunkRest);
  sink.onBytes(std::string_view(room.data, first));
  reassembler.receivedInPlace(first, out);
  rest -= first;
  for (std::size_t k = 0; k < chunks && rest > 0; ++k) {
    const sock::Room& header = rooms[1 + 2 * k];
    const sock::Room& payload = rooms[2 + 2 * k];
    const std::size_t headerBytes = std::min(rest, kChunkHeaderSize);
    const auto expected = reassembler.continuationHeader(static_cast<std::uint32_t>(payload.size));
    if (headerBytes < kChunkHeaderSize || std::memcmp(header.data, expected.data(), kChunkHeaderSize) != 0) {
      // Not the chunk a regular sender puts here: the bytes from this header on take the
      // ordinary road. They are copied out first, since the header may end the message
      // whose memory holds some of them.
      std::string stream(header.data, headerBytes);
      rest -= headerBytes;
      for (std::size_t j = 2 + 2 * k; j < count && rest > 0; ++j) {
        const std::size_t take = std::min(rest, rooms[j].size);
        stream.append(rooms[j].data, take);
        rest -= take;
      }
      sink.onBytes(stream);
      reassembler.feed(stream, out);
      return received;
    }
    sink.onBytes(std::string_view(header.data, kChunkHeaderSize));
    reassembler.feed(std::string_view(header.data, kChunkHeaderSize), out);
    rest -= kChunkHeaderSize;
    const std::size_t take = std::min(rest, payload.size);
    sink.onBytes(std::string_view(payload.data, take));
    reassembler.receivedInPlace(take, out);
    rest -= take;
  }
  // Whatever came after the planned chunks is in the scratch buffer.
  if (rest > 0) {
    const std::string_view bytes(scratch.data(), rest);
    sink.onBytes(bytes);
    reassembler.feed(bytes, out);
  }
  return received;
}

void FramedConnection::recycle(std::string&& payload) {
  const std::size_t size = payload.capacity();
  if (size < kMinRecycled) return;
  std::lock_guard lock(m_spareMutex);
  if (m_spareBytes + size > kMaxRecycledBuffer) return;
  m_spares.push_back(std::move(payload));
  m_spareBytes += size;
  m_hasSpares = true;
}

void FramedConnection::takeRecycled(FrameReassembler& reassembler) {
  if (!m_hasSpares.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(m_spareMutex);
  if (m_spares.empty()) return;
  std::string& spare = m_spares.back();
  const std::size_t size = spare.capacity();
  reassembler.recycle(std::move(spare));
  // Kept by the reassembler, or refused because it holds one as big already.
  if (spare.capacity() == size) return;
  m_spares.pop_back();
  m_spareBytes -= size;
  m_hasSpares = !m_spares.empty();
}

}  // namespace velnox
