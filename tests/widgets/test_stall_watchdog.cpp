// The freeze watchdog: a stretch of window-thread work over 16 ms is one velnox.ui line with its
// length and what ran; shorter work, work while the category is off, and the time a nested
// event loop keeps taking events are not stalls. A program of its own: the watchdog lives in
// the program's QApplication, and there is one per process.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "widgets/log_categories.h"
#include "widgets/stall_watchdog.h"

namespace velnox {
namespace {

struct Stall {
  int ms;
  QString what;
};

std::vector<Stall> g_stalls;
QtMessageHandler g_previousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  static const QRegularExpression line(QStringLiteral("^window thread stalled (\\d+) ms: (.*)$"));
  const QRegularExpressionMatch m = line.match(message);
  if (context.category && qstrcmp(context.category, "velnox.ui") == 0 && m.hasMatch()) {
    g_stalls.push_back({m.captured(1).toInt(), m.captured(2)});
    return;
  }
  if (g_previousHandler) g_previousHandler(type, context, message);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs `work` as the tick of a timer named `name` from the window thread's event loop and
// returns the stall lines that named that timer.
std::vector<Stall> stallsOfTick(const QString& name, const std::function<void()>& work) {
  g_stalls.clear();
  QTimer timer;
  timer.setObjectName(name);
  timer.setSingleShot(true);
  bool done = false;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    work();
    done = true;
  });
  timer.start(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  QTest::qWait(20);
  std::vector<Stall> mine;
  for (const Stall& s : g_stalls)
    if (s.what.contains(QStringLiteral("\"%1\"").arg(name))) mine.push_back(s);
  return mine;
}

void setUiCategory(bool on) {
  QLoggingCategory::setFilterRules(on ? QStringLiteral("velnox.ui.debug=true")
                                      : QStringLiteral("velnox.ui.debug=false"));
}

// Runs a nested event loop for `ms`, as the detail window's wait does.
void nestedLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(StallWatchdog, LogsEachStallWithItsLengthAndWhatRan) {
  setUiCategory(true);
  {
    SCOPED_TRACE("a tick that blocks for 60 ms");
    const std::vector<Stall> stalls = stallsOfTick(QStringLiteral("时钟1"), [] { sleepMs(60); });
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_GE(stalls[0].ms, 60);
    EXPECT_TRUE(stalls[0].what.startsWith(QStringLiteral("Timer for QTimer \"时钟1\"")))
        << stalls[0].what.toStdString();
  }
  {
    SCOPED_TRACE("what the program says it is doing comes along, once each");
    const std::vector<Stall> stalls = stallsOfTick(QStringLiteral("时钟2"), [] {
      noteWindowTask("catalogue shown");
      sleepMs(30);
      noteWindowTask("catalogue shown");
      noteWindowTask("banner rotated");
    });
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_TRUE(stalls[0].what.endsWith(QStringLiteral("(catalogue shown, banner rotated)")))
        << stalls[0].what.toStdString();
  }
  {
    SCOPED_TRACE("work well under a frame is no stall");
    EXPECT_TRUE(stallsOfTick(QStringLiteral("short"), [] {}).empty());
  }
}

// The time inside a nested loop is the loop taking events, not a freeze; the work before it is
// measured up to the loop's start, and the events the loop runs are measured on their own.
TEST(StallWatchdog, ANestedEventLoopIsNotAStall) {
  setUiCategory(true);
  const std::vector<Stall> idle = stallsOfTick(QStringLiteral("waits"), [] { nestedLoopFor(300); });
  for (const Stall& s : idle) EXPECT_LT(s.ms, 300) << s.what.toStdString();

  const std::vector<Stall> before = stallsOfTick(QStringLiteral("works then waits"), [] {
    sleepMs(40);
    nestedLoopFor(300);
  });
  ASSERT_EQ(before.size(), 1u);
  EXPECT_GE(before[0].ms, 40);
  EXPECT_LT(before[0].ms, 300);

  g_stalls.clear();
  bool inner = false;
  const std::vector<Stall> around = stallsOfTick(QStringLiteral("outer"), [&] {
    QTimer::singleShot(10, [&] {
      sleepMs(50);
      inner = true;
    });
    nestedLoopFor(200);
  });
  EXPECT_TRUE(inner);
  for (const Stall& s : around) EXPECT_LT(s.ms, 200) << s.what.toStdString();
  bool innerLine = false;
  for (const Stall& s : g_stalls) innerLine = innerLine || s.ms >= 50;
  EXPECT_TRUE(innerLine) << "the 50 ms event inside the nested loop was not reported";
}

TEST(StallWatchdog, NothingWhileTheCategoryIsOff) {
  setUiCategory(false);
  EXPECT_TRUE(stallsOfTick(QStringLiteral("off"), [] { sleepMs(60); }).empty());
  setUiCategory(true);
  EXPECT_EQ(stallsOfTick(QStringLiteral("on again"), [] { sleepMs(60); }).size(), 1u);
}

}  // namespace
}  // namespace velnox

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  velnox::GuiApplication app(argc, argv);
  velnox::connectLogCategories();
  velnox::g_previousHandler = qInstallMessageHandler(&velnox::collect);
  return RUN_ALL_TESTS();
}
