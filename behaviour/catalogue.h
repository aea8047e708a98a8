#pragma once
// The catalogue list of the main window: filled from a catalogue message, asked for again
// on the refresh timer.
#include <QObject>
#include <memory>
#include <string_view>

#include "core/message_sender.h"
#include "net/protocol.h"
#include "util/text.h"
#include "widgets/window_set.h"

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

 private:
  template <class MakeTable>
  void showTable(MakeTable makeTable);

  WindowSet& m_windows;
  MessageSender& m_sender;
};

}  // namespace velnox
