#pragma once
// The find bar of the catalogue list: a line to type in, the number of rows found, and a
// close button, in one strip laid over the bottom of the list while it is open.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "util/text.h"

namespace velnox {

class FindBar : public QFrame {
  Q_OBJECT
 public:
  // keyTarget: the list, which the arrow and page keys typed in the bar move.
  FindBar(QWidget* parent, QWidget* keyTarget);

  // The strip's height: one line of the bar's font and a margin.
  int barHeight() const;

  // The text typed, in GBK; hasGbkForm is false when it holds a character the code page
  // lacks, which no name can contain.
  Text text() const;
  bool hasGbkForm() const;
  void clearText();
  // Puts the keyboard in the line, its text selected.
  void focusText();
  // Shows how many rows were found, in the bar and to a screen reader reading the line.
  void showCount(int rows);

  QLineEdit* line() const { return m_line; }
  QLabel* countLabel() const { return m_count; }
  QToolButton* closeButton() const { return m_close; }

 signals:
  void textEdited();
  void closeRequested();
  // Return in the line: the selected row is opened, as from the list.
  void returnPressed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_keyTarget;
  QLineEdit* m_line;
  QLabel* m_count;
  QToolButton* m_close;
};

}  // namespace velnox
