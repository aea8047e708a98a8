#pragma once
// One TCP connection that speaks the framing: the socket, a reader that reassembles what
// arrives, and a writer that puts whole messages on the wire, each chunk's header and
// envelope bytes in one vectored send. The stream client and the test server both run their
// connections on it, so the two ends of the link cannot drift apart.
//
// The owner runs readLoop and writeLoop on threads of its own and decides what an ended
// loop means. Every other operation may be called from any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/frame_codec.h"
#include "net/socket_posix.h"

namespace velnox {

class FramedConnection {
 public:
  struct Options {
    // The unit of the two limits below. An idle loop does not wake by the unit: it sleeps
    // until there is something to do or the connection is shut down.
    std::chrono::milliseconds waitUnit{1000};
    // A message half-received and silent for more than this many successive waits is
    // dropped and the connection stays; 0: never.
    int stallLimit = 0;
    // A message not written after more than this many successive waits for room is given
    // up; 0: wait as long as the connection is open.
    int sendWaitLimit = 0;
  };

  struct Outgoing {
    enum class Kind {
      Framed,  // bytes is a payload, framed under tag
      Raw,     // bytes go out exactly as given
      Close,   // the writer ends once everything before it is written
    };
    Kind kind = Kind::Framed;
    std::string tag;  // four ASCII digits, Framed only
    std::string bytes;
  };

  enum class End {
    Failed,      // the peer closed, the socket failed, or a half-written message was given up
    CloseAsked,  // a zero-length message arrived (reading), or a Close item came (writing)
    Stopped,     // shutDown, or the owner's callback said stop
  };

  // Receives what the reader completes; runs on the reading thread.
  class Sink {
   public:
    virtual ~Sink() = default;
    // Before each wait for bytes; may block (a paused reader). False stops reading.
    virtual bool proceed() { return true; }
    // Every piece of bytes as it came off the socket.
    virtual void onBytes(std::string_view /*bytes*/) {}
    // The frames one receive completed, in order; a zero-length message is never among
    // them (reading ends with CloseAsked instead). False stops reading.
    virtual bool onFrames(std::vector<FrameEvent>& frames) = 0;
  };

  // Takes over the handle and closes it when destroyed.
  FramedConnection(sock::Handle handle, Options options);
  ~FramedConnection();
  FramedConnection(const FramedConnection&) = delete;
  FramedConnection& operator=(const FramedConnection&) = delete;

  sock::Handle handle() const { return m_fd; }

  // Ends both directions, drops what is queued and wakes both loops; later posts are
  // refused. True for the call that shut it down.
  bool shutDown();
  bool isShutDown() const { return m_shutDown.load(); }

  // Queues an item for the writer; false once shut down.
  bool post(Outgoing item);

  // Write queued items in order, and read until the connection ends; see End.
  End writeLoop();
  End readLoop(Sink& sink);

  // Hands a handled payload's memory back to the reader, from any thread: the next large
  // message is received into pages already in place instead of fresh ones.
  void recycle(std::string&& payload);

 private:
  enum class Write { Written, Dropped, Failed };
  using Clock = std::chrono::steady_clock;
  using Deadline = std::optional<Clock::time_point>;
  // When more than `limit` successive waits will have passed from now; none for 0.
  Deadline limitDeadline(int limit) const;
  // Waits for the socket until the deadline (none: as long as it takes).
  sock::Wait waitUntil(bool readable, const Deadline& deadline) const;
  Write writeSlices(sock::Slice* slices, std::size_t count, bool& started, Deadline& deadline);
  Write writeItem(const Outgoing& item);
  void takeRecycled(FrameReassembler& reassembler);
  long receiveInPlace(FrameReassembler& reassembler, const FrameReassembler::PayloadRoom& room,
                      std::vector<char>& scratch, Sink& sink, std::vector<FrameEvent>& out);

  const sock::Handle m_fd;
  const Options m_options;
  std::atomic<bool> m_shutDown{false};

  std::mutex m_outboxMutex;
  std::condition_variable m_outboxCv;
  std::deque<Outgoing> m_outbox;

  std::mutex m_spareMutex;
  std::vector<std::string> m_spares;  // at most kMaxRecycledBuffer bytes in all
  std::size_t m_spareBytes = 0;
  std::atomic<bool> m_hasSpares{false};
};

}  // namespace velnox
