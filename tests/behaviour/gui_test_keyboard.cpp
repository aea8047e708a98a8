// The keyboard and the mouse buttons on the real windows, with the whole application on
// loopback: what reaches the test server for each key, how the catalogue selection and the
// detail page move, and which windows Escape closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/vocabulary.h"
#include "tests/support/app_harness.h"
#include "util/gbk_literal.h"

namespace velnox::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRows = 40;

Text rowName(int row) { return gbk("资源") + std::to_string(row); }

// Started, the hello received, a catalogue of kRows rows shown in the active main window.
class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    h.start();
    ASSERT_TRUE(h.server().waitForMessages(1, 5s));
    Text payload;
    for (int row = 0; row < kRows; ++row) payload += rowName(row) + "#2026-01-01 08:00:00\r\n";
    h.sendToClient(serverMessage(EffectKind::CatalogueData, payload));
    ASSERT_TRUE(h.waitUntil([&] { return list()->rowCount() == kRows; }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.main()));
  }

  ListView* list() { return h.main().catalogueList; }

  // What the client sent after the hello, once `count` messages in all have arrived.
  std::vector<std::string> sentAfterHello(size_t count) {
    EXPECT_TRUE(h.server().waitForMessages(count, 5s));
    std::vector<std::string> texts = h.receivedTexts();
    texts.erase(texts.begin());
    return texts;
  }

  static void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    bool autoRepeat = false) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(widget, &up);
  }

  // The widget that has the keyboard, which is where a key the user presses goes.
  static QWidget* keyboardOwner() { return QApplication::focusWidget(); }

  AppHarness h;
};

TEST_F(Keyboard, CatalogueKeysMoveTheSelectionAndReturnOpensTheSelectedRow) {
  list()->setFocus();
  ASSERT_EQ(keyboardOwner(), list());
  // Page Down from the top moves a list's height of rows.
  const int pageEnd =
      list()->viewport()->height() / list()->visualRect(list()->listModel()->index(0, 0)).height();
  struct Step {
    int key;
    int row;  // selected afterwards
  };
  const Step steps[] = {
      {Qt::Key_Down, 0},  // nothing selected: the first row
      {Qt::Key_Down, 1},           {Qt::Key_End, kRows - 1}, {Qt::Key_Up, kRows - 2}, {Qt::Key_Home, 0},
      {Qt::Key_PageDown, pageEnd}, {Qt::Key_PageUp, 0},      {Qt::Key_Down, 1},       {Qt::Key_Down, 2},
  };
  for (const Step& step : steps) {
    QTest::keyClick(keyboardOwner(), static_cast<Qt::Key>(step.key));
    EXPECT_EQ(list()->selectedRow(), step.row) << QKeySequence(step.key).toString().toStdString();
  }

  // Return opens the selected row as a double-click does; Enter on the keypad too, and a held
  // key opens once.
  press(keyboardOwner(), Qt::Key_Return);
  ASSERT_NE(h.app().detailWindow(), nullptr);
  EXPECT_TRUE(h.app().detailWindow()->isVisible());
  h.main().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.main()));
  ASSERT_EQ(keyboardOwner(), list());
  QTest::keyClick(keyboardOwner(), Qt::Key_Down);
  press(keyboardOwner(), Qt::Key_Enter, Qt::KeypadModifier);
  press(keyboardOwner(), Qt::Key_Enter, Qt::KeypadModifier, /*autoRepeat=*/true);
  // A row the user then double-clicks comes last: nothing else was sent before it.
  const QRect row = list()->visualRect(list()->listModel()->index(5, 1));
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(sentAfterHello(4), (std::vector<std::string>{detailRequest(rowName(2)), detailRequest(rowName(3)),
                                                         detailRequest(rowName(5))}));
}

TEST_F(Keyboard, OnlyALeftButtonDoubleClickOpensARow) {
  const QRect second = list()->visualRect(list()->listModel()->index(1, 1));
  const QRect third = list()->visualRect(list()->listModel()->index(2, 1));
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    QTest::mouseClick(list()->viewport(), button, {}, second.center());
    QTest::mouseDClick(list()->viewport(), button, {}, second.center());
  }
  EXPECT_EQ(h.app().detailWindow(), nullptr);
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, third.center());
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, third.center());
  ASSERT_NE(h.app().detailWindow(), nullptr);
  // The left double-click's request is the first one after the hello.
  EXPECT_EQ(sentAfterHello(2), std::vector<std::string>{detailRequest(rowName(2))});
}

void turnWheel(QWidget* widget, int delta) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

