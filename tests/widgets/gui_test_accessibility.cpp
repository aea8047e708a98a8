// What a screen reader finds in the windows: every control has a name, the pictures say what
// they show, and the catalogue reads as a table whose cells are made only when asked for.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/encoding.h"
#include "util/gbk_literal.h"
#include "widgets/windows.h"

namespace velnox {
namespace {

// Calls f for every accessible object below (and including) iface that stands for a widget,
// with the chain of names that leads to it.
void walk(QAccessibleInterface* iface, const QString& path,
          const std::function<void(QAccessibleInterface*, const QString&)>& f) {
  if (!iface || !iface->isValid()) return;
  const QString here =
      path + QLatin1Char('/') +
      QString::fromLatin1(iface->object() ? iface->object()->metaObject()->className() : "cell") +
      QLatin1Char('(') + (iface->object() ? iface->object()->objectName() : QString()) + QLatin1Char(')');
  f(iface, here);
  for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), here, f);
}

// The controls of a window (and the window itself) that a screen reader would announce
// without a name. Hidden parts (the scroll bars a box never shows) are not announced.
std::vector<std::string> unnamedControls(QWidget* window) {
  std::vector<std::string> unnamed;
  walk(QAccessible::queryAccessibleInterface(window), QString(),
       [&](QAccessibleInterface* iface, const QString& path) {
         if (!iface->state().invisible && iface->text(QAccessible::Name).trimmed().isEmpty())
           unnamed.push_back(path.toStdString());
       });
  return unnamed;
}

TEST(Accessibility, EveryControlOfEveryWindowHasAName) {
  MainWindow main("contact@example.org");
  DetailWindow detail;
  AccountWindow account;
  // Shown with every hidden control showing too: the update panel, the banner, the side
  // pictures and the login button are announced once they appear.
  for (FormWindow* window : std::initializer_list<FormWindow*>{&main, &detail, &account}) {
    for (const ControlForm& c : window->form().controls) {
      if (auto* control = window->findChild<QWidget*>(QString::fromUtf8(c.formName)))
        control->setVisible(true);
    }
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(unnamedControls(window), std::vector<std::string>()) << window->metaObject()->className();
    // Pictures read as pictures, with what they show.
    for (PictureBox* box : window->findChildren<PictureBox*>()) {
      QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(box);
      EXPECT_EQ(picture->role(), QAccessible::Graphic) << box->objectName().toStdString();
      EXPECT_FALSE(picture->text(QAccessible::Description).isEmpty()) << box->objectName().toStdString();
    }
  }
  // A window without a caption is called by what it is, and by its caption once it has one.
  QAccessibleInterface* detailWindow = QAccessible::queryAccessibleInterface(&detail);
  EXPECT_EQ(detailWindow->text(QAccessible::Name), QString::fromUtf8("详情"));
  detail.writeCaption(gbk("封面的标题"));
  EXPECT_EQ(detailWindow->text(QAccessible::Name), QString::fromUtf8("封面的标题"));
}

// Rows made on demand, counting the cells it is asked for.
class CountingRows final : public RowSource {
 public:
  explicit CountingRows(int rows) : m_rows(rows) {}
  int rowCount() const override { return m_rows; }
  Text cell(int row, int column) const override {
    ++cellsMade;
    return "r" + std::to_string(row) + "c" + std::to_string(column);
  }
  mutable int cellsMade = 0;

 private:
  int m_rows;
};

TEST(Accessibility, CatalogueReadsAsATableMadeLazily) {
  // As with a screen reader attached: the list tells it when its rows are replaced.
  QAccessible::setActive(true);
  MainWindow main("contact@example.org");
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  constexpr int kRows = 200000;
  auto rows = std::make_unique<CountingRows>(kRows);
  const CountingRows* source = rows.get();
  main.catalogueList->replaceRowSource(std::move(rows));
  QTest::qWait(20);  // the list paints the rows it shows

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(main.catalogueList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::Table);
  EXPECT_EQ(list->text(QAccessible::Name), QString::fromUtf8("目录"));
  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_NE(table, nullptr);

  const int before = source->cellsMade;
  EXPECT_EQ(table->rowCount(), kRows);
  EXPECT_EQ(table->columnCount(), 3);
  // A cell far below the visible rows, read the way a reader walks a table.
  for (int column = 0; column < 3; ++column) {
    QAccessibleInterface* cell = table->cellAt(150000, column);
    ASSERT_NE(cell, nullptr) << column;
    EXPECT_EQ(cell->text(QAccessible::Name), "r150000c" + QString::number(column));
    QAccessibleTableCellInterface* place = cell->tableCellInterface();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->rowIndex(), 150000);
    EXPECT_EQ(place->columnIndex(), column);
    const QList<QAccessibleInterface*> headers = place->columnHeaderCells();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(
        headers.first()->text(QAccessible::Name),
        QString::fromUtf8(std::initializer_list<const char*>{"编号", "名称", "发布时间"}.begin()[column]));
  }
  // Counting, naming and reading three cells made a handful of cells, not the catalogue.
  EXPECT_LT(source->cellsMade - before, 100);

  // The selected row is the one the reader reports.
  main.catalogueList->selectRow(7);
  ASSERT_EQ(table->selectedRowCount(), 1);
  EXPECT_EQ(table->selectedRows(), QList<int>{7});
  EXPECT_LT(source->cellsMade - before, 200);

  // A new catalogue replaces the rows the reader sees, and no cell of the old one lingers.
  main.catalogueList->replaceRowSource(std::make_unique<CountingRows>(5));
  EXPECT_EQ(table->rowCount(), 5);
  EXPECT_EQ(table->cellAt(150000, 0), nullptr);
  QAccessibleInterface* cell = table->cellAt(2, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("r2c1"));
  QAccessible::setActive(false);
}

}  // namespace
}  // namespace velnox
