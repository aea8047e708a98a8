#include "widgets/window_set.h"

#include <QEventLoop>
#include <QWindow>

namespace velnox {

void WindowSet::closeAll() {
  // Closing the start window closes every other window and ends the run.
  if (m_main) m_main->completeDestruction();
  if (m_detail) m_detail->completeDestruction();
  if (m_account) m_account->completeDestruction();
  for (QPointer<FormWindow>& window : m_made) delete window.data();
  m_made.clear();
}

void WindowSet::track(FormWindow* window) {
  std::erase_if(m_made, [](const QPointer<FormWindow>& w) { return w.isNull(); });
  m_made.emplace_back(window);
}

DetailWindow* WindowSet::liveDetailWindow() const {
  return m_detail && !m_detail->isMarkedForDestruction() ? m_detail : nullptr;
}

MainWindow* WindowSet::loadMainWindow(const std::string& contactLineUtf8) {
  auto* main = new MainWindow(contactLineUtf8);
  track(main);
  m_main = main;
  connect(main, &FormWindow::gone, this, &WindowSet::onMainGone);
  emit mainLoaded(main);
  return main;
}

void WindowSet::onMainGone() {
  m_main = nullptr;
  if (m_detail) m_detail->completeDestruction();
  if (m_account) m_account->completeDestruction();
  emit mainGone();
}

DetailWindow* WindowSet::loadDetailWindow() {
  if (m_detail && !m_detail->isMarkedForDestruction()) {
    m_detail->bringToFront();
    return m_detail;
  }
  if (m_detail) m_detail->completeDestruction();
  auto* detail = new DetailWindow;
  track(detail);
  m_detail = detail;
  connect(detail, &FormWindow::gone, this, [this, detail] {
    if (m_detail == detail) m_detail = nullptr;
  });
  emit detailLoaded(detail);
  return m_detail;
}

AccountWindow* WindowSet::showAccountWindowModal() {
  if (m_account) m_account->completeDestruction();
  auto* account = new AccountWindow;
  track(account);
  m_account = account;
  connect(account, &FormWindow::gone, this, [this, account] {
    if (m_account == account) m_account = nullptr;
  });
  emit accountLoaded(account);
  // It belongs to the main window, so the window manager keeps it above the window it blocks.
  if (m_main && m_main->windowHandle()) {
    account->winId();  // makes the platform window that is told whose it is
    account->windowHandle()->setTransientParent(m_main->windowHandle());
  }
  // While it is open the other windows take no input and cannot be closed.
  account->setWindowModality(Qt::ApplicationModal);
  account->show();
  return account;
}

void WindowSet::loadAccountWindowModal() {
  AccountWindow* account = showAccountWindowModal();
  QEventLoop loop;
  connect(account, &FormWindow::gone, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace velnox
