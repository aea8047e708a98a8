#pragma once
// What the program asks of the desktop around it: a modal message box, the default browser,
// and word that a run's clean-up is done. The application is built with one; the program's
// own does the real thing, tests hand in theirs to see what would have happened.
#include <QMessageBox>
#include <QUrl>

#include "util/text.h"

namespace velnox {

class Services {
 public:
  virtual ~Services() = default;
  // Runs the box modal for the whole program; returns when it is dismissed.
  virtual void runMessageBox(QMessageBox& box);
  // Hands an address that is known to be a web address to the default browser.
  virtual void openInBrowser(const QUrl& url, const Text& address);
  // The clean-up at the end of a run is complete.
  virtual void exitCleanupDone() {}

  // The program's own: the desktop's box, browser and nothing to report.
  static Services& desktop();
};

}  // namespace velnox
