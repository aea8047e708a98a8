#include "behaviour/catalogue.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "core/catalogue_logic.h"
#include "net/protocol.h"
#include "util/log.h"
#include "widgets/stall_watchdog.h"

namespace velnox {

namespace {

// The catalogue as the list's rows: the list asks only for the cells it shows.
class CatalogueRowSource : public RowSource {
 public:
  explicit CatalogueRowSource(CatalogueTable table) : m_table(std::move(table)) {}
  int rowCount() const override { return static_cast<int>(std::min<size_t>(m_table.size(), INT_MAX)); }
  Text cell(int row, int column) const override { return m_table.cell(static_cast<size_t>(row), column); }

 private:
  CatalogueTable m_table;
};

}  // namespace

void CatalogueBehaviour::fillCatalogue(const Text& payload) {
  showTable([&](const LocalDateTime& now) { return CatalogueTable(payload, now); });
}

void CatalogueBehaviour::fillCatalogueFromUtf8(const std::shared_ptr<const Bytes>& message,
                                               std::string_view payload) {
  showTable([&](const LocalDateTime& now) { return CatalogueTable::fromUtf8(message, payload, now); });
}

template <class MakeTable>
void CatalogueBehaviour::showTable(MakeTable makeTable) {
  noteWindowTask("catalogue shown");
  MainWindow* main = m_windows.mainWindow();
  if (!main) return;
  // The whole list is swapped in one model reset: a double-click never sees a half-built
  // list, and the reset also clears the selection. The clock is read once, so every row is
  // aged against the same moment however late it is first shown.
  auto rows = std::make_unique<CatalogueRowSource>(makeTable(localNow()));
  const int count = rows->rowCount();
  main->catalogueList->replaceRowSource(std::move(rows));
  VELNOX_LOG(Ui, "catalogue shown: " << count << " rows");
}

void CatalogueBehaviour::onRefreshTimer() {
  // The form starts the timer at 1 s; its first tick only moves it to 300 s, so the first
  // request leaves about 301 s after start and then every 300 s, connected or not.
  MainWindow* main = m_windows.mainWindow();
  if (!main) return;
  QTimer* timer = main->refreshTimer;
  if (timer->interval() == 300000) m_sender.send(catalogueRequest());
  if (timer->interval() == 1000) timer->setInterval(300000);
}

}  // namespace velnox
