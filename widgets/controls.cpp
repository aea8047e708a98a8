#include "widgets/controls.h"

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionHeader>
#include <QTextCursor>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <memory>

#include "util/log.h"
#include "util/picture.h"
#include "widgets/accessibility.h"
#include "widgets/qt_text.h"

namespace velnox {

void setLeft(QWidget* widget, int left) { widget->move(left, widget->y()); }
void setTop(QWidget* widget, int top) { widget->move(widget->x(), top); }
void setWidth(QWidget* widget, int width) { widget->resize(width, widget->height()); }
void setHeight(QWidget* widget, int height) { widget->resize(widget->width(), height); }

namespace {

// Whole notches of a wheel turn (one notch is 120, positive away from the user). Smooth wheels
// and touch pads send parts of a notch: those are kept in rest and add up to whole notches,
// so slow turns scroll too. A turn the other way drops what was kept of the last direction.
int wheelNotches(const QWheelEvent* event, int& rest) {
  const int delta = event->angleDelta().y();
  if ((delta > 0 && rest < 0) || (delta < 0 && rest > 0)) rest = 0;
  rest += delta;
  const int notches = rest / 120;
  rest -= notches * 120;
  return notches;
}

bool isPngOrJpeg(std::string_view b) {
  if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return true;
  return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
         static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

// Lines are CR LF in the program's texts and LF inside Qt's text widgets.
QString toWidgetLines(std::string_view gbk) {
  return toQString(gbk).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
Text fromWidgetLines(QString text) {
  return fromQString(text.replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
}

}  // namespace

QImage decodeImage(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (isPngOrJpeg(bytes)) {
    // Usually decoded already, on the download worker that fetched it.
    std::shared_ptr<const DecodedPicture> picture = sharedDecodedPicture(bytes);
    if (!picture) return {};
    // The image reads the decoded buffer in place (read-only: a change detaches a copy) and
    // keeps it alive until its last copy goes.
    auto* keep = new std::shared_ptr<const DecodedPicture>(std::move(picture));
    const DecodedPicture& p = **keep;
    return QImage(
        p.rgba.data(), p.width, p.height, p.width * 4, QImage::Format_RGBA8888,
        [](void* k) { delete static_cast<std::shared_ptr<const DecodedPicture>*>(k); }, keep);
  }
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || !acceptablePictureSize(size.width(), size.height())) return {};
  QImage image = reader.read();
  // The reader worked on borrowed bytes; keep a picture of its own.
  if (!image.isNull()) image.detach();
  return image;
}

// --- PictureBox ---

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
  installControlAccessibility();
  setBorder(true);
}

void PictureBox::writePicture(std::string_view bytes) {
  m_bytes.assign(bytes.data(), bytes.size());
  m_image = decodeImage(bytes);
  m_scaled = QPixmap();
  update();
}

void PictureBox::setBorder(bool on) {
  setFrameStyle(on ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
  setLineWidth(1);
  m_scaled = QPixmap();
  update();
}

QRect PictureBox::pictureRect() const {
  if (m_image.isNull()) return {};
  const QRect area = contentsRect();
  QSize size = m_image.size();
  if (size.width() > area.width() || size.height() > area.height())
    size.scale(area.size(), Qt::KeepAspectRatio);
  const QPoint topLeft(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2);
  return QRect(topLeft, size);
}

void PictureBox::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect target = pictureRect();
    if (!target.isEmpty()) {
      // Scaled from the decoded picture straight to the screen's pixels: on a high-density
      // screen a pixmap made at the box's own size and stretched would lose the detail.
      const qreal ratio = devicePixelRatioF();
      const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
      if (m_scaled.size() != pixels || m_scaled.devicePixelRatio() != ratio) {
        m_scaled =
            pixels == m_image.size()
                ? QPixmap::fromImage(m_image)
                : QPixmap::fromImage(m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
      }
      painter.drawPixmap(target, m_scaled);
    }
  }
  QFrame::paintEvent(event);  // the border
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit leftReleased();
  QFrame::mouseReleaseEvent(event);
}

void PictureBox::wheelEvent(QWheelEvent* event) {
  event->accept();
  const int notches = wheelNotches(event, m_wheelRest);
  if (notches != 0) emit wheelTurned(notches);
}

// --- Edit boxes ---

EditBox::EditBox(QWidget* parent) : QLineEdit(parent) {}

Text EditBox::readText() const { return fromQString(text()); }
void EditBox::writeText(std::string_view gbk) {
  setText(toQString(gbk));
  // Qt leaves the cursor after the text and scrolls a long text to its end.
  setCursorPosition(0);
}
void EditBox::appendText(std::string_view gbk) { setText(text() + toQString(gbk)); }

void EditBox::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit leftReleased();
}

void EditBox::keyPressEvent(QKeyEvent* event) {
  // Return held down is one press: whatever it triggers happens once.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->isAutoRepeat()) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

MultiLineEditBox::MultiLineEditBox(QWidget* parent) : QPlainTextEdit(parent) {}

Text MultiLineEditBox::readText() const { return fromWidgetLines(toPlainText()); }
void MultiLineEditBox::writeText(std::string_view gbk) { setPlainText(toWidgetLines(gbk)); }

void MultiLineEditBox::appendText(std::string_view gbk) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(toWidgetLines(gbk));
  setTextCursor(cursor);
}

void MultiLineEditBox::setBorder(bool on) {
  setFrameStyle(on ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
  setLineWidth(1);
}

// --- Button, group box, canvas ---

Button::Button(QWidget* parent) : QPushButton(parent) {}
// A button takes "&" in its text for the mark of its shortcut key and does not show it; a
// caption from the server (the account name on the login button) shows as written, and only
// a doubled "&" is shown as one.
void Button::writeCaption(std::string_view gbk) {
  setText(toQString(gbk).replace(u'&', QStringLiteral("&&")));
}
Text Button::readCaption() const {
  return fromQString(QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&")));
}

GroupBox::GroupBox(QWidget* parent) : QGroupBox(parent) { setAutoFillBackground(true); }

void GroupBox::paintEvent(QPaintEvent*) {
  // The background is filled in the box's own colour (the style's group frame would tint it);
  // a plain etched line marks the edge.
  QPainter painter(this);
  const QRect edge = rect().adjusted(0, 0, -1, -1);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(edge);
}

Canvas::Canvas(QWidget* parent) : QFrame(parent) { setFocusPolicy(Qt::StrongFocus); }

void Canvas::wheelEvent(QWheelEvent* event) {
  event->accept();
  const int notches = wheelNotches(event, m_wheelRest);
  if (notches != 0) emit wheelTurned(notches);
}

void Canvas::keyPressEvent(QKeyEvent* event) {
  // One wheel notch moves the page 50 pixels; a page key moves it by the area's height,
  // less what does not make a whole notch.
  const int page = std::max(height() / 50, 1);
  int notches = 0;
  switch (event->key()) {
    case Qt::Key_Up:
      notches = 1;
      break;
    case Qt::Key_Down:
      notches = -1;
      break;
    case Qt::Key_PageUp:
      notches = page;
      break;
    case Qt::Key_PageDown:
      notches = -page;
      break;
    default:
      QFrame::keyPressEvent(event);
      return;
  }
  event->accept();
  emit scrollKeyPressed(notches);
}

// --- ScrollBar ---

ScrollBar::ScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  // The platform's default range for a scroll bar of a form.
  setRange(0, 100);
  setSingleStep(1);
  setPageStep(10);
  // Every move the user makes goes through an action; the value follows right after it.
  connect(this, &QAbstractSlider::actionTriggered, this,
          [this](int) { m_userAction = sliderPosition() != value(); });
  connect(this, &QAbstractSlider::valueChanged, this, [this](int position) {
    if (!m_userAction) return;
    m_userAction = false;
    emit userMoved(position);
  });
}

void ScrollBar::writeMaximum(int maximum) { setMaximum(std::max(maximum, minimum())); }

void ScrollBar::wheelEvent(QWheelEvent* event) {
  event->accept();
  const int notches = wheelNotches(event, m_wheelRest);
  if (notches != 0) emit wheelTurned(notches);
}

// --- StatusBar ---

StatusBar::StatusBar(QWidget* parent) : QFrame(parent) {}

void StatusBar::setPanels(const std::vector<Panel>& panels) {
  for (QLabel* label : m_labels) delete label;
  m_labels.clear();
  m_texts.clear();
  int left = 0;
  for (const Panel& panel : panels) {
    auto* label = new QLabel(this);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setGeometry(left, 0, panel.width, height());
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(2, 0, 2, 0);
    if (!panel.tooltip.empty()) label->setToolTip(toQString(panel.tooltip));
    left += panel.width;
    m_labels.push_back(label);
    m_texts.emplace_back();
    setPanelText(static_cast<int>(m_labels.size()) - 1, panel.text);
  }
}

void StatusBar::setPanelText(int index, std::string_view gbk) {
  if (index < 0 || index >= panelCount()) return;
  m_texts[index].assign(gbk.data(), gbk.size());
  m_labels[index]->setText(toQString(gbk));
}

Text StatusBar::panelText(int index) const {
  if (index < 0 || index >= panelCount()) return {};
  return m_texts[index];
}

QLabel* StatusBar::panelLabel(int index) const {
  if (index < 0 || index >= panelCount()) return nullptr;
  return m_labels[index];
}

// --- ListModel ---

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ListModel::setColumnTitles(std::vector<Text> titles) {
  beginResetModel();
  m_titles = std::move(titles);
  for (Row& row : m_rows) row.resize(m_titles.size());
  endResetModel();
}

int ListModel::allRowCount() const {
  return m_source ? m_source->rowCount() : static_cast<int>(m_rows.size());
}

int ListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return m_filtered ? static_cast<int>(m_shown.size()) : allRowCount();
}

int ListModel::sourceRow(int row) const {
  if (!m_filtered) return row;
  return row >= 0 && row < static_cast<int>(m_shown.size()) ? static_cast<int>(m_shown[row]) : -1;
}

int ListModel::shownRow(int sourceRow) const {
  if (!m_filtered || sourceRow < 0) return sourceRow;
  const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), static_cast<uint32_t>(sourceRow));
  return at != m_shown.end() && *at == static_cast<uint32_t>(sourceRow)
             ? static_cast<int>(at - m_shown.begin())
             : -1;
}

