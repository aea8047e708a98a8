// The program takes no command line, and the GUI framework is not handed one either: its own
// switches would otherwise restyle, mirror, retitle or move the program to another display
// system. A program of its own, since the framework can be started once per process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "app/application.h"

namespace velnox {
namespace {

TEST(CommandLine, FrameworkSwitchesAreNotTaken) {
  std::vector<std::string> words = {"/usr/bin/velnox", "-reverse",     "-style",       "windows",
                                    "-qwindowtitle",   "switched",     "-platform",    "no-such-platform",
                                    "-stylesheet",     "/nonexistent", "anything else"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::unique_ptr<QApplication> framework =
      startGuiFramework(static_cast<int>(words.size()), argv.data());
  EXPECT_EQ(QCoreApplication::arguments(), QStringList{QStringLiteral("/usr/bin/velnox")});
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));  // as the test's environment says
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_NE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
  EXPECT_TRUE(framework->styleSheet().isEmpty());

  QWidget window;
  window.setWindowTitle(QStringLiteral("Velnox"));
  window.show();
  ASSERT_NE(window.windowHandle(), nullptr);
  EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("Velnox"));
}

}  // namespace
}  // namespace velnox
