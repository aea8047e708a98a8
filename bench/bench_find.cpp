// Finding in a catalogue of 100,000 rows: the time of one keystroke in the find bar, from the
// text changed to the list painted again.
//
// Ours: the real main window and its find bar (the application started on loopback,
// offscreen), the catalogue delivered as the network delivers it; each keystroke sets the
// bar's text one character longer and the list is painted. The folded names are made once,
// when the bar first searches; that time is printed apart.
// Baseline, in the same run: a QSortFilterProxyModel with a fixed-string, case-blind filter on
// the name column, over a QStandardItemModel holding the same rows as ready QStrings (no
// decoding at all), shown in a QTreeView of the list's size; each keystroke sets the filter
// one character longer and the view is painted.
//
// Both type the same words. After the timings the program prints the mean, the median, the
// 95th percentile and the slowest keystroke of each, and the ratio of the means.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "bench/loopback_app.h"
#include "core/catalogue_logic.h"
#include "net/received_chain.h"
#include "server/http_library.h"
#include "server/test_server.h"
#include "widgets/controls.h"
#include "widgets/find_bar.h"
#include "widgets/qt_text.h"
#include "widgets/window_ops.h"

namespace {

using namespace velnox;

constexpr int kLines = 100000;

using bench::monotonicMs;

// Names of varied length with words that many rows share, as catalogues have them.
std::string catalogueMessage(int lines) {
  static const char* const kWords[] = {"资源",   "合集",  "高清",   "教程",     "第二季",
                                       "完整版", "1080P", "Python", "中英字幕", "高等数学"};
  std::string message = "$ov_ml$";
  message.reserve(static_cast<size_t>(lines) * 64);
  for (int i = 0; i < lines; ++i) {
    message += "资源名称 ";
    for (int w = 0; w <= i % 4; ++w) message += kWords[(i + w * 3) % 10];
    message += " No." + std::to_string(i) + "#2026-01-0" + std::to_string(1 + i % 9) + " 08:00:00\r\n";
  }
  return message;
}

// What is typed: a word most rows hold, a Chinese one some hold, a number few hold.
const std::vector<QString> kWords = {QStringLiteral("python"), QString::fromUtf8("高清教程"),
                                     QStringLiteral("no.4242")};

class Finding {
 public:
  Finding() : m_loop("【请勿相信私下交易】summary") {
    const std::vector<Effect> effects = tokenChainOnUtf8(catalogueMessage(kLines));
    runEffects(effects, m_loop.app().effectTargets());
    m_loop.app().catalogue().openFind();

    // The baseline's rows: the same cells, made into QStrings before any timing.
    ListView* shown = list();
    m_model.setColumnCount(3);
    for (int row = 0; row < shown->rowCount(); ++row) {
      QList<QStandardItem*> items;
      for (int c = 0; c < 3; ++c) items.append(new QStandardItem(toQString(shown->cellText(row, c))));
      m_model.appendRow(items);
    }
    m_proxy.setSourceModel(&m_model);
    m_proxy.setFilterKeyColumn(1);
    m_proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_view.setModel(&m_proxy);
    m_view.setRootIsDecorated(false);
    m_view.setUniformRowHeights(true);
    m_view.setFont(shown->font());
    for (int c = 0; c < 3; ++c) m_view.setColumnWidth(c, shown->columnWidth(c));
    m_view.setGeometry(0, 0, shown->width(), shown->height());
    m_view.show();
    QCoreApplication::processEvents();
  }

  ListView* list() const { return m_loop.app().mainWindow()->catalogueList; }
  FindBar* bar() const { return m_loop.app().catalogue().findBar(); }
  QSortFilterProxyModel& proxy() { return m_proxy; }
  QTreeView& view() { return m_view; }

  // Types every word a character at a time (each word from an empty text); the time of each
  // keystroke in ms.
  template <class Keystroke>
  static void typeWords(std::vector<double>& times, Keystroke keystroke) {
    for (const QString& word : kWords) {
      for (qsizetype n = 1; n <= word.size(); ++n) {
        const double start = monotonicMs();
        keystroke(word.left(n));
        times.push_back(monotonicMs() - start);
      }
      keystroke(QString());
    }
  }

  void ours(std::vector<double>& times) {
    typeWords(times, [&](const QString& text) {
      bar()->line()->setText(text);
      list()->viewport()->repaint();
    });
  }
  void baseline(std::vector<double>& times) {
    typeWords(times, [&](const QString& text) {
      m_proxy.setFilterFixedString(text);
      m_view.viewport()->repaint();
    });
  }

 private:
  bench::LoopbackApp m_loop;
  QStandardItemModel m_model;
  QSortFilterProxyModel m_proxy;
  QTreeView m_view;
};

Finding* g_finding = nullptr;
std::vector<double> g_ours, g_baseline;

void BM_FindKeystroke(benchmark::State& state) {
  for (auto _ : state) g_finding->ours(g_ours);
}
void BM_FindKeystrokeBaselineProxy(benchmark::State& state) {
  for (auto _ : state) g_finding->baseline(g_baseline);
}
BENCHMARK(BM_FindKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FindKeystrokeBaselineProxy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

double mean(const std::vector<double>& v) {
  double total = 0;
  for (const double x : v) total += x;
  return v.empty() ? 0 : total / static_cast<double>(v.size());
}

// The keystroke time below which the given share of keystrokes fall.
double percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<size_t>(share * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication qt(qtArgc, argv);
  qt.setQuitOnLastWindowClosed(false);
  installFontSubstitution();
  Finding finding;
  g_finding = &finding;
  if (finding.list()->rowCount() != kLines || !finding.bar()) {
    std::fprintf(stderr, "the catalogue did not reach the list\n");
    return 1;
  }

  // The first search makes the folded names.
  const double indexStart = monotonicMs();
  finding.bar()->line()->setText(QStringLiteral("x"));
  const double indexMs = monotonicMs() - indexStart;
  finding.bar()->line()->setText(QString());
  // Both found in once, so that the glyphs are cached for both.
  std::vector<double> warm;
  finding.ours(warm);
  finding.baseline(warm);
  // A check that both find the same rows for a Latin word, which both fold alike.
  finding.bar()->line()->setText(QStringLiteral("No.4242"));
  finding.proxy().setFilterFixedString(QStringLiteral("No.4242"));
  if (finding.list()->rowCount() != finding.proxy().rowCount() || finding.list()->rowCount() == 0) {
    std::fprintf(stderr, "ours finds %d rows, the baseline %d\n", finding.list()->rowCount(),
                 finding.proxy().rowCount());
    return 1;
  }
  finding.bar()->line()->setText(QString());
  finding.proxy().setFilterFixedString(QString());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%d rows; the folded names made once in %.1f ms\n", kLines, indexMs);
  const double ours = mean(g_ours), baseline = mean(g_baseline);
  if (ours > 0 && baseline > 0) {
    std::printf("one keystroke, text to list painted (goal: >= 5x faster, under 16 ms):\n");
    std::printf("  ours     mean %7.2f ms, median %7.2f, 95th percentile %7.2f, slowest %7.2f\n", ours,
                percentile(g_ours, 0.5), percentile(g_ours, 0.95), percentile(g_ours, 1.0));
    std::printf("  baseline mean %7.2f ms, median %7.2f, 95th percentile %7.2f, slowest %7.2f\n", baseline,
                percentile(g_baseline, 0.5), percentile(g_baseline, 0.95), percentile(g_baseline, 1.0));
    std::printf("  ours is %.1fx faster on the mean\n", baseline / ours);
  }
  g_finding = nullptr;
  return 0;
}