void ListModel::setRowFilter(std::vector<uint32_t> rows) {
  beginResetModel();
  // Rows beyond the list are left out, so a shown row is always one of all rows.
  const auto count = static_cast<uint32_t>(allRowCount());
  rows.erase(std::lower_bound(rows.begin(), rows.end(), count), rows.end());
  m_shown = std::move(rows);
  m_filtered = true;
  endResetModel();
}

void ListModel::clearRowFilter() {
  if (!m_filtered) return;
  beginResetModel();
  dropFilter();
  endResetModel();
}

void ListModel::dropFilter() {
  m_filtered = false;
  m_shown = std::vector<uint32_t>();
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return toQString(cell(index.row(), index.column()));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(m_titles.size()))
    return {};
  return toQString(m_titles[section]);
}

void ListModel::clearRows() {
  beginResetModel();
  m_rows.clear();
  m_source.reset();
  dropFilter();
  endResetModel();
}

void ListModel::holdSourceRows() {
  if (!m_source) return;
  // The texts stay what they were, so the views need no notice.
  const int count = m_source->rowCount();
  std::vector<Row> rows(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) {
    Row& row = rows[static_cast<size_t>(r)];
    row.reserve(m_titles.size());
    for (int c = 0; c < static_cast<int>(m_titles.size()); ++c) row.push_back(m_source->cell(r, c));
  }
  m_rows = std::move(rows);
  m_source.reset();
}

