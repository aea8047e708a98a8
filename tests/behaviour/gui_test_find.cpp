// Finding in the catalogue with the whole application on loopback: the find bar (open, type,
// the rows found, the request a found row sends, close), the accessible view of it, and
// typing in the list to jump to a name.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "behaviour/catalogue.h"
#include "net/protocol.h"
#include "net/vocabulary.h"
#include "tests/support/app_harness.h"
#include "util/gbk_literal.h"
#include "widgets/find_bar.h"

namespace velnox::test {
namespace {

using namespace std::chrono_literals;

// Names as real catalogues mix them. The numbers the rows show are 1 to 7, but for the line
// of "#" only after the third name: it keeps its number, so the later rows show 5 to 8.
const std::vector<std::string> kNames = {
    "Python 入门",        "ＰＹＴＨＯＮ３ 高级", "高等数学",  "Java 编程",
    "数据结构 (python3)", "线性代数?",           "C++　编程",
};

Text payloadOf(const std::vector<std::string>& names) {
  Text payload;
  for (size_t i = 0; i < names.size(); ++i) {
    payload += gbk(names[i]) + "#2026-01-01 08:00:00\r\n";
    if (i == 2) payload += "###\r\n";
  }
  return payload;
}

// Types text as a keyboard (or an input method) gives it: one key event per character, with the
// character as its text. QTest's own typing only knows ASCII keys.
// clock, when given: the time stamp of the first key in ms, moved on 10 ms a key, so that
// the keys come quickly one after another.
void typeText(QWidget* widget, const QString& text, quint64* clock = nullptr) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    // A character beyond the 16-bit range comes as one event too.
    const QString typed = ch.isHighSurrogate() && i + 1 < text.size() ? text.mid(i++, 2) : QString(ch);
    // The codes of ASCII keys are their upper-case characters.
    const int key = ch.unicode() < 0x80 ? ch.toUpper().unicode() : 0;
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, typed);
    if (clock) {
      down.setTimestamp(*clock);
      *clock += 10;
    }
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, typed);
    QApplication::sendEvent(widget, &up);
  }
}

class Find : public ::testing::Test {
 protected:
  void SetUp() override {
    h.start();
    ASSERT_TRUE(h.server().waitForMessages(1, 5s));
    h.sendToClient(serverMessage(EffectKind::CatalogueData, payloadOf(kNames)));
    ASSERT_TRUE(h.waitUntil([&] { return list()->rowCount() == static_cast<int>(kNames.size()); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.main()));
  }

  ListView* list() { return h.main().catalogueList; }
  FindBar* bar() { return h.app().catalogue().findBar(); }

  void openWithCtrlF() {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &h.main(), Qt::Key_F,
                    Qt::ControlModifier);
    ASSERT_NE(bar(), nullptr);
    ASSERT_TRUE(bar()->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), bar()->line());
  }

  // The number column of the rows shown.
  std::vector<std::string> numbersShown() {
    std::vector<std::string> numbers;
    for (int row = 0; row < list()->rowCount(); ++row) numbers.push_back(list()->cellText(row, 0));
    return numbers;
  }

  std::vector<std::string> sentAfterHello(size_t count) {
    EXPECT_TRUE(h.server().waitForMessages(count, 5s));
    std::vector<std::string> texts = h.receivedTexts();
    texts.erase(texts.begin());
    return texts;
  }

  AppHarness h;
};

TEST_F(Find, TypingFindsByNameAndTheFoundRowOpensAsItself) {
  const QRect listPlace = list()->geometry();
  list()->setFocus();
  openWithCtrlF();
  // Over the bottom of the list, which gives it that room.
  EXPECT_EQ(bar()->geometry().bottom(), listPlace.bottom());
  EXPECT_EQ(list()->geometry().bottom() + 1, bar()->geometry().top());

  typeText(bar()->line(), QStringLiteral("pyth"));
  EXPECT_EQ(numbersShown(), (std::vector<std::string>{"1", "2", "6"}));
  EXPECT_EQ(bar()->countLabel()->text(), QString::fromUtf8("找到 3 项"));

  // The second row found is the full-width name; a double-click on it asks for that name.
  const QRect second = list()->visualRect(list()->listModel()->index(1, 1));
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(sentAfterHello(2), std::vector<std::string>{detailRequest(gbk(kNames[1]))});

  // Back in the bar, a longer text narrows the rows; Return there opens the selected one.
  h.main().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.main()));
  bar()->focusText();
  typeText(bar()->line(), QStringLiteral("python3"));
  EXPECT_EQ(numbersShown(), (std::vector<std::string>{"2", "6"}));
  EXPECT_EQ(list()->selectedRow(), 0);  // the row chosen before is still the one selected
  QTest::keyClick(bar()->line(), Qt::Key_Down);
  EXPECT_EQ(list()->selectedRow(), 1);
  QTest::keyClick(bar()->line(), Qt::Key_Return);
  EXPECT_EQ(sentAfterHello(3),
            (std::vector<std::string>{detailRequest(gbk(kNames[1])), detailRequest(gbk(kNames[4]))}));

  // Escape closes the bar: every row again, the same one selected and in view, the list in
  // its own place.
  h.main().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.main()));
  bar()->focusText();
  QTest::keyClick(bar()->line(), Qt::Key_Escape);
  EXPECT_FALSE(bar()->isVisible());
  EXPECT_EQ(list()->geometry(), listPlace);
  EXPECT_EQ(list()->rowCount(), static_cast<int>(kNames.size()));
  EXPECT_EQ(list()->selectedRow(), 4);
  EXPECT_TRUE(list()->viewport()->rect().intersects(list()->visualRect(list()->listModel()->index(4, 0))));
  EXPECT_EQ(QApplication::focusWidget(), list());
}

