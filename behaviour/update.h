#pragma once
// The update panel of the main window and the notice lines kept for the detail windows.
#include <QObject>

#include "core/app_state.h"
#include "util/text.h"
#include "widgets/services.h"
#include "widgets/window_set.h"

namespace velnox {

class UpdateBehaviour : public QObject {
  Q_OBJECT
 public:
  UpdateBehaviour(WindowSet& windows, AppState& state, Services& services)
      : m_windows(windows), m_state(state), m_services(services) {}

  // Fills the update panel from the update document's items, or shows the fatal box and
  // destroys the main window when the document yielded nothing.
  void checkForUpdate(TextList updateItems);
  // Keeps the notice document's items for the detail windows.
  void readNoticeFeed(TextList noticeItems);
  // A click on openUpdateButton.
  void openUpdateAddress();

 private:
  WindowSet& m_windows;
  AppState& m_state;
  Services& m_services;
};

}  // namespace velnox
