#include "widgets/window_ops.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QTimer>
#include <QUrl>

#include "util/log.h"
#include "widgets/forms.h"
#include "widgets/qt_text.h"

namespace velnox {

void installFontSubstitution() {
  static bool done = false;
  if (done) return;
  done = true;
  // The font matcher takes the first of these that is installed. Naming them here, rather than
  // listing the installed families, keeps the whole font database from being read at start.
  QFont::insertSubstitutions(QString::fromUtf8(kFormFontFace),
                             {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                              QStringLiteral("Noto Sans SC"), QStringLiteral("Source Han Sans SC"),
                              QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("AR PL UMing CN")});
  // The forms' fonts are unhinted (formFont); the application font is made so too, so that a
  // face the two share (the Chinese fallback) is loaded once, not once per setting.
  QFont font = QApplication::font();
  font.setHintingPreference(QFont::PreferNoHinting);
  QApplication::setFont(font);
}

void showMessageBox(Services& services, std::string_view text, std::string_view title) {
  QMessageBox box(QMessageBox::Critical, toQString(title), toQString(text), QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  services.runMessageBox(box);
}

bool openAddress(Services& services, std::string_view address) {
  const QString text = toQString(address);
  if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
      !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
    VELNOX_LOG(Ui, "refused to open \"" << address << "\": not an http or https address");
    return false;
  }
  const QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid() || url.host().isEmpty()) {
    VELNOX_LOG(Ui, "refused to open \"" << address << "\": no valid host");
    return false;
  }
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  services.openInBrowser(url, Text(address));
  return true;
}

void processEventsFor(int milliseconds) {
  if (milliseconds <= 0) {
    QCoreApplication::processEvents();
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace velnox
