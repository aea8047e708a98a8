#pragma once
// The account window: log-in and sign-up, whose every decision is the server's.
#include <QObject>

#include "core/message_sender.h"
#include "net/protocol.h"
#include "util/text.h"
#include "widgets/services.h"
#include "widgets/window_set.h"

namespace velnox {

class AccountBehaviour : public QObject, public AccountEffects {
  Q_OBJECT
 public:
  // signupPageAddress: UTF-8, as configured.
  AccountBehaviour(WindowSet& windows, MessageSender& sender, Services& services,
                   std::string signupPageAddress)
      : m_windows(windows),
        m_sender(sender),
        m_services(services),
        m_signupPage(std::move(signupPageAddress)) {}

  // A click on the main window's loginButton: the account window, modal.
  void openAccountWindow();
  void sendLogin();
  void sendSignup();
  void openSignupPage();
  // An account hint message.
  void showAccountHint(const Text& payload) override;
  // A log-in accepted message.
  void applyLoginAccepted(const Text& payload) override;

 private:
  WindowSet& m_windows;
  MessageSender& m_sender;
  Services& m_services;
  std::string m_signupPage;
};

}  // namespace velnox
