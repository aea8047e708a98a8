// The window operations: queued destruction, bringing a window to the front, the list view,
// the status bar, edit boxes, the scroll bar, the message box, opening addresses, and
// processing events for a time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "tests/support/test_services.h"
#include "util/gbk_literal.h"
#include "widgets/window_ops.h"
#include "widgets/windows.h"

namespace velnox {
namespace {

// Delivers only the queued DeferredDelete events, for every receiver, so a test can tell exactly
// when a window left to deleteLater is freed; the tests expect a window to outlive processEvents
// and be gone only after this call.
void deliverDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(QueuedDestruction, WaitsForTheNextMessage) {
  auto* window = new DetailWindow;
  QPointer<DetailWindow> alive(window);
  QSignalSpy destroying(window, &FormWindow::destroying);
  QSignalSpy gone(window, &FormWindow::gone);
  bool controlsThere = false;
  // The window is still alive when destroying fires, because deletion is deferred, so the lambda
  // can read coverPicture through the captured pointer.
  QObject::connect(window, &FormWindow::destroying, [&] { controlsThere = window->coverPicture != nullptr; });

  window->destroyWindow();
  window->destroyWindow();  // a second request changes nothing
  EXPECT_TRUE(window->isMarkedForDestruction());
  EXPECT_FALSE(window->isDestructionComplete());
  EXPECT_EQ(destroying.count(), 0);  // the handler that asked returns first

  QCoreApplication::processEvents();
  // One processEvents runs the queued destruction, and destroying and gone each fire once despite
  // the two requests.
  EXPECT_EQ(destroying.count(), 1);
  EXPECT_EQ(gone.count(), 1);
  EXPECT_TRUE(controlsThere);    // the destruction handler still finds the controls
  EXPECT_FALSE(alive.isNull());  // deleted only once control is back in the event loop
  deliverDeferredDeletes();
  EXPECT_TRUE(alive.isNull());
}

TEST(QueuedDestruction, CompletedEarlyRunsOnce) {
  auto* window = new AccountWindow;
  QPointer<AccountWindow> alive(window);
  QSignalSpy destroying(window, &FormWindow::destroying);
  window->destroyWindow();
  // Completing early fires destroying at once; neither the queued request nor close may fire it
  // again, so the count stays 1.
  window->completeDestruction();  // the same window loaded again before the queue ran
  EXPECT_EQ(destroying.count(), 1);
  QCoreApplication::processEvents();
  window->close();
  EXPECT_EQ(destroying.count(), 1);
  deliverDeferredDeletes();
  EXPECT_TRUE(alive.isNull());
}

TEST(QueuedDestruction, UserCloseDestroysAtOnceAndStopsTimers) {
  auto* window = new MainWindow("x");
  window->startTimers();
  window->show();
  QSignalSpy destroying(window, &FormWindow::destroying);
  QTimer* timer = window->reconnectTimer;
  // A user close fires destroying synchronously inside close, without waiting for the event loop,
  // and stops the reconnect timer started above.
  window->close();
  EXPECT_EQ(destroying.count(), 1);
  EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(window->isVisible());
  deliverDeferredDeletes();
}

TEST(FrontOp, MinimisedWindowIsRestored) {
  DetailWindow window;
  window.showMinimized();
  window.bringToFront();
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
}

TEST(ListViewOps, RowsCellsAndSelection) {
  ListView list;
  list.setColumns({{gbk("编号"), 50}, {gbk("名称"), 450}, {gbk("发布时间"), 146}});
  EXPECT_EQ(list.selectedRow(), -1);
  // insertRow returns the new row's index; with no argument or -1 it appends, and an index past
  // the end is clamped. Trace: [A] gives 0, [A,B] gives 1, [C,A,B] gives 0, [C,A,B,D] gives 3.
  EXPECT_EQ(list.insertRow(), 0);
  EXPECT_EQ(list.insertRow(-1), 1);
  EXPECT_EQ(list.insertRow(0), 0);   // before the first
  EXPECT_EQ(list.insertRow(99), 3);  // beyond the end: appended
  EXPECT_EQ(list.rowCount(), 4);

  EXPECT_TRUE(list.setCellText(1, 1, gbk("资源名称")));
  EXPECT_EQ(list.cellText(1, 1), gbk("资源名称"));
  // The model holds QString decoded from the GBK Text given to setCellText.
  EXPECT_EQ(list.model()->data(list.model()->index(1, 1)).toString(), QString::fromUtf8("资源名称"));
  // Each pair is out of range: row -1 or 4 against 4 rows, column 3 or -1 against 3 columns.
  // Writes are refused and reads give empty text.
  for (auto [row, column] : {std::pair{-1, 0}, {4, 0}, {0, 3}, {0, -1}}) {
    EXPECT_FALSE(list.setCellText(row, column, "x"));
    EXPECT_EQ(list.cellText(row, column), "");
  }

  list.selectRow(2);
  EXPECT_EQ(list.selectedRow(), 2);
  list.deleteAllRows();
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(list.selectedRow(), -1);
}

TEST(ListViewOps, BulkReplaceInOneStep) {
  ListView list;
  list.setColumns({{"a", 50}, {"b", 450}, {"c", 146}});
  list.replaceRows({{"1", "x", "y"}});
  list.selectRow(0);

  std::vector<ListModel::Row> rows;
  for (int i = 0; i < 5000; ++i)
    rows.push_back({toText(i), gbk("名称") + toText(i)});  // short rows are padded
  int resets = 0;
  int rowCountSeenAtReset = -1;
  // The handler records the row count at the moment of the reset; one reset with all 5000 rows in
  // place shows the model is swapped in a single step.
  QObject::connect(list.model(), &QAbstractItemModel::modelReset, [&] {
    ++resets;
    rowCountSeenAtReset = list.rowCount();
  });
  list.replaceRows(std::move(rows));
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(rowCountSeenAtReset, 5000);  // no observer sees a half-built list
  EXPECT_EQ(list.cellText(4999, 1), gbk("名称") + "4999");
  EXPECT_EQ(list.cellText(4999, 2), "");
  // Replacing the rows also clears the earlier selection of row 0.
  EXPECT_EQ(list.selectedRow(), -1);
}

TEST(StatusBarOps, PanelTexts) {
  StatusBar bar;
  bar.resize(654, 20);
  bar.setPanels({{50, gbk("未连接"), ""}, {454, "b", ""}});
  bar.setPanelText(0, gbk("已连接"));
  EXPECT_EQ(bar.panelText(0), gbk("已连接"));
  EXPECT_EQ(bar.panelLabel(0)->text(), QString::fromUtf8("已连接"));
  // Indexes past either end are ignored: no panel changes and reading index 5 gives empty text.
  bar.setPanelText(5, "ignored");
  bar.setPanelText(-1, "ignored");
  EXPECT_EQ(bar.panelText(5), "");
  EXPECT_EQ(bar.panelText(1), "b");
}

TEST(EditBoxOps, LinesAreCrLf) {
  MultiLineEditBox box;
  // Text is written with CRLF, held by the widget with bare newlines, and read back with CRLF;
  // appendText adds no line break of its own, so "x" joins the second line.
  box.writeText(gbk("第一行\r\n第二行"));
  EXPECT_EQ(box.toPlainText(), QString::fromUtf8("第一行\n第二行"));
  box.appendText("x\r\n");
  box.appendText("y");
  EXPECT_EQ(box.readText(), gbk("第一行\r\n第二行x\r\ny"));

  EditBox line;
  line.writeText("http://a");
  line.appendText("/b");
  EXPECT_EQ(line.readText(), "http://a/b");
}

TEST(ScrollBarOps, OnlyUserMovesAreReported) {
  ScrollBar bar;
  bar.writeMaximum(500);
  QSignalSpy moved(&bar, &ScrollBar::userMoved);
  // Positions set by code are silent; only triggerAction, acting as the user, reports, and one
  // single step moves 100 to 101.
  bar.writePosition(100);
  EXPECT_EQ(moved.count(), 0);
  bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.at(0).at(0).toInt(), 101);
  bar.writePosition(500);
  // At the maximum of 500 the step cannot move, so nothing is reported; setting 400 afterwards is
  // silent as well.
  bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);  // already at the end: no move
  bar.writePosition(400);
  EXPECT_EQ(moved.count(), 1);
  // Positions above the maximum are clamped to it, and a negative maximum is clamped to 0 with the
  // minimum kept at 0.
  bar.writePosition(900);
  EXPECT_EQ(bar.readPosition(), 500);
  bar.writeMaximum(-20);
  EXPECT_EQ(bar.readMaximum(), 0);
  EXPECT_EQ(bar.minimum(), 0);
}

