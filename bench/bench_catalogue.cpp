// A catalogue message of 100,000 lines, from the received bytes to the rows shown.
//
// Ours: the UTF-8 bytes as the stream client delivers them, run through the token chain on
// the bytes (tokenChainOnUtf8) and the application's effects into the real main window's
// catalogue list (the application started on loopback, offscreen), then one forced paint of
// the list. The catalogue stays UTF-8; only the rows painted are decoded.
// Baseline, in the same run: the whole message decoded (fromUtf8), the token chain on the
// text, every row parsed with all its cells, and a QTreeWidget of the list's size filled with
// one item per row, then the same paint.
//
// Ours also runs with 1,000,000 lines: the road is to grow with the bytes scanned, not more.
// After the timings the program prints the mean times, their ratios, where our time goes and
// the resident memory the 100,000 rows add to each list (measured with the list emptied
// before and filled after, freed heap returned to the system at both points).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "bench/loopback_app.h"
#include "core/catalogue_logic.h"
#include "net/protocol.h"
#include "net/received_chain.h"
#include "server/http_library.h"
#include "server/test_server.h"
#include "tests/support/catalogue_rows.h"
#include "util/encoding.h"
#include "widgets/controls.h"
#include "widgets/qt_text.h"
#include "widgets/window_ops.h"

