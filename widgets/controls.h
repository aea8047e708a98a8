#pragma once
// The controls of the three windows. Each keeps Qt's own interface and adds the operations
// the program uses, in GBK texts: read and write text, captions, pictures as image bytes,
// list rows, status panels. Geometry is absolute; nothing here lays anything out.
#include <QAbstractTableModel>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace velnox {

// Read and write a control's left, top, width and height (relative to its parent).
void setLeft(QWidget* widget, int left);
void setTop(QWidget* widget, int top);
void setWidth(QWidget* widget, int width);
void setHeight(QWidget* widget, int height);

// Shows a picture given as the bytes of an image file, centred; a picture larger than the box
// is scaled down keeping its proportions, a smaller one is drawn at its own size.
class PictureBox : public QFrame {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent = nullptr);

  // Empty bytes clear the picture. Bytes that do not decode keep the bytes and show nothing.
  void writePicture(std::string_view bytes);
  // The bytes last written, unchanged.
  const Bytes& readPicture() const { return m_bytes; }
  void setBorder(bool on);
  bool hasBorder() const { return frameShape() != QFrame::NoFrame; }
  // The decoded picture (null when none) and where it is drawn, in widget coordinates.
  const QImage& image() const { return m_image; }
  QRect pictureRect() const;

 signals:
  void leftReleased();
  // Wheel notches, positive away from the user.
  void wheelTurned(int notches);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  Bytes m_bytes;
  QImage m_image;
  QPixmap m_scaled;     // the picture at its drawn size in screen pixels, made on first paint
  int m_wheelRest = 0;  // wheel turn not yet reported as a whole notch
};

// Decodes image file bytes for display: PNG and JPEG through libpng / libjpeg, other formats
// through Qt's readers. A null image when the bytes do not decode or the picture is too large.
QImage decodeImage(std::string_view bytes);

// A single-line edit box.
class EditBox : public QLineEdit {
  Q_OBJECT
 public:
  explicit EditBox(QWidget* parent = nullptr);
  Text readText() const;
  // Shows the text from its beginning, however long it is, as the platform's edit boxes do.
  void writeText(std::string_view gbk);
  void appendText(std::string_view gbk);
  void setBorder(bool on) { setFrame(on); }

 signals:
  void leftReleased();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// A multi-line edit box. Lines are separated by CR LF in the texts it reads and writes.
class MultiLineEditBox : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit MultiLineEditBox(QWidget* parent = nullptr);
  Text readText() const;
  void writeText(std::string_view gbk);
  // Inserts at the end of the text, as typing there would.
  void appendText(std::string_view gbk);
  void setBorder(bool on);
};

class Button : public QPushButton {
  Q_OBJECT
 public:
  explicit Button(QWidget* parent = nullptr);
  void writeCaption(std::string_view gbk);
  Text readCaption() const;
};

// A group box without caption. It paints its own background, so whatever it is raised over
// (the update panel over the catalogue list) does not show through.
class GroupBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit GroupBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A plain area that reports the wheel turned over it. It takes the keyboard when clicked or
// tabbed to, and reports the scrolling keys as the wheel notches they stand for: an arrow
// key one notch, Page Up / Page Down as many notches as fit in the area's height.
class Canvas : public QFrame {
  Q_OBJECT
 public:
  explicit Canvas(QWidget* parent = nullptr);
 signals:
  void wheelTurned(int notches);
  void scrollKeyPressed(int notches);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int m_wheelRest = 0;
};

// A vertical scroll bar. userMoved reports only positions the user chose (dragging, arrows,
// page clicks, keys); positions written by code do not raise it. The wheel over it does not
// move it: it is reported as notches (wheelTurned), for whoever scrolls what the bar stands for.
class ScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit ScrollBar(QWidget* parent = nullptr);
  int readPosition() const { return value(); }
  // Stored within the range, as the platform's scroll bars do.
  void writePosition(int position) { setValue(position); }
  int readMaximum() const { return maximum(); }
  // A maximum below the minimum is stored as the minimum.
  void writeMaximum(int maximum);

 signals:
  void userMoved(int position);
  void wheelTurned(int notches);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool m_userAction = false;
  int m_wheelRest = 0;
};

// The status bar: panels side by side, addressed from 0.
class StatusBar : public QFrame {
  Q_OBJECT
 public:
  struct Panel {
    int width;
    Text text;
    Text tooltip;
  };
  explicit StatusBar(QWidget* parent = nullptr);
  void setPanels(const std::vector<Panel>& panels);
  int panelCount() const { return static_cast<int>(m_labels.size()); }
  // An index outside the panels is ignored (reads give the empty text).
  void setPanelText(int index, std::string_view gbk);
  Text panelText(int index) const;
  QLabel* panelLabel(int index) const;

