// What the window manager is told of the windows: the title bar's text for a caption (the
// platform puts the program's name in the title bar of a window whose title is empty; an
// empty caption must still show nothing) and whose window the account window is. On X11 the
// tests read what the window manager is given (xprop); elsewhere they check what the window
// hands to the platform.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QKeySequence>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "util/gbk_literal.h"
#include "widgets/window_set.h"
#include "widgets/windows.h"

// Titles in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace velnox {
namespace {

// The text without the characters that are never drawn (zero-width spaces and other format
// characters).
QString visiblePart(const QString& title) {
  QString visible;
  for (QChar c : title)
    if (c.category() != QChar::Other_Format) visible += c;
  return visible;
}

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A property of the window as the window manager reads it (xprop's line), or nothing when it
// cannot be read.
std::optional<QString> windowProperty(QWidget& window, const char* property) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                        QStringLiteral("-notype"), QString::fromLatin1(property)});
  if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

// The window's title as the window manager reads it (_NET_WM_NAME), or nothing when it
// cannot be read.
std::optional<QString> windowManagerTitle(QWidget& window) {
  // _NET_WM_NAME = "text"
  const std::optional<QString> line = windowProperty(window, "_NET_WM_NAME");
  if (!line) return std::nullopt;
  const QString out = *line;
  const qsizetype open = out.indexOf(QLatin1Char('"'));
  if (open < 0 || !out.endsWith(QLatin1Char('"'))) return std::nullopt;
  return out.mid(open + 1, out.size() - open - 2);
}

TEST(TitleBar, EmptyCaptionShowsNothingAndTextShowsAsItIs) {
  const bool x11 = onX11();
  struct Case {
    const char* what;
    std::unique_ptr<FormWindow> window;
    std::vector<const char*> captions;  // written in turn after creation
    const char* shown;                  // the visible part of the title bar
  };
  Case cases[] = {
      {"detail window as its form makes it", std::make_unique<DetailWindow>(), {}, ""},
      {"account window as its form makes it", std::make_unique<AccountWindow>(), {}, ""},
      {"detail window with its cover's title", std::make_unique<DetailWindow>(), {"资源甲"}, "资源甲"},
      {"detail window whose title was emptied", std::make_unique<DetailWindow>(), {"资源甲", ""}, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormWindow& window = *c.window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const char* caption : c.captions) window.writeCaption(gbk(caption));
    EXPECT_EQ(window.readCaption(), gbk(c.shown));

    const QString expected = QString::fromUtf8(c.shown);
    // Never empty: an empty title is where the platform puts the program's name instead.
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_FALSE(window.windowHandle()->title().isEmpty());
    EXPECT_EQ(visiblePart(window.windowHandle()->title()), expected);
    if (x11) {
      std::optional<QString> title;
      // The property reaches the server when the connection is next flushed.
      EXPECT_TRUE(QTest::qWaitFor([&] {
        title = windowManagerTitle(window);
        return title && visiblePart(*title) == expected;
      })) << (title ? title->toStdString() : std::string("(unreadable)"));
    }
  }
}

// Captions come from the server and are shown as written: the platform's own markers in a
// title ("[*]" is where a modified window's star goes, and is dropped otherwise) are text like
// any other, in the title bar and in what a screen reader reads.
TEST(TitleBar, OddCaptionsReadBackAsWritten) {
  const bool x11 = onX11();
  const char* captions[] = {
      "资源[*]甲", "[*]", "[*][*]",    "[*][*][*]", "甲[*]乙[*]丙", "[[*]]",          "[*]*]",
      "[*",        "*]",  "&甲 && 乙", "%1 %n",     "  两端空格  ", "Velnox  V1.0.3",
  };
  DetailWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_NE(window.windowHandle(), nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window);
  ASSERT_NE(accessible, nullptr);
  for (const char* caption : captions) {
    SCOPED_TRACE(caption);
    window.writeCaption(gbk(caption));
    const QString expected = QString::fromUtf8(caption);
    EXPECT_EQ(window.readCaption(), gbk(caption));
    EXPECT_EQ(window.windowHandle()->title(), expected);
    EXPECT_EQ(accessible->text(QAccessible::Name), expected);
    if (x11) {
      std::optional<QString> title;
      EXPECT_TRUE(QTest::qWaitFor([&] {
        title = windowManagerTitle(window);
        return title && *title == expected;
      })) << (title ? title->toStdString() : std::string("(unreadable)"));
    }
  }
}

// A button's caption (the login button shows the account name the server sends) keeps its
// "&": no character is taken for a shortcut key and dropped from what is shown and read.
TEST(Captions, ButtonCaptionsShowTheirAmpersands) {
  for (const char* caption : {"甲&乙", "&", "&&", "a && b&", "登入"}) {
    SCOPED_TRACE(caption);
    Button button;
    button.writeCaption(gbk(caption));
    EXPECT_EQ(button.readCaption(), gbk(caption));
    EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(caption));
  }
}

// The account window belongs to the main window, so the window manager keeps it above the
// window it blocks.
TEST(WindowManager, AccountWindowBelongsToTheMainWindow) {
  WindowSet windows;
  MainWindow* main = windows.loadMainWindow("");
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  AccountWindow* account = windows.showAccountWindowModal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(account));
  ASSERT_NE(account->windowHandle(), nullptr);
  EXPECT_EQ(account->windowHandle()->transientParent(), main->windowHandle());
  if (onX11()) {
    // WM_TRANSIENT_FOR: window id # 0x...
    const std::optional<QString> owner = windowProperty(*account, "WM_TRANSIENT_FOR");
    ASSERT_TRUE(owner.has_value());
    EXPECT_TRUE(owner->endsWith(QStringLiteral("0x") + QString::number(main->winId(), 16)))
        << owner->toStdString();
  } else {
    // The platforms name the owner of dialog windows only (X11 among them).
    EXPECT_EQ(account->windowType(), Qt::Dialog);
  }
  account->close();
}

}  // namespace
}  // namespace velnox
