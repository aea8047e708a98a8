#include "behaviour/account.h"

#include "net/protocol.h"
#include "util/encoding.h"
#include "widgets/window_ops.h"

namespace velnox {

void AccountBehaviour::openAccountWindow() {
  // A fresh window from its form every time: nothing typed before is kept.
  m_windows.loadAccountWindowModal();
}

void AccountBehaviour::sendLogin() {
  AccountWindow* account = m_windows.accountWindow();
  if (!account) return;
  // The fields go as typed, empty or not: every check is the server's.
  m_sender.send(loginRequest(account->accountEdit->readText(), account->passwordEdit->readText()));
}

void AccountBehaviour::sendSignup() {
  AccountWindow* account = m_windows.accountWindow();
  if (!account) return;
  m_sender.send(signupRequest(account->accountEdit->readText(), account->passwordEdit->readText(),
                              account->signupCodeEdit->readText()));
}

void AccountBehaviour::openSignupPage() { openAddress(m_services, fromUtf8(m_signupPage)); }

void AccountBehaviour::showAccountHint(const Text& payload) {
  // A hint for a window the user has already closed has nowhere to go.
  if (AccountWindow* account = m_windows.accountWindow()) account->hintEdit->writeText(payload);
}

void AccountBehaviour::applyLoginAccepted(const Text& payload) {
  // The login button becomes a label with the server's text, and stays so for the run.
  if (MainWindow* main = m_windows.mainWindow()) {
    setLeft(main->loginButton, 550);
    setWidth(main->loginButton, 100);
    main->loginButton->writeCaption(payload);
    main->loginButton->setEnabled(false);
  }
  if (AccountWindow* account = m_windows.accountWindow()) account->destroyWindow();
}

}  // namespace velnox
