/*
 * Passes the connection's status text, caption, version tag and login-button reset on to the main
 * window's controls; each call does nothing, or returns an empty tag, while no main window exists.
 */
#include "behaviour/connection_view.h"

#include "widgets/window_ops.h"

namespace velnox {

namespace {
const Text kLoginCaption = "\xB5\xC7\xC8\xEB";  // 登入
}  // namespace

void MainConnectionView::setStatusText(const Text& text) {
  if (MainWindow* main = m_windows.mainWindow()) main->statusBar->setPanelText(0, text);
}

void MainConnectionView::setCaption(const Text& caption) {
  if (MainWindow* main = m_windows.mainWindow()) main->writeCaption(caption);
}

Text MainConnectionView::versionTag() {
  MainWindow* main = m_windows.mainWindow();
  return main ? main->tag() : Text();
}

void MainConnectionView::resetLoginButton() {
  MainWindow* main = m_windows.mainWindow();
  if (!main) return;
  // Left edge and width are reset along with the caption, so the button returns to the same place
  // and size whatever its geometry was before.
  setLeft(main->loginButton, 615);
  setWidth(main->loginButton, 35);
  main->loginButton->writeCaption(kLoginCaption);
}

}  // namespace velnox
