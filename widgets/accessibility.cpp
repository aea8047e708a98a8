/*
 * Gives screen readers a view of the program's own controls through a factory that Qt consults for
 * each object. installControlAccessibility registers the factory once, and the factory matches the
 * class name. A PictureBox becomes a graphic with an image interface. A ListView becomes a table
 * whose children are the column titles followed by the cells row by row. ListViewAccessible
 * creates a ListCellAccessible only when one is asked for and remembers its Qt id in m_cells. Each
 * cell reads the list on every call, and modelChange drops cells that fall outside the current
 * rows.
 */
#include "widgets/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>

#include "widgets/controls.h"

namespace velnox {

namespace {

// --- Picture box ---

// The name and description come from the form; the picture's place and size from what the box
// shows at the moment.
class PictureBoxAccessible final : public QAccessibleWidget, public QAccessibleImageInterface {
 public:
  explicit PictureBoxAccessible(PictureBox* box) : QAccessibleWidget(box, QAccessible::Graphic) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ImageInterface) return static_cast<QAccessibleImageInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString imageDescription() const override { return text(QAccessible::Description); }
  // An empty pictureRect gives a zero size.
  QSize imageSize() const override { return box()->pictureRect().size(); }
  QPoint imagePosition() const override {
    const QRect picture = box()->pictureRect();
    // With no picture shown the position is a null point; otherwise the box-local corner is mapped
    // to screen coordinates.
    return picture.isEmpty() ? QPoint() : box()->mapToGlobal(picture.topLeft());
  }

 private:
  // widget() is the PictureBox given to the constructor, so the static_cast holds.
  const PictureBox* box() const { return static_cast<const PictureBox*>(widget()); }
};

// --- Report-view list ---

// Children of the list are numbered as the item views number them in their focus and selection
// notices: the column titles first, then the cells row by row.
int childIndexOf(int row, int column, int columns) { return (row + 1) * columns + column; }

// One cell, or one column title (row -1). It reads the list each time it is asked, so a cell
// that a reader holds on to follows the rows the list shows now.
class ListCellAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  // The list is held through a QPointer, so a cell that outlives its list reports itself invalid
  // instead of reaching a deleted widget.
  ListCellAccessible(ListView* list, int row, int column) : m_list(list), m_row(row), m_column(column) {}

  bool isValid() const override {
    // Row -1 is a column title. The bounds are checked against the counts as they stand now: in a
    // list of 3 rows, a held cell for row 3 becomes invalid.
    return m_list && m_row >= -1 && m_row < m_list->rowCount() && m_column >= 0 &&
           m_column < m_list->columnCount();
  }
  // Cells have no QObject of their own; the table identifies its children through their parent's
  // object.
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(m_list.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    const QAbstractItemModel* model = m_list->model();
    if (m_row < 0) return model->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString();
    return model->data(model->index(m_row, m_column), Qt::DisplayRole).toString();
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    if (m_row < 0) {
      const QHeaderView* header = m_list->header();
      // The section rectangle is in header viewport coordinates, so it is mapped through the
      // header's viewport.
      const QRect section(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column),
                          header->height());
      return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
    }
    // visualRect is in viewport coordinates, so the mapping goes through the viewport rather than
    // the list itself.
    const QRect cell = m_list->visualRect(m_list->model()->index(m_row, m_column));
    return QRect(m_list->viewport()->mapToGlobal(cell.topLeft()), cell.size());
  }
  QAccessible::Role role() const override {
    return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    // Titles are never selectable, selected or focused; only the default state is returned for
    // them.
    if (m_row < 0) return state;
    state.selectable = true;
    state.selected = isSelected();
    const QModelIndex current = m_list->currentIndex();
    state.focused = m_list->hasFocus() && current.row() == m_row && current.column() == m_column;
    const QRect cell = m_list->visualRect(m_list->model()->index(m_row, m_column));
    // A cell scrolled outside the viewport, or in a hidden list, counts as both invisible and
    // offscreen.
    state.invisible = !m_list->isVisible() || !m_list->viewport()->rect().intersects(cell);
    state.offscreen = state.invisible;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Titles do not offer the table-cell interface, which is why indexOfChild has to find them
    // separately.
    if (type == QAccessible::TableCellInterface && m_row >= 0)
      return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  // Selection is whole-row and single: every cell of the selected row reports selected.
  bool isSelected() const override { return isValid() && m_row >= 0 && m_list->selectedRow() == m_row; }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return m_column; }
  int rowIndex() const override { return m_row; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  QPointer<ListView> m_list;
  int m_row;
  int m_column;
};

