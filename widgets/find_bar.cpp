/*
 * Builds the find strip and routes the keys typed in its line. The line's edits and the close
 * button become signals. An event filter on the line turns Escape and Return into closeRequested
 * and returnPressed, and passes arrow and page keys to the key target, so the keyboard can stay in
 * the line.
 */
#include "widgets/find_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>

#include "widgets/qt_text.h"

namespace velnox {

FindBar::FindBar(QWidget* parent, QWidget* keyTarget)
    : QFrame(parent),
      m_keyTarget(keyTarget),
      m_line(new QLineEdit(this)),
      m_count(new QLabel(this)),
      m_close(new QToolButton(this)) {
  setObjectName(QStringLiteral("findBar"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  setAccessibleName(QString::fromUtf8("查找"));

  auto* caption = new QLabel(QString::fromUtf8("查找名称："), this);
  caption->setBuddy(m_line);
  m_line->setAccessibleName(QString::fromUtf8("查找名称"));
  m_line->setClearButtonEnabled(false);
  m_count->setAccessibleName(QString());
  // Sized for the count's own format with six digits, so counts up to that width do not make the
  // strip lay out again.
  m_count->setMinimumWidth(fontMetrics().horizontalAdvance(QString::fromUtf8("找到 000000 项")));
  m_close->setText(QString::fromUtf8("×"));
  m_close->setAutoRaise(true);
  m_close->setAccessibleName(QString::fromUtf8("关闭查找"));
  m_close->setToolTip(QString::fromUtf8("关闭查找 (Esc)"));
  // The button takes no focus, so clicking it leaves the keyboard in the line.
  m_close->setFocusPolicy(Qt::NoFocus);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 2, 2);
  layout->setSpacing(6);
  layout->addWidget(caption);
  layout->addWidget(m_line, 1);
  layout->addWidget(m_count);
  layout->addWidget(m_close);

  // textChanged also fires on the change that clearText makes, not only on typing.
  connect(m_line, &QLineEdit::textChanged, this, &FindBar::textEdited);
  connect(m_close, &QToolButton::clicked, this, &FindBar::closeRequested);
  m_line->installEventFilter(this);
}

int FindBar::barHeight() const { return sizeHint().height(); }

Text FindBar::text() const { return fromQString(m_line->text()); }

bool FindBar::hasGbkForm() const {
  const QString typed = m_line->text();
  // True when the text comes back unchanged from a round trip to GBK; a character the conversion
  // cannot carry makes the two differ.
  return toQString(fromQString(typed)) == typed;
}

void FindBar::clearText() { m_line->clear(); }

void FindBar::focusText() {
  m_line->setFocus(Qt::ShortcutFocusReason);
  m_line->selectAll();
}

void FindBar::showCount(int rows) {
  const QString text = QString::fromUtf8("找到 %1 项").arg(rows);
  m_count->setText(text);
  // The keyboard stays in the line, so the count is also what a screen reader reads there.
  m_line->setAccessibleDescription(text);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_line || event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Keypad keys carry KeypadModifier, so it is masked off and keypad Enter counts as plain. Escape
  // or Return with Shift or Ctrl falls through to the frame's handling.
  const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  switch (key->key()) {
    case Qt::Key_Escape:
      if (!plain) break;
      emit closeRequested();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!plain) break;
      // A held Return is swallowed without repeating the signal.
      if (!key->isAutoRepeat()) emit returnPressed();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // The rows found are chosen from the line, without leaving it.
      if (m_keyTarget) {
        // A fresh copy goes to the target. The line's own event is consumed even when there is no
        // target.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
        QApplication::sendEvent(m_keyTarget, &copy);
      }
      return true;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace velnox
