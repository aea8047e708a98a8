#include "widgets/log_categories.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <cstring>
#include <mutex>

#include "util/log.h"
#include "widgets/qt_text.h"

// Debug lines only, and debug is below the threshold: off unless a rule turns it on.
Q_LOGGING_CATEGORY(velnoxNetLog, "velnox.net", QtInfoMsg)
Q_LOGGING_CATEGORY(velnoxHttpLog, "velnox.http", QtInfoMsg)
Q_LOGGING_CATEGORY(velnoxUiLog, "velnox.ui", QtInfoMsg)

namespace velnox {

namespace {

QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// Runs whenever the rules change and for each new category: the plain layers' switches
// follow the categories' debug level.
void followRules(QLoggingCategory* category) {
  if (g_previousFilter != nullptr) g_previousFilter(category);
  const char* name = category->categoryName();
  if (std::strcmp(name, "velnox.net") == 0) {
    log::setEnabled(log::Category::Net, category->isDebugEnabled());
  } else if (std::strcmp(name, "velnox.http") == 0) {
    log::setEnabled(log::Category::Http, category->isDebugEnabled());
  } else if (std::strcmp(name, "velnox.ui") == 0) {
    log::setEnabled(log::Category::Ui, category->isDebugEnabled());
  }
}

void toQt(log::Category category, std::string_view line) {
  const QByteArray utf8 = toQString(line).toUtf8();
  switch (category) {
    case log::Category::Net:
      qCDebug(velnoxNetLog, "%s", utf8.constData());
      break;
    case log::Category::Http:
      qCDebug(velnoxHttpLog, "%s", utf8.constData());
      break;
    case log::Category::Ui:
      qCDebug(velnoxUiLog, "%s", utf8.constData());
      break;
  }
}

}  // namespace

void connectLogCategories() {
  static std::once_flag once;
  std::call_once(once, [] {
    log::setSink(&toQt);
    g_previousFilter = QLoggingCategory::installFilter(&followRules);
    // Making the categories runs the filter on them, which reads the rules in force.
    velnoxNetLog();
    velnoxHttpLog();
    velnoxUiLog();
  });
}

}  // namespace velnox
