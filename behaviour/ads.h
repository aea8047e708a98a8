#pragma once
// The advertising slots: the banner of the main window (slots 1 to 3 in turn) and the two
// side pictures of the detail window (slots 4 and 5).
#include <QObject>
#include <QPointer>
#include <array>
#include <memory>
#include <vector>

#include "core/app_state.h"
#include "net/protocol.h"
#include "widgets/services.h"
#include "widgets/window_set.h"

namespace velnox {

class AdBehaviour : public QObject, public AdEffects {
  Q_OBJECT
 public:
  AdBehaviour(WindowSet& windows, AppState& state, Services& services);

  // An ad switches message: which slots show and where.
  void applyAdSwitches(const Text& payload) override;
  // An ad list in its message's turn: which banner slots the rotation cycles over.
  void adListTurn(std::size_t lines, const std::vector<AdEntry>& entries) override;
  // An ad list message, its pictures already fetched, in one step.
  void applyAdList(const std::vector<AdEntry>& entries) override;
  bool windowAwaits(int slot) override;
  // Every reconnect timer tick, after the connection work: the banner's next picture.
  void rotateBanner();
  // A click on the banner.
  void openBannerLink();
  // A click on a side picture of the detail window.
  void openLeftAdLink();
  void openRightAdLink();

 private:
  static void showOnWindow(QPointer<DetailWindow>& awaiting, DetailWindow* live, int slot,
                           const Bytes& picture);

  WindowSet& m_windows;
  AppState& m_state;
  Services& m_services;
  // Whether the latest ad list had fewer than five lines, and which banner slots it filled.
  bool m_shortList = false;
  std::vector<int> m_shortListSlots;
  // The decoded picture of each slot, kept while the slot holds it, so that the banner's
  // rotation and each new detail window show it without decoding it again.
  std::array<std::shared_ptr<const void>, 5> m_decoded;
  // Slots 4 and 5: whether a list has filled the slot in its turn and its picture has not
  // taken effect yet; the detail window opened meanwhile, which shows that picture; and
  // whether that list is still the last to fill the slot.
  std::array<bool, 2> m_sidePending{};
  std::array<QPointer<DetailWindow>, 2> m_sideAwaiting;
  // A window that waits for the picture of a list that has since lost the slot.
  std::array<QPointer<DetailWindow>, 2> m_sideAwaitingOlder;
};

}  // namespace velnox
