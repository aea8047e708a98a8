#pragma once
// The catalogue list of the main window: filled from a catalogue message, asked for again
// on the refresh timer; found in by name through the find bar and by typing in the list.
#include <QObject>
#include <QPointer>
#include <memory>
#include <string_view>
#include <vector>

#include "core/catalogue_find.h"
#include "core/catalogue_logic.h"
#include "core/message_sender.h"
#include "net/protocol.h"
#include "util/text.h"
#include "widgets/find_bar.h"
#include "widgets/window_set.h"

class QShortcut;

namespace velnox {

class CatalogueBehaviour : public QObject, public CatalogueEffects {
  Q_OBJECT
 public:
  CatalogueBehaviour(WindowSet& windows, MessageSender& sender) : m_windows(windows), m_sender(sender) {}

  // A catalogue message: rebuilds catalogueList in one step from the payload's lines.
  void fillCatalogue(const Text& payload) override;
  // The same from the payload as received, in UTF-8: only the cells shown are ever decoded;
  // payload lies within the received buffer `message`, which the list keeps instead of a copy.
  void fillCatalogueFromUtf8(const std::shared_ptr<const Bytes>& message, std::string_view payload) override;
  // refreshTimer tick: the catalogue request, about 301 s after start and then every 300 s.
  void onRefreshTimer();

  // Ctrl+F (or the Find key) opens the find bar over the bottom of the list, Escape closes
  // it; typing in the list jumps to the next row whose name begins with what was typed.
  void attachFind(MainWindow* main);
  void openFind();
  void closeFind();
  bool isFindOpen() const { return m_bar && m_bar->isVisible(); }
  FindBar* findBar() const { return m_bar; }

 private:
  template <class MakeTable>
  void showTable(MakeTable makeTable);
  const CatalogueFindIndex& findIndex();
  void applyFind();
  int typeAhead(std::string_view gbk, int from);

  WindowSet& m_windows;
  MessageSender& m_sender;

  // The catalogue shown, shared with the list's rows, and its folded names, made the first
  // time they are searched.
  std::shared_ptr<const CatalogueTable> m_table;
  std::unique_ptr<CatalogueFindIndex> m_index;
  // The last search: a longer text that begins with it searches only the rows it found.
  FoldedText m_lastNeedle;
  std::vector<uint32_t> m_lastRows;
  bool m_hasLastRows = false;

  QPointer<MainWindow> m_main;
  QPointer<FindBar> m_bar;
  QPointer<QShortcut> m_escape;
  int m_listHeight = 0;  // the list's own height, given back when the bar closes
};

}  // namespace velnox