TEST_F(Find, WhatEachTextFinds) {
  openWithCtrlF();
  struct Case {
    const char* typed;  // UTF-8, as the keyboard gives it
    std::vector<std::string> numbers;
  };
  const Case cases[] = {
      {"python", {"1", "2", "6"}},
      {"PYTHON", {"1", "2", "6"}},
      {"ｐｙｔｈｏｎ", {"1", "2", "6"}},  // full-width letters find half-width ones
      {"３", {"2", "6"}},                 // a full-width digit finds a half-width one
      {"n3", {"2", "6"}},                 // and the other way round
      {"高", {"2", "3"}},
      {"数学", {"3"}},
      {"+ 编", {"8"}},  // a space finds a full-width one
      {"?", {"7"}},
      {"\xF0\x9F\x98\x80", {}},  // a character the code page lacks: not the "?" it would become
      {"rust", {}},
      {"", {"1", "2", "3", "5", "6", "7", "8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    bar()->line()->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(numbersShown(), c.numbers);
    const QString count = QString::fromUtf8("找到 %1 项").arg(c.numbers.size());
    EXPECT_EQ(bar()->countLabel()->text(), count);
  }
}

TEST_F(Find, ScreenReadersSeeTheBarAndTheRowsFound) {
  openWithCtrlF();
  typeText(bar()->line(), QString::fromUtf8("高"));
  QAccessibleInterface* line = QAccessible::queryAccessibleInterface(bar()->line());
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->text(QAccessible::Name).isEmpty());
  EXPECT_EQ(line->text(QAccessible::Description), QString::fromUtf8("找到 2 项"));
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(bar())->text(QAccessible::Name).isEmpty());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar()->countLabel())->text(QAccessible::Name),
            QString::fromUtf8("找到 2 项"));

  QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list())->tableInterface();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Name), QString("3"));
  EXPECT_EQ(table->cellAt(1, 1)->text(QAccessible::Name), QString::fromUtf8("高等数学"));
}

TEST_F(Find, ANewCatalogueIsFoundInAtOnce) {
  openWithCtrlF();
  typeText(bar()->line(), QStringLiteral("java"));
  ASSERT_EQ(numbersShown(), std::vector<std::string>{"5"});
  h.sendToClient(serverMessage(EffectKind::CatalogueData, gbk("JavaScript#2026-01-01\r\nGo#2026-01-01\r\n"
                                                              "java 基础#2026-01-01\r\n")));
  ASSERT_TRUE(h.waitUntil([&] { return list()->cellText(0, 1) == "JavaScript"; }));
  EXPECT_EQ(numbersShown(), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(bar()->countLabel()->text(), QString::fromUtf8("找到 2 项"));
  QTest::keyClick(bar()->line(), Qt::Key_Escape);
  EXPECT_EQ(list()->rowCount(), 3);
}

TEST_F(Find, TypingInTheListJumpsToANameNotANumber) {
  QApplication::setKeyboardInputInterval(400);
  list()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), list());
  struct Step {
    const char* typed;  // typed quickly; a pause comes before each step
    int row;            // selected afterwards
  };
  const Step steps[] = {
      {"p", 0},    // the first name beginning with it
      {"ppp", 1},  // typed again and again, it steps on: the full-width name, round to the first, on
      {"ja", 3},
      {"\xE9\xAB\x98", 2},  // Chinese
      {"5", 2},             // digits are searched in names, not in the number column
      {"c++", 6},
      {"zzz", 6},  // a text no name begins with moves nothing
      {"\xF0\x9F\x98\x80", 6},
  };
  // The keys carry their own times, so a pause is a gap between two time stamps, not a wait.
  quint64 clock = 1000;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    clock += static_cast<quint64>(QApplication::keyboardInputInterval()) + 100;
    typeText(list(), QString::fromUtf8(step.typed), &clock);
    EXPECT_EQ(list()->selectedRow(), step.row);
  }
}

}  // namespace
}  // namespace velnox::test