int ListModel::insertEmptyRow(int index) {
  clearRowFilter();
  holdSourceRows();
  const int count = static_cast<int>(m_rows.size());
  if (index < 0 || index > count) index = count;
  beginInsertRows(QModelIndex(), index, index);
  m_rows.insert(m_rows.begin() + index, Row(m_titles.size()));
  endInsertRows();
  return index;
}

bool ListModel::setCell(int row, int column, std::string_view gbk) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= static_cast<int>(m_titles.size())) return false;
  holdSourceRows();
  m_rows[static_cast<size_t>(sourceRow(row))][column].assign(gbk.data(), gbk.size());
  const QModelIndex changed = index(row, column);
  emit dataChanged(changed, changed, {Qt::DisplayRole});
  return true;
}

Text ListModel::cell(int row, int column) const {
  if (m_filtered) {
    if (row < 0 || row >= static_cast<int>(m_shown.size())) return {};
    row = static_cast<int>(m_shown[static_cast<size_t>(row)]);
  }
  if (m_source) {
    if (row < 0 || row >= m_source->rowCount() || column < 0 || column >= static_cast<int>(m_titles.size()))
      return {};
    return m_source->cell(row, column);
  }
  if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 ||
      column >= static_cast<int>(m_rows[row].size()))
    return {};
  return m_rows[row][column];
}

