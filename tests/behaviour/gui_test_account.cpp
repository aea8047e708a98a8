// The account window with the whole application on loopback: what log-in and sign-up put on
// the wire, the server's hints and its log-in answer, the sign-up page, and the window being
// modal while it is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include "net/protocol.h"
#include "net/vocabulary.h"
#include "tests/support/app_harness.h"
#include "util/gbk_literal.h"
#include "widgets/window_ops.h"

namespace velnox::test {
namespace {

using namespace std::chrono_literals;

// The application started against the test server, the hello already received.
class Account : public ::testing::Test {
 protected:
  void SetUp() override {
    h.start();
    ASSERT_TRUE(h.server().waitForMessages(1, 5s));
  }

  // The payloads that came after the hello, as the server received them (UTF-8).
  std::vector<std::string> sentAfterHello() {
    std::vector<std::string> payloads;
    const auto messages = h.server().messages();
    for (size_t i = 1; i < messages.size(); ++i) payloads.push_back(messages[i].payload);
    return payloads;
  }

  AppHarness h;
};

TEST_F(Account, ButtonsSendTheFieldsAsTheyStand) {
  struct Case {
    const char* what;
    const char* account;  // UTF-8
    const char* password;
    const char* code;
    bool signup;
  };
  const Case cases[] = {
      {"log-in", "someone", "secret", "", false},
      {"log-in with an empty password", "someone", "", "", false},
      {"log-in with the separator inside a field", "a罸b", " 密码 ", "", false},
      {"sign-up with every field empty", "", "", "", true},
      {"sign-up", "用户", "pw", "X1-9", true},
  };
  // What must arrive: the fields exactly as typed, behind the request's token.
  auto wire = [](const Case& c) {
    return toUtf8(c.signup ? signupRequest(gbk(c.account), gbk(c.password), gbk(c.code))
                           : loginRequest(gbk(c.account), gbk(c.password)));
  };
  AccountWindow* account = h.app().windows().showAccountWindowModal();
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    account->accountEdit->writeText(gbk(c.account));
    account->passwordEdit->writeText(gbk(c.password));
    account->signupCodeEdit->writeText(gbk(c.code));
    QTest::mouseClick(c.signup ? account->signupButton : account->accountLoginButton, Qt::LeftButton);
    expected.push_back(wire(c));
  }
  // Every press sends again; the window stays as it was.
  QTest::mouseClick(account->signupButton, Qt::LeftButton);
  expected.push_back(wire(cases[4]));

  ASSERT_TRUE(h.server().waitForMessages(1 + expected.size(), 5s));
  EXPECT_EQ(sentAfterHello(), expected);
  EXPECT_EQ(h.app().accountWindow(), account);
  EXPECT_EQ(account->accountEdit->readText(), gbk("用户"));
  EXPECT_EQ(account->hintEdit->readText(), gbk("获取注册校验码"));
  account->close();
}

TEST_F(Account, HintsReplaceTheHintLine) {
  AccountWindow* account = h.app().windows().showAccountWindowModal();
  h.sendToClient(serverMessage(EffectKind::AccountHint, gbk("账号或密码错误")));
  ASSERT_TRUE(h.waitUntil([&] { return account->hintEdit->readText() == gbk("账号或密码错误"); }));
  h.sendToClient(serverMessage(EffectKind::AccountHint, gbk("校验码已过期")));
  ASSERT_TRUE(h.waitUntil([&] { return account->hintEdit->readText() == gbk("校验码已过期"); }));
  EXPECT_EQ(h.app().accountWindow(), account);
  EXPECT_TRUE(h.main().loginButton->isEnabled());
  account->close();
}

TEST_F(Account, LoginAcceptedTurnsTheButtonIntoALabelAndClosesTheWindow) {
  for (const char* payload : {"欢迎 someone", ""}) {
    SCOPED_TRACE(payload);
    QPointer<AccountWindow> account = h.app().windows().showAccountWindowModal();
    h.sendToClient(serverMessage(EffectKind::LoginAccepted, gbk(payload)));
    ASSERT_TRUE(h.waitUntil([&] { return h.app().accountWindow() == nullptr; }));
    Button* button = h.main().loginButton;
    EXPECT_EQ(button->x(), 550);
    EXPECT_EQ(button->width(), 100);
    EXPECT_EQ(button->readCaption(), gbk(payload));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(account.isNull() || !account->isVisible());
  }
}

TEST_F(Account, ALongHintShowsItsBeginning) {
  AccountWindow* account = h.app().windows().showAccountWindowModal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(account));
  EditBox* hint = account->hintEdit;
  const Text longHint = gbk("校验码已过期，请点击下方链接重新获取注册校验码后再试");
  h.sendToClient(serverMessage(EffectKind::AccountHint, longHint));
  ASSERT_TRUE(h.waitUntil([&] { return hint->readText() == longHint; }));
  ASSERT_GT(hint->fontMetrics().horizontalAdvance(hint->text()), hint->width());
  hint->grab();  // painting is where the box decides which part of its text is in view
  // The cursor, and so the view, is at the start: its first character is at the left edge.
  EXPECT_EQ(hint->cursorPosition(), 0);
  EXPECT_LT(hint->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), hint->width() / 10);
  account->close();
}

