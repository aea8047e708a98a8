#pragma once
// The program's three windows while they are loaded. A window is built from its form each
// time it is loaded; its pointer here is nullptr once it has gone. What a window does is not
// decided here: whoever loads the windows hears of each new one (mainLoaded, detailLoaded,
// accountLoaded) before it is shown, and wires its controls then.
#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "widgets/windows.h"

namespace velnox {

class WindowSet : public QObject {
  Q_OBJECT
 public:
  WindowSet() = default;
  ~WindowSet() override { closeAll(); }
  WindowSet(const WindowSet&) = delete;
  WindowSet& operator=(const WindowSet&) = delete;

  // Closes whatever is still open, the main window first, and deletes every window made.
  void closeAll();

  MainWindow* mainWindow() const { return m_main; }
  DetailWindow* detailWindow() const { return m_detail; }
  AccountWindow* accountWindow() const { return m_account; }
  // The detail window that messages and input may still change: open, and not on its way out.
  DetailWindow* liveDetailWindow() const;

  // Builds the main window (hidden); mainLoaded runs before this returns.
  MainWindow* loadMainWindow(const std::string& contactLineUtf8);
  // Non-modal load: an existing detail window not marked for destruction is only brought to
  // the front; otherwise a pending destruction completes first, then a fresh window is built
  // from its form (hidden) and detailLoaded runs. Returns the window, or nullptr when its
  // creation handler destroyed it.
  DetailWindow* loadDetailWindow();
  // Modal load: a fresh account window, every other window blocked, held above the main
  // window as its transient; returns when it closes.
  void loadAccountWindowModal();
  // The first half of the modal load, returning at once with the window open and modal.
  AccountWindow* showAccountWindowModal();

 signals:
  // A window was built from its form and is not visible yet.
  void mainLoaded(MainWindow* window);
  void detailLoaded(DetailWindow* window);
  void accountLoaded(AccountWindow* window);
  // The main window has closed, and with it every other window: the run ends.
  void mainGone();

 private:
  void track(FormWindow* window);
  void onMainGone();

  MainWindow* m_main = nullptr;
  DetailWindow* m_detail = nullptr;
  AccountWindow* m_account = nullptr;
  std::vector<QPointer<FormWindow>> m_made;  // every window made, until deleted
};

}  // namespace velnox
