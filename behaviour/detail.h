#pragma once
// The resource detail window: the request for the selected item, its body text, its cover,
// the notice lines, and scrolling.
#include <QObject>

#include "core/app_state.h"
#include "core/message_sender.h"
#include "net/protocol.h"
#include "util/text.h"
#include "widgets/window_set.h"

namespace velnox {

// The cover shown when the cover download yields nothing: a 640 x 640 JPEG carried as a
// resource.
const Bytes& placeholderPicture();

class DetailBehaviour : public QObject, public DetailEffects {
  Q_OBJECT
 public:
  // state: the side pictures and the notice lines every new window shows.
  // creationWaitMs: how long a new window waits for the answers before it is shown.
  DetailBehaviour(WindowSet& windows, MessageSender& sender, const AppState& state, int creationWaitMs = 500)
      : m_windows(windows), m_sender(sender), m_state(state), m_creationWaitMs(creationWaitMs) {}

  // A double-click on a catalogue row.
  void openDetail();
  // The detail window was built from its form and is not visible yet.
  void onDetailCreated();
  // The detail window is about to be destroyed.
  void onDetailDestroyed();
  // A detail text message, already trimmed.
  void applyDetailText(const Text& trimmedPayload) override;
  // A cover address message with the picture fetched from it (empty: nothing fetched), laid
  // out with the windows as they stand now.
  void applyCoverAddress(const Text& payload, const Bytes& cover) override;
  std::uint64_t coverWindow() override;
  CoverTurn coverTurn() override;
  // The same, laid out with what the cover read in its message's turn.
  void applyCoverInTurn(const Text& payload, const Bytes& cover, const CoverTurn& turn) override;
  // Wheel notches over the canvas or the side pictures (positive: away from the user).
  void scrollByWheel(int notches);
  // The user moved the scroll bar.
  void onScrollBarMoved();

 private:
  Text selectedTitle() const;

  WindowSet& m_windows;
  MessageSender& m_sender;
  const AppState& m_state;
  const int m_creationWaitMs;
  std::uint64_t m_windowsOpened = 0;  // numbers the detail windows, for coverWindow()
};

}  // namespace velnox