void ListModel::replaceRows(std::vector<Row> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  m_source.reset();
  dropFilter();
  for (Row& row : m_rows) row.resize(m_titles.size());
  endResetModel();
}

void ListModel::replaceRowSource(std::unique_ptr<const RowSource> source) {
  beginResetModel();
  m_rows = std::vector<Row>();
  m_source = std::move(source);
  dropFilter();
  endResetModel();
}

// --- ListView ---

namespace {

// The list's column header, sized for its titles in the header's own font. QHeaderView sizes
// each section for its title in bold, in case the section is drawn highlighted, which these
// never are; measuring Chinese titles in a bold face builds a bold font engine and its
// fallback before the first paint, for a height that is the same.
class ListHeader : public QHeaderView {
 public:
  explicit ListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // As the list view's own header has it.
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }

 protected:
  QSize sectionSizeFromContents(int logicalIndex) const override {
    if (highlightSections() || isSortIndicatorShown())
      return QHeaderView::sectionSizeFromContents(logicalIndex);
    ensurePolished();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    option.fontMetrics = fontMetrics();
    option.text =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
  }
};

}  // namespace

ListView::ListView(QWidget* parent) : QTreeView(parent), m_model(new ListModel(this)) {
  setHeader(new ListHeader(this));
  installControlAccessibility();
  setModel(m_model);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(false);
  // The view raises doubleClicked for any button; only the left one opens a row.
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
    if (m_doubleClickButton == Qt::LeftButton) emit rowDoubleClicked();
  });
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Opening a row waits while processing events, and the main window, this list with it, may
  // be closed and deleted during that wait: nothing of this list is touched after it unless
  // the list is still there.
  const QPointer<ListView> self(this);
  m_doubleClickButton = event->button();
  QTreeView::mouseDoubleClickEvent(event);
  if (self) m_doubleClickButton = Qt::NoButton;
}

void ListView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    if (!event->isAutoRepeat()) emit returnPressed();
    return;
  }
  // With no row selected, the first arrow selects the row that has the focus frame (the first
  // one when the list takes the keyboard) rather than stepping past it.
  const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
  if (arrow && selectedRow() < 0 && rowCount() > 0) {
    event->accept();
    selectRow(currentIndex().isValid() ? currentIndex().row() : 0);
    return;
  }
  // Otherwise the arrows, Home / End and Page Up / Page Down move the selection as the view
  // does, and a printable key goes on to the type-ahead, which reads the key's time.
  m_keyTime = event->timestamp();
  QTreeView::keyPressEvent(event);
}