TEST(MessageBoxOp, ShowsTextIconAndTitleUntilDismissed) {
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool wasVisible = false;
  test::TestServices services;
  // The hook runs while the box is shown; it records what the box displays and accepts it so that
  // showMessageBox can return.
  services.onMessageBox = [&](QMessageBox& box) {
    text = box.text();
    title = box.windowTitle();
    icon = box.icon();
    wasVisible = box.isVisible();
    box.accept();
  };
  // Text comes first and title second; the box must show the Critical icon.
  showMessageBox(services, gbk("软件连接失败，请联系作者！"), gbk("致命错误"));
  EXPECT_TRUE(wasVisible);
  EXPECT_EQ(text, QString::fromUtf8("软件连接失败，请联系作者！"));
  EXPECT_EQ(title, QString::fromUtf8("致命错误"));
  EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(OpenAddressOp, OnlyWebAddressesReachTheBrowser) {
  test::TestServices services;
  std::vector<Text>& opened = services.opened;
  const struct {
    const char* address;
    bool opens;
  } cases[] = {
      {"http://example.org/a?b=1", true},
      {"https://example.org", true},
      {"HTTPS://EXAMPLE.ORG/X", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"calc.exe", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/f", false},
      {"http://", false},
      {" http://example.org", false},
      {"mailto:someone@example.org", false},
  };
  // opened is cleared for each case, so its size shows whether this address alone was handed on.
  // Only http and https with a host pass, whatever the scheme's case, and a leading space fails.
  for (const auto& c : cases) {
    opened.clear();
    EXPECT_EQ(openAddress(services, c.address), c.opens) << c.address;
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.address;
    if (c.opens && !opened.empty()) {
      EXPECT_EQ(opened[0], c.address);
    }
  }
}

TEST(ProcessEventsOp, DispatchesForTheWholeTime) {
  bool ran = false;
  // The 20 ms timer must fire during the 150 ms wait; the elapsed check allows 10 ms of timer
  // granularity.
  QTimer::singleShot(20, [&] { ran = true; });
  QElapsedTimer clock;
  clock.start();
  processEventsFor(150);
  EXPECT_TRUE(ran);
  EXPECT_GE(clock.elapsed(), 140);
}

}  // namespace
}  // namespace velnox