namespace {

using namespace velnox;

constexpr int kLines = 100000;
constexpr int kManyLines = 1000000;

using bench::monotonicMs;

// Resident memory of this process in bytes, after handing freed heap back to the system.
long residentBytes() {
  ::malloc_trim(0);
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

// The message as it arrives: UTF-8, names of varied length, times spread over two years in
// the forms the server writes, now and then a "#"-only line.
std::string catalogueMessage(int lines) {
  static const char* const kWords[] = {"资源",   "合集",   "高清",  "教程",
                                       "第二季", "完整版", "1080P", "中英字幕"};
  std::string message = "$ov_ml$";
  message.reserve(static_cast<size_t>(lines) * 64);
  for (int i = 0; i < lines; ++i) {
    if (i % 997 == 500) {
      message += "###\r\n";
      continue;
    }
    message += "资源名称 ";
    for (int w = 0; w <= i % 4; ++w) message += kWords[(i + w * 3) % 8];
    message += " No." + std::to_string(i) + "#";
    const int month = 1 + i % 12, day = 1 + i % 28, hour = i % 24, minute = i % 60;
    char time[48];
    if (i % 3 == 0)
      std::snprintf(time, sizeof time, "%d年%d月%d日%d时%d分%d秒", 2025 + i % 2, month, day, hour, minute,
                    i % 60);
    else
      std::snprintf(time, sizeof time, "%d-%02d-%02d %02d:%02d:%02d", 2025 + i % 2, month, day, hour, minute,
                    i % 60);
    message += time;
    message += "\r\n";
  }
  return message;
}

// The application on loopback: no protocol server (both endpoints closed ports), the two
// documents from a local HTTP server, so start-up passes and the main window is shown.
class Road {
 public:
  Road() : m_loop("【请勿相信私下交易】【资源仅供学习交流】summary", "联系作者: author@velnox.example") {
    ListView* list = m_loop.app().mainWindow()->catalogueList;
    m_tree.setColumnCount(3);
    m_tree.setHeaderLabels(
        {QString::fromUtf8("编号"), QString::fromUtf8("名称"), QString::fromUtf8("发布时间")});
    m_tree.setRootIsDecorated(false);
    m_tree.setUniformRowHeights(true);
    m_tree.setFont(list->font());
    for (int c = 0; c < 3; ++c) m_tree.setColumnWidth(c, list->columnWidth(c));
    m_tree.setGeometry(0, 0, list->width(), list->height());
    m_tree.show();
    QCoreApplication::processEvents();
  }

  void setLines(int lines) {
    if (lines != m_lines) m_message = catalogueMessage(lines);
    m_lines = lines;
  }
  ListView* list() const { return m_loop.app().mainWindow()->catalogueList; }
  QTreeWidget& tree() { return m_tree; }

  // The bytes as the connection receives them: a buffer of its own, which the road takes over.
  void receive() { m_received = m_message; }

  // Received bytes to rows painted, through the program's own road.
  void ours() {
    {
      const std::vector<Effect> effects = tokenChainOnUtf8(std::move(m_received));
      runEffects(effects, m_loop.app().effectTargets());
    }
    list()->viewport()->repaint();
  }

  // The whole message decoded, the token chain on the text, the rows parsed whole into one
  // item each.
  void baseline() {
    {
      const std::vector<Effect> effects = tokenChain(fromUtf8(m_message));
      const std::vector<CatalogueRow> rows = test::catalogueRows(effects.at(0).payload, localNow());
      QList<QTreeWidgetItem*> items;
      items.reserve(static_cast<qsizetype>(rows.size()));
      for (const CatalogueRow& row : rows)
        items.append(
            new QTreeWidgetItem(QStringList{toQString(row.number), toQString(row.name), toQString(row.age)}));
      m_tree.clear();
      m_tree.addTopLevelItems(items);
    }
    m_tree.viewport()->repaint();
  }

  // Where the time of our road goes, in mean ms: the token chain on the bytes, reading the
  // rows' places into a table, the list taking a new table (the same reading again, and the
  // model reset), the paint.
  std::array<double, 4> stages(int runs) {
    std::array<double, 4> total{};
    for (int i = 0; i < runs; ++i) {
      receive();
      double t0 = monotonicMs();
      std::vector<Effect> effects = tokenChainOnUtf8(std::move(m_received));
      double t1 = monotonicMs();
      {
        const CatalogueTable table =
            CatalogueTable::fromUtf8(effects.at(0).utf8Message, effects.at(0).utf8Payload, localNow());
        benchmark::DoNotOptimize(table.size());
      }
      double t2 = monotonicMs();
      runEffects(effects, m_loop.app().effectTargets());
      double t3 = monotonicMs();
      list()->viewport()->repaint();
      double t4 = monotonicMs();
      total[0] += t1 - t0;
      total[1] += t2 - t1;
      total[2] += t3 - t2;
      total[3] += t4 - t3;
    }
    for (double& t : total) t /= runs;
    return total;
  }

  void emptyBoth() {
    list()->replaceRows({});
    list()->viewport()->repaint();
    m_tree.clear();
    m_tree.viewport()->repaint();
  }

 private:
  std::string m_message;
  std::string m_received;
  int m_lines = 0;
  bench::LoopbackApp m_loop;
  QTreeWidget m_tree;
};

Road* g_road = nullptr;
double g_oursMs = 0, g_baselineMs = 0, g_oursManyMs = 0;

// Each run times the step alone: a road that takes the received bytes over gets a fresh copy
// of them first, as the connection hands every message over in a buffer of its own.
template <void (Road::*Step)()>
void runRoad(benchmark::State& state, int lines, double& meanMs) {
  g_road->setLines(lines);
  double total = 0;
  for (auto _ : state) {
    if (Step == &Road::ours) {
      state.PauseTiming();
      g_road->receive();
      state.ResumeTiming();
    }
    const double start = monotonicMs();
    (g_road->*Step)();
    total += monotonicMs() - start;
  }
  meanMs = total / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * lines);
}

void BM_CatalogueRoad(benchmark::State& state) { runRoad<&Road::ours>(state, kLines, g_oursMs); }
void BM_CatalogueRoadBaselineTreeWidget(benchmark::State& state) {
  runRoad<&Road::baseline>(state, kLines, g_baselineMs);
}
void BM_CatalogueRoadMillionLines(benchmark::State& state) {
  runRoad<&Road::ours>(state, kManyLines, g_oursManyMs);
}
BENCHMARK(BM_CatalogueRoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CatalogueRoadBaselineTreeWidget)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CatalogueRoadMillionLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Resident memory the rows add: the lists emptied, then the one filled.
long addedBytes(void (Road::*step)()) {
  g_road->emptyBoth();
  const long before = residentBytes();
  // Ours keeps the received buffer as the catalogue's text: it counts as added.
  if (step == &Road::ours) g_road->receive();
  (g_road->*step)();
  return residentBytes() - before;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication qt(qtArgc, argv);
  qt.setQuitOnLastWindowClosed(false);
  installFontSubstitution();
  Road road;
  g_road = &road;

  // Both roads once with a short catalogue, so that fonts and glyph caches are in place but
  // neither list has yet grown anything to the size of the long one.
  road.setLines(200);
  road.receive();
  road.ours();
  road.baseline();
  road.setLines(kLines);
  const long oursBytes = addedBytes(&Road::ours);
  const int rows = road.list()->rowCount();
  if (rows < kLines * 99 / 100 || road.list()->cellText(rows - 1, 1).empty()) {
    std::fprintf(stderr, "the catalogue did not reach the list\n");
    return 1;
  }
  const long baselineBytes = addedBytes(&Road::baseline);
  road.emptyBoth();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%d lines, %d rows in the list\n", kLines, rows);
  if (g_oursMs > 0 && g_baselineMs > 0)
    std::printf("received bytes to rows shown: ours %.1f ms, baseline %.1f ms, %.1fx faster (goal >= 20x)\n",
                g_oursMs, g_baselineMs, g_baselineMs / g_oursMs);
  if (g_oursMs > 0 && g_oursManyMs > 0)
    std::printf("%d lines: ours %.1f ms, %.1f times the %d-line time (goal <= 11)\n", kManyLines,
                g_oursManyMs, g_oursManyMs / g_oursMs, kLines);
  road.setLines(kLines);
  const std::array<double, 4> s = road.stages(20);
  std::printf(
      "ours by stage: token chain %.1f ms, table %.1f ms, list fill (table and reset) %.1f ms, paint %.1f "
      "ms\n",
      s[0], s[1], s[2], s[3]);
  std::printf("resident memory added by the rows: ours %.1f MB, baseline %.1f MB\n", oursBytes / 1048576.0,
              baselineBytes / 1048576.0);
  g_road = nullptr;
  return 0;
}