 private:
  std::vector<QLabel*> m_labels;
  std::vector<Text> m_texts;
};

// Rows a list shows without holding them as cells: each cell is made when it is read. A long
// list whose cells are cheap to make from compact data then costs time and memory only for
// the rows on screen. The rows must not change while a list shows them.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual int rowCount() const = 0;
  // The GBK text of a cell; row is within the rows, column may lie beyond the source's own.
  virtual Text cell(int row, int column) const = 0;
};

// The rows of a report-view list: GBK cells, converted for display only when painted. The
// rows are either held as cells or read from a RowSource; a source is turned into held cells
// the first time a single row or cell is changed. A row filter shows some of the rows, in
// their order, each with its own cells; new rows, or a row inserted, end the filter.
class ListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using Row = std::vector<Text>;
  explicit ListModel(QObject* parent = nullptr);

  void setColumnTitles(std::vector<Text> titles);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void clearRows();
  int insertEmptyRow(int index);
  bool setCell(int row, int column, std::string_view gbk);
  Text cell(int row, int column) const;
  void replaceRows(std::vector<Row> rows);
  void replaceRowSource(std::unique_ptr<const RowSource> source);

  // Shows only the given rows (ascending indexes into all rows; others are left out).
  void setRowFilter(std::vector<uint32_t> rows);
  void clearRowFilter();
  bool isFiltered() const { return m_filtered; }
  // The row among all rows that a shown row is; the shown row of one of all rows, -1 when it
  // is not shown. Both are the row itself without a filter.
  int sourceRow(int row) const;
  int shownRow(int sourceRow) const;

 private:
  void holdSourceRows();
  int allRowCount() const;
  void dropFilter();

  std::vector<Text> m_titles;
  std::vector<Row> m_rows;
  std::unique_ptr<const RowSource> m_source;  // when set, the rows; m_rows is then empty
  bool m_filtered = false;
  std::vector<uint32_t> m_shown;  // with a filter: the rows shown
};

// The report-view list view. Rows and columns count from 0.
class ListView : public QTreeView {
  Q_OBJECT
 public:
  struct Column {
    Text title;
    int width;
  };
  explicit ListView(QWidget* parent = nullptr);
  void setColumns(const std::vector<Column>& columns);

  int rowCount() const { return m_model->rowCount(); }
  int columnCount() const { return m_model->columnCount(); }
  void deleteAllRows();
  // Inserts an empty row before index (index outside the rows, or -1: at the end) and
  // returns where it went.
  int insertRow(int index = -1);
  // False for a cell outside the list.
  bool setCellText(int row, int column, std::string_view gbk);
  Text cellText(int row, int column) const;
  // -1 when no row is selected.
  int selectedRow() const;
  void selectRow(int row);
  // Replaces every row in one step: views and handlers never see a half-built list.
  void replaceRows(std::vector<ListModel::Row> rows);
  void replaceRowSource(std::unique_ptr<const RowSource> source);
  ListModel* listModel() const { return m_model; }

  // Shows only the given rows of all rows (ascending), or all of them again. The selected
  // row stays selected when it is still shown, and in view.
  void setRowFilter(std::vector<uint32_t> rows);
  void clearRowFilter();
  // See ListModel.
  int sourceRow(int row) const { return m_model->sourceRow(row); }

  // Type-ahead: typing printable characters asks search for the first shown row at or after
  // `from` (going round to the top) that the typed text, in GBK, finds; -1 for none. What is
  // typed after a pause longer than the platform's keyboard input interval starts anew.
  // Without a search the view's own search applies.
  using TypeAheadSearch = std::function<int(std::string_view gbk, int from)>;
  void setTypeAheadSearch(TypeAheadSearch search) { m_typeAhead = std::move(search); }
  void keyboardSearch(const QString& search) override;

 signals:
  // A left-button double-click on a row.
  void rowDoubleClicked();
  // Return or Enter pressed while the list has the keyboard (a held key counts once).
  void returnPressed();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  template <class Change>
  void keepingSelection(Change change);

  ListModel* m_model;
  Qt::MouseButton m_doubleClickButton = Qt::NoButton;  // while a double-click is handled
  TypeAheadSearch m_typeAhead;
  QString m_typed;                   // the type-ahead text so far
  quint64 m_keyTime = 0;             // the time stamp of the key being handled
  std::optional<quint64> m_typedAt;  // that of the last key the type-ahead took
};

}  // namespace velnox
