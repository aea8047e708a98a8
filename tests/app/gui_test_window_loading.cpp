// Loading the windows of a running application: a pending destruction completes first, the
// account window is modal and fresh from its form each time, closing the main window closes
// the others.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "tests/support/app_harness.h"
#include "util/gbk_literal.h"

namespace velnox {
namespace {

void deliverDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The whole application, documents served on loopback, no server listening.
class WindowOps : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = std::make_unique<test::AppHarness>(
        test::HarnessOptions{.serverAt = test::HarnessOptions::ServerAt::Nowhere});
    harness->start();
    app = &harness->app();
    ASSERT_NE(app->mainWindow(), nullptr);
  }
  void TearDown() override {
    harness.reset();
    deliverDeferredDeletes();
  }
  std::unique_ptr<test::AppHarness> harness;
  Application* app = nullptr;
};

TEST_F(WindowOps, LoadingCompletesAPendingDestructionFirst) {
  DetailWindow* first = app->windows().loadDetailWindow();
  ASSERT_NE(first, nullptr);
  // Loaded again while it exists: brought to the front, not rebuilt.
  EXPECT_EQ(app->windows().loadDetailWindow(), first);

  first->writeCaption(gbk("旧"));
  QSignalSpy destroying(first, &FormWindow::destroying);
  first->destroyWindow();
  EXPECT_EQ(app->detailWindow(), first);  // still loaded until the queue runs
  DetailWindow* second = app->windows().loadDetailWindow();
  EXPECT_EQ(destroying.count(), 1);  // at once, before the new window
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(app->detailWindow(), second);
  EXPECT_NE(second->readCaption(), gbk("旧"));  // a fresh window from its form

  // The queued request of the old window does not touch the new one.
  QSignalSpy secondDestroying(second, &FormWindow::destroying);
  QCoreApplication::processEvents();
  EXPECT_EQ(destroying.count(), 1);
  EXPECT_EQ(secondDestroying.count(), 0);
  EXPECT_EQ(app->detailWindow(), second);

  // Destroyed by the queue: no longer loaded.
  second->destroyWindow();
  QCoreApplication::processEvents();
  EXPECT_EQ(app->detailWindow(), nullptr);
}

TEST_F(WindowOps, AccountWindowBlocksTheOthersUntilClosed) {
  MainWindow* main = app->mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  main->catalogueList->replaceRows({{"1", "a", "b"}});
  QSignalSpy doubleClicks(main->catalogueList, &ListView::rowDoubleClicked);
  const QPoint row = main->catalogueList->visualRect(main->catalogueList->model()->index(0, 1)).center();

  bool sawModal = false;
  bool returnedBeforeClose = true;
  AccountWindow* seen = nullptr;
  QTimer::singleShot(0, [&] {
    seen = app->accountWindow();
    sawModal = seen && QApplication::activeModalWidget() == seen;
    // Input to the main window goes nowhere while the account window is open.
    QTest::mouseDClick(main->catalogueList->viewport(), Qt::LeftButton, {}, row);
    returnedBeforeClose = false;
    seen->close();
  });
  app->windows().loadAccountWindowModal();
  EXPECT_FALSE(returnedBeforeClose);
  EXPECT_TRUE(sawModal);
  EXPECT_EQ(doubleClicks.count(), 0);
  EXPECT_EQ(app->accountWindow(), nullptr);

  // Closed: the main window takes input again.
  QTest::mouseDClick(main->catalogueList->viewport(), Qt::LeftButton, {}, row);
  EXPECT_EQ(doubleClicks.count(), 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowOps, EachAccountWindowStartsFromItsForm) {
  AccountWindow* first = app->windows().showAccountWindowModal();
  first->accountEdit->writeText("someone");
  first->destroyWindow();
  QCoreApplication::processEvents();
  AccountWindow* second = app->windows().showAccountWindowModal();
  EXPECT_TRUE(second->accountEdit->readText().empty());
  EXPECT_EQ(second->hintEdit->readText(), gbk("获取注册校验码"));
  second->close();
}

TEST_F(WindowOps, ClosingTheMainWindowClosesTheOthers) {
  QSignalSpy finished(app, &Application::finished);
  app->windows().loadDetailWindow();
  app->windows().showAccountWindowModal();
  app->mainWindow()->close();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(app->mainWindow(), nullptr);
  EXPECT_EQ(app->detailWindow(), nullptr);
  EXPECT_EQ(app->accountWindow(), nullptr);
}

}  // namespace
}  // namespace velnox
