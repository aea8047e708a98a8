#include "widgets/stall_watchdog.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QMetaEnum>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <iterator>

#include "util/log.h"
#include "widgets/qt_text.h"

namespace velnox {

namespace {

using Clock = std::chrono::steady_clock;

// One stretch of work: from the start of the outermost event being handled to its end, or to
// the moment the thread is back in an event loop (a nested one), whichever comes first.
// Window thread only.
struct Watchdog {
  int depth = 0;
  bool open = false;
  int openDepth = 0;
  Clock::time_point start;
  QEvent::Type eventType = QEvent::None;
  const char* receiverClass = nullptr;  // the class's own name, static
  QString receiverName;                 // shared with the receiver's, not copied
  // What the program said it was doing, in order; further notes beyond these are dropped.
  const char* notes[3] = {};

  void enter(QObject* receiver, QEvent* event) {
    if (!open) {
      open = true;
      openDepth = depth;
      start = Clock::now();
      eventType = event->type();
      receiverClass = receiver->metaObject()->className();
      receiverName = receiver->objectName();
      std::fill(std::begin(notes), std::end(notes), nullptr);
    }
    ++depth;
  }

  void leave() {
    --depth;
    if (open && depth == openDepth) close();
  }

  // The thread has reached an event loop: what ran before it is over.
  void checkIn() {
    if (open) close();
  }

  void close() {
    open = false;
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    if (length <= kStallThreshold) return;
    const char* kind = QMetaEnum::fromType<QEvent::Type>().valueToKey(eventType);
    QString what = kind ? QString::fromLatin1(kind) : QStringLiteral("event %1").arg(int(eventType));
    what += QStringLiteral(" for ") + QString::fromLatin1(receiverClass);
    if (!receiverName.isEmpty()) what += QStringLiteral(" \"%1\"").arg(receiverName);
    QStringList said;
    for (const char* note : notes)
      if (note) said << QString::fromUtf8(note);
    if (!said.isEmpty()) what += QStringLiteral(" (%1)").arg(said.join(QStringLiteral(", ")));
    VELNOX_LOG(Ui, "window thread stalled " << (length.count() + 500) / 1000 << " ms: " << fromQString(what));
  }
};

Watchdog g_watchdog;
QThread* g_windowThread = nullptr;

bool watching() {
  return log::enabled(log::Category::Ui) && g_windowThread != nullptr &&
         QThread::currentThread() == g_windowThread;
}

}  // namespace

GuiApplication::GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {
  g_windowThread = thread();
  // Entering the event loop, a nested one too, ends the stretch of work before it.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
    const auto checkIn = [] {
      if (watching()) g_watchdog.checkIn();
    };
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, checkIn, Qt::DirectConnection);
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, checkIn, Qt::DirectConnection);
  }
}

bool GuiApplication::notify(QObject* receiver, QEvent* event) {
  if (!log::enabled(log::Category::Ui) || receiver == nullptr || event == nullptr ||
      QThread::currentThread() != g_windowThread) {
    return QApplication::notify(receiver, event);
  }
  struct Scope {
    Scope(QObject* r, QEvent* e) { g_watchdog.enter(r, e); }
    ~Scope() { g_watchdog.leave(); }
  } scope(receiver, event);
  return QApplication::notify(receiver, event);
}

void noteWindowTask(const char* what) noexcept {
  // Only the window thread touches the watchdog; notes from elsewhere are dropped.
  if (!watching() || !g_watchdog.open) return;
  for (const char*& note : g_watchdog.notes) {
    if (note == what) return;
    if (note == nullptr) {
      note = what;
      return;
    }
  }
}

}  // namespace velnox
