#include "behaviour/detail.h"

#include <QFile>
#include <QPointer>

#include "core/detail_logic.h"
#include "net/protocol.h"
#include "util/picture.h"
#include "widgets/stall_watchdog.h"
#include "widgets/window_ops.h"

// The resource file is compiled into this static library; its registration function has to
// be named from the global namespace.
static void registerViewResources() { Q_INIT_RESOURCE(behaviour); }

namespace velnox {

namespace {

constexpr int kNoticeLineHeight = 20;

}  // namespace

const Bytes& placeholderPicture() {
  static const Bytes bytes = [] {
    registerViewResources();
    QFile file(QStringLiteral(":/behaviour/placeholder_cover.jpg"));
    if (!file.open(QIODevice::ReadOnly)) return Bytes();
    const QByteArray data = file.readAll();
    return Bytes(data.constData(), static_cast<size_t>(data.size()));
  }();
  return bytes;
}

// The name column of the catalogue row selected now; empty when none is selected.
Text DetailBehaviour::selectedTitle() const {
  MainWindow* main = m_windows.mainWindow();
  if (!main) return Text();
  const int row = main->catalogueList->selectedRow();
  return row < 0 ? Text() : main->catalogueList->cellText(row, 1);
}

void DetailBehaviour::openDetail() {
  MainWindow* main = m_windows.mainWindow();
  if (!main || main->catalogueList->selectedRow() < 0) return;
  // One detail window at a time: the open one goes before the new one is built.
  if (DetailWindow* old = m_windows.detailWindow()) old->destroyWindow();
  m_windows.loadDetailWindow();
}

void DetailBehaviour::onDetailCreated() {
  noteWindowTask("detail window made");
  const QPointer<DetailWindow> detail = m_windows.detailWindow();
  if (!detail) return;
  ++m_windowsOpened;
  m_sender.send(detailRequest(selectedTitle()));

  detail->coverPicture->setBorder(false);
  detail->noticeEdit->setBorder(false);
  detail->bodyEdit->setBorder(false);
  detail->leftAdPicture->setBorder(false);
  detail->rightAdPicture->setBorder(false);

  const AppState& s = m_state;
  detail->leftAdPicture->writePicture(s.leftAdImage);
  detail->rightAdPicture->writePicture(s.rightAdImage);

  setHeight(detail->noticeEdit, static_cast<int>(s.noticeLines.size()) * kNoticeLineHeight);
  for (const Text& line : s.noticeLines) detail->noticeEdit->appendText(line + "\r\n");
  // Appending leaves the caret after the last line break, on an empty line below the box's
  // height; bring the first line back into view so every notice line shows.
  detail->noticeEdit->moveCursor(QTextCursor::Start);

  // The answers to the request arrive during this wait and fill the still hidden window. The
  // wait also runs the user's input: another double-click replaces this window, and closing
  // it destroys it, so only a window that is still the open one is shown afterwards.
  processEventsFor(m_creationWaitMs);
  if (!detail || m_windows.detailWindow() != detail || detail->isMarkedForDestruction()) return;
  detail->show();
}

void DetailBehaviour::onDetailDestroyed() {
  if (DetailWindow* detail = m_windows.detailWindow()) detail->bodyEdit->writeText("");
}

void DetailBehaviour::applyDetailText(const Text& trimmedPayload) {
  noteWindowTask("detail text shown");
  DetailWindow* detail = m_windows.liveDetailWindow();
  if (!detail) return;
  const std::optional<BodyText> body = bodyTextFor(trimmedPayload);
  if (!body) return;
  detail->bodyEdit->writeText(body->text);
  if (body->height) setHeight(detail->bodyEdit, *body->height);
}

std::uint64_t DetailBehaviour::coverWindow() { return m_windows.liveDetailWindow() ? m_windowsOpened : 0; }

CoverTurn DetailBehaviour::coverTurn() {
  CoverTurn turn;
  turn.window = coverWindow();
  turn.caption = selectedTitle();
  if (DetailWindow* detail = m_windows.liveDetailWindow()) {
    turn.noticeHeight = detail->noticeEdit->height();
    turn.bodyHeight = detail->bodyEdit->height();
  }
  return turn;
}

void DetailBehaviour::applyCoverAddress(const Text& payload, const Bytes& cover) {
  applyCoverInTurn(payload, cover, coverTurn());
}

void DetailBehaviour::applyCoverInTurn(const Text& /*payload*/, const Bytes& cover, const CoverTurn& turn) {
  noteWindowTask("cover shown");
  DetailWindow* detail = m_windows.liveDetailWindow();
  if (!detail || turn.window != coverWindow()) return;
  detail->writeCaption(turn.caption);

  // The page is laid out with the notice and body heights of the cover's turn: a detail text
  // that came after it changes the body's height without moving anything else. The cover's
  // own place and the notice top are set by covers alone, which take effect in their order.
  PictureBox* picture = detail->coverPicture;
  MultiLineEditBox* notice = detail->noticeEdit;
  MultiLineEditBox* body = detail->bodyEdit;
  if (!cover.empty()) {
    setLeft(picture, 105);
    setWidth(picture, 490);
    setHeight(picture, coverHeightFor(pictureWidth(cover), pictureHeight(cover)));
    setTop(notice, picture->height() + 11);
    picture->writePicture(cover);
  } else {
    // Nothing fetched: our own picture in the place and size the cover had.
    picture->writePicture(placeholderPicture());
  }
  setTop(body, notice->y() + turn.noticeHeight);
  const int panelHeight = panelHeightFor({picture->height(), turn.noticeHeight, turn.bodyHeight});
  setHeight(detail->detailPanel, panelHeight);
  detail->detailScrollBar->writeMaximum(scrollMaximumFor(panelHeight, detail->detailCanvas->height()));
}

void DetailBehaviour::scrollByWheel(int notches) {
  DetailWindow* detail = m_windows.liveDetailWindow();
  if (!detail) return;
  ScrollBar* bar = detail->detailScrollBar;
  const WheelStep step = wheelStep(bar->readPosition(), bar->readMaximum(), notches);
  bar->writePosition(step.position);
  setTop(detail->detailPanel, step.panelTop);
  // The side pictures move down as far as the page moves up, so they stay beside the
  // visible part of the page.
  setTop(detail->leftAdPicture, step.sideTop);
  setTop(detail->rightAdPicture, step.sideTop);
}

void DetailBehaviour::onScrollBarMoved() {
  DetailWindow* detail = m_windows.liveDetailWindow();
  if (!detail) return;
  setTop(detail->detailPanel, -detail->detailScrollBar->readPosition());
}

}  // namespace velnox