TEST_F(Account, ServerAnswersWithNoAccountWindowOpen) {
  ASSERT_EQ(h.app().accountWindow(), nullptr);
  h.sendToClient(serverMessage(EffectKind::AccountHint, gbk("没有窗口")));
  h.sendToClient(serverMessage(EffectKind::LoginAccepted, gbk("ok")));
  // The hint has nowhere to go; the button still changes.
  ASSERT_TRUE(h.waitUntil([&] { return h.main().loginButton->readCaption() == "ok"; }));
  EXPECT_EQ(h.main().loginButton->x(), 550);
  EXPECT_FALSE(h.main().loginButton->isEnabled());
  EXPECT_EQ(h.app().accountWindow(), nullptr);
}

TEST_F(Account, HintArrivingWhileTheClosedWindowIsBeingDestroyed) {
  AccountWindow* account = h.app().windows().showAccountWindowModal();
  account->destroyWindow();
  // Both arrive before the queued destruction completes, and after.
  runEffects(tokenChain(serverMessage(EffectKind::AccountHint, gbk("迟到"))), h.app().effectTargets());
  QCoreApplication::processEvents();
  runEffects(tokenChain(serverMessage(EffectKind::AccountHint, gbk("更迟"))), h.app().effectTargets());
  runEffects(tokenChain(serverMessage(EffectKind::LoginAccepted, gbk("ok"))), h.app().effectTargets());
  EXPECT_EQ(h.app().accountWindow(), nullptr);
  EXPECT_EQ(h.main().loginButton->readCaption(), "ok");
}

TEST_F(Account, CodeLinkOpensTheSignupPage) {
  const std::vector<Text>& opened = h.services().opened;
  AccountWindow* account = h.app().windows().showAccountWindowModal();
  QTest::mouseClick(account->codeLinkEdit, Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<Text>{h.config().signupPageAddress});
  account->close();
}

// The login button opens a fresh modal window; the main window takes no input until the
// server accepts the log-in, which closes the window and ends the modal wait.
TEST_F(Account, LoginButtonOpensAModalWindowUntilTheLogInIsAccepted) {
  MainWindow& main = h.main();
  main.catalogueList->replaceRows({{"1", "a", "b"}});
  QSignalSpy doubleClicks(main.catalogueList, &ListView::rowDoubleClicked);
  const QPoint row = main.catalogueList->visualRect(main.catalogueList->model()->index(0, 1)).center();
  main.loginButton->show();

  bool modal = false;
  bool transient = false;
  bool fresh = false;
  QTimer::singleShot(0, [&] {
    AccountWindow* account = h.app().accountWindow();
    modal = account && QApplication::activeModalWidget() == account;
    // It belongs to the main window, which the window manager then keeps below it.
    transient = account && account->windowHandle() &&
                account->windowHandle()->transientParent() == main.windowHandle();
    fresh = account && account->accountEdit->readText().empty();
    QTest::mouseDClick(main.catalogueList->viewport(), Qt::LeftButton, {}, row);
    if (!account) return;
    account->accountEdit->writeText("someone");
    QTest::mouseClick(account->accountLoginButton, Qt::LeftButton);
    h.sendToClient(serverMessage(EffectKind::LoginAccepted, "someone"));
  });
  QTest::mouseClick(main.loginButton, Qt::LeftButton);  // returns when the window has closed

  EXPECT_TRUE(modal);
  EXPECT_TRUE(transient);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(doubleClicks.count(), 0);
  EXPECT_EQ(h.app().accountWindow(), nullptr);
  EXPECT_EQ(main.loginButton->readCaption(), "someone");
  ASSERT_TRUE(h.server().waitForMessages(2, 5s));
  EXPECT_EQ(sentAfterHello(), std::vector<std::string>{toUtf8(loginRequest("someone", ""))});
  QTest::mouseDClick(main.catalogueList->viewport(), Qt::LeftButton, {}, row);
  EXPECT_EQ(doubleClicks.count(), 1);
}

}  // namespace
}  // namespace velnox::test