// The list as a table. Counts and texts come from the list's model as it stands, so a reader
// that asks right after the rows were replaced sees the new rows, before the list has laid
// them out. Cells are made when a reader asks for one and kept (registered with Qt, which owns
// them) while they lie within the rows.
class ListViewAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit ListViewAccessible(ListView* list) : QAccessibleWidget(list, QAccessible::Table) {}
  ~ListViewAccessible() override { forgetCells(false); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // --- The tree of children: titles, then cells ---
  int childCount() const override { return (rowCount() + 1) * columnCount(); }
  QAccessibleInterface* child(int index) const override {
    const int columns = columnCount();
    // The row is index / columns - 1. With 3 columns, index 4 gives row 0, column 1, and index 2
    // gives row -1, the title of column 2.
    if (columns == 0 || index < 0 || index >= childCount()) return nullptr;
    return cellOrTitle(index / columns - 1, index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Only interfaces whose parent is this list are numbered.
    if (!child || child->parent() == nullptr || child->parent()->object() != object()) return -1;
    if (child->role() == QAccessible::ColumnHeader) {
      // A title has no cell interface, so it is found by comparison with the cached titles; this
      // may create titles that were not yet made.
      for (int column = 0; column < columnCount(); ++column)
        if (cellOrTitle(-1, column) == child) return column;
      return -1;
    }
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    return cell ? childIndexOf(cell->rowIndex(), cell->columnIndex(), columnCount()) : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The screen point is mapped into the viewport. A point outside it, such as one on the header,
    // goes to the base widget lookup.
    const QPoint inView = list()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = list()->indexAt(inView);
    if (index.isValid() && list()->viewport()->rect().contains(inView))
      return cellAt(index.row(), index.column());
    return QAccessibleWidget::childAt(x, y);
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = list()->currentIndex();
    // With no current index there is no focused child.
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
  }

  // --- The table ---
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    return cellOrTitle(row, column);
  }
  // One selected row counts each of its columns.
  int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    for (int row : selectedRows())
      for (int column = 0; column < columnCount(); ++column) cells.append(cellAt(row, column));
    return cells;
  }
  QString columnDescription(int column) const override {
    return list()->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return list()->selectedRow() < 0 ? 0 : 1; }
  int columnCount() const override { return list()->columnCount(); }
  int rowCount() const override { return list()->rowCount(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    const int row = list()->selectedRow();
    return row < 0 ? QList<int>() : QList<int>{row};
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return row >= 0 && list()->selectedRow() == row; }
  bool selectRow(int row) override {
    if (row < 0 || row >= rowCount()) return false;
    list()->selectRow(row);
    return true;
  }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int row) override {
    if (!isRowSelected(row)) return false;
    // Row -1 is the value selectedRow reports when no row is selected.
    list()->selectRow(-1);
    return true;
  }
  bool unselectColumn(int) override { return false; }
  // Rows came or went: cells outside the rows are let go; the others read the new rows.
  void modelChange(QAccessibleTableModelChangeEvent*) override { forgetCells(true); }

 private:
  ListView* list() const { return static_cast<ListView*>(widget()); }

  QAccessibleInterface* cellOrTitle(int row, int column) const {
    // The row occupies the bits above the low 16 and the column the low bits. Row 2, column 1
    // gives 131073, and title rows (row -1) give negative keys.
    const qint64 key = (qint64{row} << 16) | column;
    // Id 0 means no entry. A null interface means Qt has already deleted the cell, so a new one is
    // made and the entry is overwritten.
    if (const QAccessible::Id id = m_cells.value(key, 0)) {
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(id)) return known;
    }
    auto* made = new ListCellAccessible(list(), row, column);
    // Registering hands ownership to Qt. The hash keeps ids rather than pointers, so a cell Qt
    // deleted is noticed on lookup instead of being used.
    m_cells.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
  }

  void forgetCells(bool keepThoseWithinTheRows) {
    // The destructor passes false and releases every cell; modelChange passes true and keeps the
    // cells still within the rows.
    for (auto it = m_cells.begin(); it != m_cells.end();) {
      QAccessibleInterface* cell = QAccessible::accessibleInterface(it.value());
      if (keepThoseWithinTheRows && cell && cell->isValid()) {
        ++it;
        continue;
      }
      // An id whose interface is already gone is only erased from the hash, not deleted a second
      // time.
      if (cell) QAccessible::deleteAccessibleInterface(it.value());
      it = m_cells.erase(it);
    }
  }

  // Mutable because const lookups such as child and cellAt create and cache cells.
  mutable QHash<qint64, QAccessible::Id> m_cells;
};

QList<QAccessibleInterface*> ListCellAccessible::columnHeaderCells() const {
  if (!isValid()) return {};
  QAccessibleInterface* list = parent();
  // Titles come first in the child numbering, so the title of a column is the list's child at the
  // column's own index.
  QAccessibleInterface* title = list ? list->child(m_column) : nullptr;
  return title ? QList<QAccessibleInterface*>{title} : QList<QAccessibleInterface*>();
}

// Returning null lets Qt fall back to its default interface for every other class.
QAccessibleInterface* controlAccessible(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String(PictureBox::staticMetaObject.className()))
    return new PictureBoxAccessible(static_cast<PictureBox*>(object));
  if (className == QLatin1String(ListView::staticMetaObject.className()))
    return new ListViewAccessible(static_cast<ListView*>(object));
  return nullptr;
}

}  // namespace

void installControlAccessibility() {
  // The static initializer runs once, so repeated calls from each new control install the factory
  // only a single time.
  static const bool installed = [] {
    QAccessible::installFactory(controlAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace velnox
