#pragma once
// The one way the windows' behaviour talks to the server: a client message as a GBK text.
#include "core/app_state.h"
#include "util/text.h"

namespace velnox {

class MessageSender {
 public:
  virtual ~MessageSender() = default;
  // Sends a client message; a refused send is lost.
  virtual void send(const Text& message) = 0;
};

// Sends over the program's one connection, AppState's stream client.
class ConnectionSender final : public MessageSender {
 public:
  explicit ConnectionSender(AppState& state) : m_state(state) {}
  void send(const Text& message) override;

 private:
  AppState& m_state;
};

}  // namespace velnox
