// What the title bar of a window shows for its caption. The platform puts the program's name
// in the title bar of a window whose title is empty; an empty caption must still show nothing.
// On X11 the test reads the title the window manager is given (xprop); elsewhere it checks
// what the window hands to the platform.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <memory>
#include <optional>
#include <vector>

#include "util/gbk_literal.h"
#include "widgets/windows.h"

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

// The window's title as the window manager reads it (_NET_WM_NAME), or nothing when it
// cannot be read.
std::optional<QString> windowManagerTitle(QWidget& window) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                        QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")});
  if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0) return std::nullopt;
  // _NET_WM_NAME = "text"
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  const qsizetype open = out.indexOf(QLatin1Char('"'));
  if (open < 0 || !out.endsWith(QLatin1Char('"'))) return std::nullopt;
  return out.mid(open + 1, out.size() - open - 2);
}

TEST(TitleBar, EmptyCaptionShowsNothingAndTextShowsAsItIs) {
  const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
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

}  // namespace
}  // namespace velnox
