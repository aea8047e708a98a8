/*
 * The desktop's Services: the box runs through exec, the URL goes to QDesktopServices, and one
 * shared instance serves the program.
 */
#include "widgets/services.h"

#include <QDesktopServices>

namespace velnox {

void Services::runMessageBox(QMessageBox& box) { box.exec(); }

void Services::openInBrowser(const QUrl& url, const Text& /*address*/) { QDesktopServices::openUrl(url); }

Services& Services::desktop() {
  static Services services;
  return services;
}

}  // namespace velnox
