#pragma once
// The freeze watchdog: while the velnox.ui category is on, every stretch of work on the window
// thread that keeps it from its event loop for more than 16 ms is logged with its length and
// what ran:
//
//   velnox.ui: window thread stalled 42 ms: Timer for QTimer "时钟1" (banner rotated)
//
// "Timer", "MetaCall" (a queued task), "MouseButtonDblClick", "Paint", ... is the kind of the
// event that the window thread was handling, then the object it went to, and in brackets what
// the program said it was doing inside it (noteWindowTask). Time spent in a nested event loop (the
// detail window's wait, a modal window) is not a stall: the loop keeps taking events, and the
// handler around it is measured up to the loop's start. With the category off, each event
// costs one relaxed load and a branch, and nothing is measured.
#include <QApplication>
#include <chrono>
#include <string>
#include <string_view>

namespace velnox {

// Longer than one frame at 60 Hz: the window has missed a repaint.
inline constexpr std::chrono::microseconds kStallThreshold{16000};

// The program's QApplication: Qt's, with the watchdog on every event of the window thread.
class GuiApplication : public QApplication {
 public:
  GuiApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Names what the window thread is doing, for the stall line of the event it runs in (up to
// three notes a stall, in order). A literal: it is kept as a pointer.
void noteWindowTask(const char* what) noexcept;

}  // namespace velnox
