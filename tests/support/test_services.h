#pragma once
// The desktop services of a test: message boxes are handed to the test while they are open
// (and dismissed with OK when it does not ask for them), addresses for the browser are
// recorded instead of opened, and the exit clean-ups are counted.
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <vector>

#include "widgets/services.h"

namespace velnox::test {

class TestServices : public Services {
 public:
  // Called with the open, modal box; it dismisses the box.
  std::function<void(QMessageBox& box)> onMessageBox;
  // Every address that would have gone to the browser, in order.
  std::vector<Text> opened;
  int exitCleanups = 0;

  void runMessageBox(QMessageBox& box) override {
    QTimer::singleShot(0, &box, [&box, handler = onMessageBox] {
      if (handler) {
        handler(box);
      } else {
        box.done(QMessageBox::Ok);
      }
    });
    box.exec();
  }
  void openInBrowser(const QUrl& /*url*/, const Text& address) override { opened.push_back(address); }
  void exitCleanupDone() override { ++exitCleanups; }
};

}  // namespace velnox::test
