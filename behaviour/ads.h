#pragma once
// The advertising slots: the banner of the main window (slots 1 to 3 in turn) and the two
// side pictures of the detail window (slots 4 and 5).
#include <QObject>
#include <vector>

#include "core/app_state.h"
#include "net/protocol.h"
#include "widgets/services.h"
#include "widgets/window_set.h"

namespace velnox {

class AdBehaviour : public QObject, public AdEffects {
  Q_OBJECT
 public:
  AdBehaviour(WindowSet& windows, AppState& state, Services& services)
      : m_windows(windows), m_state(state), m_services(services) {}

  // An ad switches message: which slots show and where.
  void applyAdSwitches(const Text& payload) override;
  // An ad list message, its pictures already fetched.
  void applyAdList(const std::vector<AdEntry>& entries) override;
  // Every reconnect timer tick, after the connection work: the banner's next picture.
  void rotateBanner();
  // A click on the banner.
  void openBannerLink();
  // A click on a side picture of the detail window.
  void openLeftAdLink();
  void openRightAdLink();

 private:
  WindowSet& m_windows;
  AppState& m_state;
  Services& m_services;
};

}  // namespace velnox
