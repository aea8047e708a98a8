#include "behaviour/update.h"

#include <utility>

#include "core/update_check.h"
#include "widgets/stall_watchdog.h"
#include "widgets/window_ops.h"

namespace velnox {

namespace {

// 软件连接失败，请联系作者！
const Text kFailureText =
    "\xC8\xED\xBC\xFE\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB\xC1\xAA\xCF\xB5\xD7\xF7\xD5\xDF\xA3"
    "\xA1";
const Text kFailureTitle = "\xD6\xC2\xC3\xFC\xB4\xED\xCE\xF3";  // 致命错误

}  // namespace

void UpdateBehaviour::checkForUpdate(TextList updateItems) {
  noteWindowTask("update check");
  MainWindow* main = m_windows.mainWindow();
  if (!main) return;
  // The panel moves over the catalogue list now and is only shown when an update is found.
  setLeft(main->updateGroup, 0);

  if (updateItems.empty()) {
    // Without the update document the program cannot tell whether it may run: it says so
    // and ends the run once the user has read the box.
    showMessageBox(m_services, kFailureText, kFailureTitle);
    if (MainWindow* still = m_windows.mainWindow()) still->destroyWindow();
    return;
  }

  if (!isNewerVersion(updateItems.front(), main->tag())) return;
  main->updateNoticeEdit->setVisible(true);
  main->updateGroup->setVisible(true);
  main->updateNoticeEdit->writeText(updateNoticeText(updateItems));
  // With a single item, the version itself is taken as the address.
  main->updateUrlEdit->appendText(updateItems.back());
}

void UpdateBehaviour::readNoticeFeed(TextList noticeItems) { m_state.noticeLines = std::move(noticeItems); }

void UpdateBehaviour::openUpdateAddress() {
  MainWindow* main = m_windows.mainWindow();
  if (!main) return;
  // The address came from the network: only a web address is handed to the browser.
  openAddress(m_services, main->updateUrlEdit->readText());
}

}  // namespace velnox