void ListView::setColumns(const std::vector<Column>& columns) {
  std::vector<Text> titles;
  for (const Column& column : columns) titles.push_back(column.title);
  m_model->setColumnTitles(std::move(titles));
  for (size_t i = 0; i < columns.size(); ++i) setColumnWidth(static_cast<int>(i), columns[i].width);
}

void ListView::deleteAllRows() { m_model->clearRows(); }
int ListView::insertRow(int index) { return m_model->insertEmptyRow(index); }
bool ListView::setCellText(int row, int column, std::string_view gbk) {
  return m_model->setCell(row, column, gbk);
}
Text ListView::cellText(int row, int column) const { return m_model->cell(row, column); }

int ListView::selectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void ListView::selectRow(int row) {
  if (row < 0 || row >= rowCount()) {
    selectionModel()->clearSelection();
    return;
  }
  const QModelIndex index = m_model->index(row, 0);
  selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  setCurrentIndex(index);
}

template <class Change>
void ListView::keepingSelection(Change change) {
  const int selected = sourceRow(selectedRow());
  const int current = currentIndex().isValid() ? sourceRow(currentIndex().row()) : -1;
  change();
  const int shownSelected = m_model->shownRow(selected);
  if (shownSelected >= 0) {
    selectRow(shownSelected);
    scrollTo(m_model->index(shownSelected, 0));
  } else if (const int shownCurrent = m_model->shownRow(current); shownCurrent >= 0) {
    // The focus frame stays where it was, without selecting anything.
    selectionModel()->setCurrentIndex(m_model->index(shownCurrent, 0), QItemSelectionModel::NoUpdate);
  }
}

void ListView::setRowFilter(std::vector<uint32_t> rows) {
  keepingSelection([&] { m_model->setRowFilter(std::move(rows)); });
}

void ListView::clearRowFilter() {
  if (!m_model->isFiltered()) return;
  keepingSelection([&] { m_model->clearRowFilter(); });
}

void ListView::keyboardSearch(const QString& search) {
  if (!m_typeAhead) {
    QTreeView::keyboardSearch(search);
    return;
  }
  if (search.isEmpty()) return;
  // A pause is measured between the keys' own times, as the platform stamped them.
  const bool pause =
      !m_typedAt || m_keyTime - *m_typedAt > static_cast<quint64>(QApplication::keyboardInputInterval());
  m_typedAt = m_keyTime;
  m_typed = pause ? search : m_typed + search;
  // One character, or the same one typed again and again, steps to the next row it begins;
  // a longer text first tries the row it is on, which its start already found.
  const bool oneCharacter = m_typed.count(m_typed.front()) == m_typed.size();
  const QString text = oneCharacter ? QString(m_typed.front()) : m_typed;
  const int current =
      selectedRow() >= 0 ? selectedRow() : (currentIndex().isValid() ? currentIndex().row() : -1);
  int from = oneCharacter || current < 0 ? current + 1 : current;
  if (rowCount() == 0) return;
  if (from >= rowCount()) from = 0;
  // A character the code page lacks is in no name.
  const Text gbk = fromQString(text);
  if (toQString(gbk) != text) return;
  const int found = m_typeAhead(gbk, from);
  if (found < 0 || found >= rowCount()) return;
  selectRow(found);
  scrollTo(m_model->index(found, 0));
}

void ListView::replaceRows(std::vector<ListModel::Row> rows) { m_model->replaceRows(std::move(rows)); }
void ListView::replaceRowSource(std::unique_ptr<const RowSource> source) {
  m_model->replaceRowSource(std::move(source));
}

}  // namespace velnox
