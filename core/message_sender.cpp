/*
 * Sends each message over AppState's stream client; without one, it is dropped.
 */
#include "core/message_sender.h"

#include "net/protocol.h"

namespace velnox {

void ConnectionSender::send(const Text& message) {
  if (m_state.streamClient) sendMessage(*m_state.streamClient, message);
}

}  // namespace velnox