// The page moves by the wheel's steps however it is scrolled: the wheel over any part of it,
// the scroll bar included, and the arrow and page keys; Escape closes the window.
TEST_F(Keyboard, DetailPageScrollsByWheelAndKeysAndEscapeCloses) {
  list()->selectRow(0);
  h.app().detail().openDetail();
  QPointer<DetailWindow> d = h.app().detailWindow();
  ASSERT_TRUE(d && d->isVisible());
  // A tall cover: 2000 of page to scroll. The side pictures are switched on.
  h.app().detail().applyCoverAddress("", pngPicture(490, 2210, Qt::darkCyan));
  h.sendToClient(serverMessage(EffectKind::AdSwitches, "0|1|0"));
  ASSERT_TRUE(h.waitUntil([&] { return d->leftAdPicture->isVisible(); }));
  const int maximum = d->detailScrollBar->readMaximum();
  ASSERT_GT(maximum, 1500);
  ASSERT_TRUE(QTest::qWaitForWindowActive(d));
  ASSERT_EQ(keyboardOwner(), d->detailCanvas);

  auto expectAt = [&](int position, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(d->detailScrollBar->readPosition(), position);
    EXPECT_EQ(d->detailPanel->y(), -position);
    EXPECT_EQ(d->leftAdPicture->y(), position + 11);
    EXPECT_EQ(d->rightAdPicture->y(), position + 11);
  };
  // One notch toward the user over each part moves the page 50 pixels.
  const std::pair<QWidget*, const char*> parts[] = {{d->detailCanvas, "canvas"},
                                                    {d->leftAdPicture, "left picture"},
                                                    {d->rightAdPicture, "right picture"},
                                                    {d->detailScrollBar, "scroll bar"}};
  int position = 0;
  for (const auto& [part, name] : parts) {
    turnWheel(part, -120);
    position += 50;
    expectAt(position, std::string("wheel over the ") + name);
  }
  turnWheel(d->detailScrollBar, 120);
  expectAt(position -= 50, "wheel away from the user over the scroll bar");

  struct Key {
    int key;
    int position;
  };
  const int page = 14 * 50;  // as many notches as fit in the 720 pixels of the canvas
  const Key keys[] = {{Qt::Key_Down, position + 50},
                      {Qt::Key_PageDown, position + 50 + page},
                      {Qt::Key_Up, position + page},
                      {Qt::Key_PageDown, position + 2 * page},
                      {Qt::Key_PageDown, maximum},  // the end snaps
                      {Qt::Key_PageUp, maximum - page},
                      {Qt::Key_PageUp, maximum - 2 * page},
                      {Qt::Key_PageUp, 0},
                      {Qt::Key_Up, 0}};
  for (const Key& key : keys) {
    QTest::keyClick(keyboardOwner(), static_cast<Qt::Key>(key.key));
    expectAt(key.position, QKeySequence(key.key).toString().toStdString());
  }

  QTest::keyClick(keyboardOwner(), Qt::Key_Escape);
  EXPECT_EQ(h.app().detailWindow(), nullptr);
  EXPECT_TRUE(d.isNull() || !d->isVisible());
}

TEST_F(Keyboard, AccountWindowTabOrderReturnInThePasswordAndEscape) {
  QPointer<AccountWindow> account = h.app().windows().showAccountWindowModal();
  // A transient window counts as active with its parent; wait for the keyboard itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardOwner() && keyboardOwner()->window() == account; }));
  // The keyboard starts in the account box and goes round in the order of the form's use.
  const std::vector<QWidget*> order = {account->accountEdit,        account->passwordEdit,
                                       account->accountLoginButton, account->signupButton,
                                       account->signupCodeEdit,     account->accountEdit};
  EXPECT_EQ(keyboardOwner(), order.front()) << keyboardOwner()->objectName().toStdString();
  for (size_t i = 1; i < order.size(); ++i) {
    QTest::keyClick(keyboardOwner(), Qt::Key_Tab);
    EXPECT_EQ(keyboardOwner(), order[i])
        << "after " << i << " tabs: " << keyboardOwner()->objectName().toStdString();
  }
  QTest::keyClicks(keyboardOwner(), "someone");
  QTest::keyClick(keyboardOwner(), Qt::Key_Tab);
  QTest::keyClicks(keyboardOwner(), "pw");
  ASSERT_EQ(keyboardOwner(), account->passwordEdit);

  // Each press of Return in the password box is one log-in; holding it down is one press.
  press(keyboardOwner(), Qt::Key_Return);
  press(keyboardOwner(), Qt::Key_Return, Qt::NoModifier, /*autoRepeat=*/true);
  press(keyboardOwner(), Qt::Key_Enter, Qt::KeypadModifier);
  // Return elsewhere in the window sends nothing.
  account->accountEdit->setFocus();
  press(keyboardOwner(), Qt::Key_Return);
  // Sent last, so everything the keys sent has arrived before it.
  QTest::mouseClick(account->signupButton, Qt::LeftButton);
  EXPECT_EQ(sentAfterHello(4),
            (std::vector<std::string>{loginRequest("someone", "pw"), loginRequest("someone", "pw"),
                                      signupRequest("someone", "pw", "")}));

  QTest::keyClick(keyboardOwner(), Qt::Key_Escape);
  EXPECT_EQ(h.app().accountWindow(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(account.isNull() || !account->isVisible());
  // The main window does not close on Escape.
  QTest::keyClick(&h.main(), Qt::Key_Escape);
  EXPECT_TRUE(h.main().isVisible());
}

}  // namespace
}  // namespace velnox::test
