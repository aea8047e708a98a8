#include "behaviour/catalogue.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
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
  explicit CatalogueRowSource(std::shared_ptr<const CatalogueTable> table) : m_table(std::move(table)) {}
  int rowCount() const override { return static_cast<int>(std::min<size_t>(m_table->size(), INT_MAX)); }
  Text cell(int row, int column) const override { return m_table->cell(static_cast<size_t>(row), column); }

 private:
  std::shared_ptr<const CatalogueTable> m_table;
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
  m_table = std::make_shared<const CatalogueTable>(makeTable(localNow()));
  m_index.reset();
  m_hasLastRows = false;
  main->catalogueList->replaceRowSource(std::make_unique<CatalogueRowSource>(m_table));
  VELNOX_LOG(Ui, "catalogue shown: " << m_table->size() << " rows");
  // A catalogue that arrives while the bar is open is shown found in at once.
  if (isFindOpen()) applyFind();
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

void CatalogueBehaviour::attachFind(MainWindow* main) {
  m_main = main;
  m_bar = nullptr;
  for (const QKeySequence& key : {QKeySequence(QKeySequence::Find), QKeySequence(Qt::Key_Find)}) {
    if (key.isEmpty()) continue;
    auto* shortcut = new QShortcut(key, main);
    connect(shortcut, &QShortcut::activated, this, &CatalogueBehaviour::openFind);
  }
  // Escape anywhere in the window closes an open bar; with the bar closed the key is the
  // window's as before.
  m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), main);
  m_escape->setEnabled(false);
  connect(m_escape, &QShortcut::activated, this, &CatalogueBehaviour::closeFind);
  main->catalogueList->setTypeAheadSearch(
      [this](std::string_view gbk, int from) { return typeAhead(gbk, from); });
}

void CatalogueBehaviour::openFind() {
  MainWindow* main = m_main;
  if (!main) return;
  ListView* list = main->catalogueList;
  if (!m_bar) {
    // Made on first use: until then the window holds only its form's controls.
    m_bar = new FindBar(main, list);
    connect(m_bar, &FindBar::textEdited, this, &CatalogueBehaviour::applyFind);
    connect(m_bar, &FindBar::closeRequested, this, &CatalogueBehaviour::closeFind);
    connect(m_bar, &FindBar::returnPressed, list, &ListView::returnPressed);
  }
  if (!m_bar->isVisible()) {
    // The bar takes the bottom of the list's place, so every row found can be scrolled to.
    m_listHeight = list->height();
    const int barHeight = std::min(m_bar->barHeight(), m_listHeight);
    m_bar->setGeometry(list->x(), list->y() + m_listHeight - barHeight, list->width(), barHeight);
    setHeight(list, m_listHeight - barHeight);
    // Above the list, below the update panel that may be raised over the list.
    m_bar->stackUnder(main->updateGroup);
    m_bar->show();
    m_escape->setEnabled(true);
    applyFind();
  }
  m_bar->focusText();
}

void CatalogueBehaviour::closeFind() {
  MainWindow* main = m_main;
  if (!main || !isFindOpen()) return;
  ListView* list = main->catalogueList;
  const bool hadFocus = m_bar->isAncestorOf(QApplication::focusWidget());
  m_bar->hide();
  m_escape->setEnabled(false);
  setHeight(list, m_listHeight);
  // Every row again, the selected one still selected and in view.
  list->clearRowFilter();
  const QSignalBlocker quiet(m_bar);
  m_bar->clearText();
  m_hasLastRows = false;
  if (hadFocus) list->setFocus(Qt::OtherFocusReason);
}

const CatalogueFindIndex& CatalogueBehaviour::findIndex() {
  if (!m_index) {
    const std::shared_ptr<const CatalogueTable> table = m_table;
    m_index = table ? std::make_unique<CatalogueFindIndex>(table->size(),
                                                           [&](size_t row) { return table->cell(row, 1); })
                    : std::make_unique<CatalogueFindIndex>();
  }
  return *m_index;
}

void CatalogueBehaviour::applyFind() {
  MainWindow* main = m_main;
  if (!main || !m_bar) return;
  ListView* list = main->catalogueList;
  const Text text = m_bar->text();
  if (text.empty()) {
    list->clearRowFilter();
    m_hasLastRows = false;
    m_bar->showCount(list->rowCount());
    return;
  }
  std::vector<uint32_t> rows;
  FoldedText needle;
  if (m_bar->hasGbkForm()) {
    const CatalogueFindIndex& index = findIndex();
    needle = foldForFind(text);
    rows = m_hasLastRows && needle.starts_with(m_lastNeedle) ? index.rowsContaining(needle, m_lastRows)
                                                             : index.rowsContaining(needle);
  }
  m_lastNeedle = needle;
  m_lastRows = rows;
  m_hasLastRows = !needle.empty();
  m_bar->showCount(static_cast<int>(rows.size()));
  list->setRowFilter(std::move(rows));
}

int CatalogueBehaviour::typeAhead(std::string_view gbk, int from) {
  MainWindow* main = m_main;
  if (!main || !m_table) return -1;
  ListView* list = main->catalogueList;
  const CatalogueFindIndex& index = findIndex();
  const FoldedText prefix = foldForFind(gbk);
  const int count = list->rowCount();
  for (int step = 0; step < count; ++step) {
    const int row = (from + step) % count;
    if (index.beginsWith(static_cast<size_t>(list->sourceRow(row)), prefix)) return row;
  }
  return -1;
}

}  // namespace velnox
