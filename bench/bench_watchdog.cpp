// The freeze watchdog's price per event: the program's QApplication delivering an event with
// velnox.ui off and on, beside Qt's own delivery of the same event in the same run.
#include <benchmark/benchmark.h>

#include <QEvent>
#include <QLoggingCategory>
#include <QObject>
#include <cstdio>

#include "widgets/log_categories.h"
#include "widgets/stall_watchdog.h"

namespace {

class Sink : public QObject {
 public:
  bool event(QEvent* e) override {
    benchmark::DoNotOptimize(e);
    return true;
  }
};

velnox::GuiApplication* g_app = nullptr;

// 0: Qt's delivery (the base class), 1: the program's with velnox.ui off, 2: with it on.
void BM_EventDelivery(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  QLoggingCategory::setFilterRules(mode == 2 ? QStringLiteral("velnox.ui.debug=true")
                                             : QStringLiteral("velnox.ui.debug=false"));
  Sink sink;
  QEvent event(QEvent::User);
  for (auto _ : state) {
    const bool done = mode == 0 ? g_app->QApplication::notify(&sink, &event) : g_app->notify(&sink, &event);
    benchmark::DoNotOptimize(done);
  }
  state.SetLabel(mode == 0 ? "Qt" : mode == 1 ? "velnox.ui off" : "velnox.ui on");
}
BENCHMARK(BM_EventDelivery)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  velnox::GuiApplication app(argc, argv);
  g_app = &app;
  velnox::connectLogCategories();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
