/*
 * Holds each window's control table and builds the controls from it. buildControls makes a QTimer
 * for a timer entry and otherwise a widget from createWidget under its named parent, repeating
 * passes until one creates nothing, then restacks siblings by table order. applyForm gives each
 * widget its geometry, font, colours, text, accessible name and description, then disabled and
 * hidden state. A sized font for a hidden control waits in FontOnFirstShow until that control's
 * first Show.
 */
#include "widgets/forms.h"

#include <QEvent>
#include <QFont>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

#include "widgets/controls.h"

namespace velnox {

namespace {

using K = ControlKind;

// Listed top of the stacking order first.
constexpr ControlForm kMainControls[] = {
    {.formName = "时钟2",
     .kind = K::Timer,
     .parent = nullptr,
     .left = 88,
     .top = 192,
     .width = 26,
     .height = 26,
     .timerPeriod = 1000,
     .timerRunning = true},
    {.formName = "时钟1",
     .kind = K::Timer,
     .parent = nullptr,
     .left = 56,
     .top = 192,
     .width = 26,
     .height = 26,
     .timerPeriod = 1000,
     .timerRunning = true},
    {.formName = "按钮1",
     .kind = K::Button,
     .parent = "分组框功能区",
     .left = 615,
     .top = 6,
     .width = 35,
     .height = 22,
     .text = "登入",
     .hidden = true},
    {.formName = "透明标签1",
     .kind = K::TransparentLabel,
     .parent = "图片框1",
     .left = 624,
     .top = 90,
     .width = 32,
     .height = 12,
     .text = "广告"},
    {.formName = "分组框更新检测0",
     .kind = K::GroupBox,
     .parent = nullptr,
     .left = 640,
     .top = 110,
     .width = 660,
     .height = 500,
     .hidden = true,
     .accessibleName = "版本更新"},
    {.formName = "编辑框更新地址0",
     .kind = K::EditBox,
     .parent = "分组框更新检测0",
     .left = 506,
     .top = 69,
     .width = 80,
     .height = 20,
     .hidden = true,
     .accessibleName = "更新地址"},
    {.formName = "按钮打开更新地址0",
     .kind = K::Button,
     .parent = "分组框更新检测0",
     .left = 57,
     .top = 413,
     .width = 533,
     .height = 24,
     .text = "点击前往更新"},
    {.formName = "编辑框更新公告0",
     .kind = K::MultiLineEditBox,
     .parent = "分组框更新检测0",
     .left = 57,
     .top = 61,
     .width = 533,
     .height = 352,
     .fontPixels = 14,
     .bold = true,
     .textColour = 0x800080,
     .backColour = 0xECECEC,
     .border = Border::Single,
     .hidden = true,
     .accessibleName = "更新公告"},
    {.formName = "状态条1",
     .kind = K::StatusBar,
     .parent = nullptr,
     .left = 0,
     .top = 611,
     .width = 654,
     .height = 20,
     .accessibleName = "状态栏"},
    {.formName = "图片框1",
     .kind = K::PictureBox,
     .parent = nullptr,
     .left = 640,
     .top = 0,
     .width = 654,
     .height = 110,
     .backColour = 0xFFFFFF,
     .border = Border::Single,
     .hidden = true,
     .accessibleName = "广告",
     .accessibleDescription = "横幅广告图片，点击打开广告链接"},
    {.formName = "分组框功能区",
     .kind = K::GroupBox,
     .parent = nullptr,
     .left = 0,
     .top = 104,
     .width = 654,
     .height = 30,
     .backColour = 0xFFFFFF,
     .accessibleName = "功能区"},
    {.formName = "超级列表框1",
     .kind = K::ListView,
     .parent = nullptr,
     .left = 2,
     .top = 132,
     .width = 650,
     .height = 480,
     .accessibleName = "目录"},
    {.formName = "编辑框1",
     .kind = K::MultiLineEditBox,
     .parent = nullptr,
     .left = 0,
     .top = 0,
     .width = 660,
     .height = 110,
     .text = "啥也不是\r\n啥也不是啥也不是啥也不是\r\n啥也不是啥也不是啥也不是啥也不是啥也不是\r\n"
             "啥也不是啥也不是啥也不是啥也不是啥也不是啥也不是啥也不是\r\n"
             "啥也不是啥也不是啥也不是啥也不是啥也不是啥也不是啥也不是啥也不是啥也不是",
     .fontPixels = 16,
     .textColour = 0xFF0000,
     .backColour = 0xFFFFFF,
     .border = Border::Single,
     .accessibleName = "广告位"},
};

// Children here name parents listed below them, the canvas last; the repeated passes of
// buildControls still create parents first. Form names must differ within one table: byName keeps
// only the last object inserted under a name.
constexpr ControlForm kDetailControls[] = {
    {.formName = "图片框竖版广告2",
     .kind = K::PictureBox,
     .parent = "分组框1",
     .left = 594,
     .top = 10,
     .width = 105,
     .height = 704,
     .backColour = 0xFFFFFF,
     .border = Border::Single,
     .hidden = true,
     .accessibleName = "右侧广告",
     .accessibleDescription = "竖版广告图片，点击打开广告链接"},
    {.formName = "图片框竖版广告1",
     .kind = K::PictureBox,
     .parent = "分组框1",
     .left = 0,
     .top = 10,
     .width = 105,
     .height = 704,
     .backColour = 0xFFFFFF,
     .border = Border::Single,
     .hidden = true,
     .accessibleName = "左侧广告",
     .accessibleDescription = "竖版广告图片，点击打开广告链接"},
    {.formName = "纵向滚动条1",
     .kind = K::ScrollBar,
     .parent = "画板1",
     .left = 704,
     .top = 0,
     .width = 18,
     .height = 714,
     .accessibleName = "详情滚动条"},
    {.formName = "分组框1",
     .kind = K::GroupBox,
     .parent = "画板1",
     .left = 2,
     .top = 0,
     .width = 700,
     .height = 714,
     .backColour = 0xFFFFFF,
     .accessibleName = "详情"},
    {.formName = "编辑框_正文",
     .kind = K::MultiLineEditBox,
     .parent = "分组框1",
     .left = 105,
     .top = 620,
     .width = 500,
     .height = 90,
     .fontPixels = 16,
     .textColour = 0xFF0000,
     .backColour = 0xFFFFFF,
     .border = Border::Single,
     .accessibleName = "正文"},
    {.formName = "编辑框_声明",
     .kind = K::MultiLineEditBox,
     .parent = "分组框1",
     .left = 105,
     .top = 400,
     .width = 500,
     .height = 160,
     .fontPixels = 14,
     .textColour = 0x808080,
     .backColour = 0xFFFFFF,
     .border = Border::Single,
     .disabled = true,
     .accessibleName = "声明"},
    {.formName = "图片框1",
     .kind = K::PictureBox,
     .parent = "分组框1",
     .left = 105,
     .top = 11,
     .width = 490,
     .height = 390,
     .backColour = 0xFFFFFF,
     .border = Border::Single,
     .disabled = true,
     .accessibleName = "封面",
     .accessibleDescription = "资源封面图片"},
    {.formName = "画板1",
     .kind = K::Canvas,
     .parent = nullptr,
     .left = 0,
     .top = 0,
     .width = 724,
     .height = 720,
     .accessibleName = "详情页"},
};

// Every entry here has the window as parent, so buildControls creates all of them in its first
// pass.
constexpr ControlForm kAccountControls[] = {
    {.formName = "编辑框5",
     .kind = K::EditBox,
     .parent = nullptr,
     .left = 24,
     .top = 150,
     .width = 328,
     .height = 20,
     .text = "获取注册校验码",
     .fontPixels = 19,
     .textColour = 0xFF0000,
     .border = Border::None,
     .displayOnly = true,
     .centred = true,
     .accessibleName = "获取注册校验码",
     .accessibleDescription = "打开注册页面"},
    {.formName = "编辑框4",
     .kind = K::EditBox,
     .parent = nullptr,
     .left = 24,
     .top = 8,
     .width = 328,
     .height = 20,
     .text = "获取注册校验码",
     .fontPixels = 19,
     .textColour = 0xFF0000,
     .border = Border::None,
     .displayOnly = true,
     .centred = true,
     .accessibleName = "提示"},
    {.formName = "按钮2",
     .kind = K::Button,
     .parent = nullptr,
     .left = 120,
     .top = 120,
     .width = 60,
     .height = 26,
     .text = "登入"},
    {.formName = "编辑框3",
     .kind = K::EditBox,
     .parent = nullptr,
     .left = 90,
     .top = 184,
     .width = 280,
     .height = 20,
     .accessibleName = "注册校验码"},
    {.formName = "标签3",
     .kind = K::Label,
     .parent = nullptr,
     .left = 8,
     .top = 184,
     .width = 80,
     .height = 24,
     .text = "注册校验码："},
    {.formName = "标签2",
     .kind = K::Label,
     .parent = nullptr,
     .left = 25,
     .top = 88,
     .width = 80,
     .height = 24,
     .text = "密码："},
    {.formName = "标签1",
     .kind = K::Label,
     .parent = nullptr,
     .left = 25,
     .top = 48,
     .width = 80,
     .height = 24,
     .text = "账号："},
    {.formName = "按钮1",
     .kind = K::Button,
     .parent = nullptr,
     .left = 216,
     .top = 120,
     .width = 60,
     .height = 26,
     .text = "注册"},
    {.formName = "编辑框2",
     .kind = K::EditBox,
     .parent = nullptr,
     .left = 113,
     .top = 88,
     .width = 180,
     .height = 20,
     .accessibleName = "密码"},
    {.formName = "编辑框1",
     .kind = K::EditBox,
     .parent = nullptr,
     .left = 113,
     .top = 48,
     .width = 180,
     .height = 20,
     .accessibleName = "账号"},
};

// Outer sizes include the frame: 660 less kFormFrameWidth 6 and kFormFrameHeight 29 leaves a 654
// by 631 client area, which the status bar at top 611, height 20 and width 654 meets at its bottom
// edge.
const WindowForm kMainForm{.caption = "Velnox",
                           .tag = "1.0.3",
                           .left = 50,
                           .top = 50,
                           .outerWidth = 660,
                           .outerHeight = 660,
                           .controls = kMainControls};
// 730 by 750 outside leaves 724 by 721 inside, against the 724 by 720 canvas that holds the detail
// controls.
const WindowForm kDetailForm{.caption = "",
                             .tag = "",
                             .left = 50,
                             .top = 50,
                             .outerWidth = 730,
                             .outerHeight = 750,
                             .controls = kDetailControls,
                             .accessibleName = "详情"};
const WindowForm kAccountForm{.caption = "",
                              .tag = "",
                              .left = 50,
                              .top = 50,
                              .outerWidth = 380,
                              .outerHeight = 250,
                              .controls = kAccountControls,
                              .accessibleName = "登入与注册"};

// The widths, 50 + 454 + 150, add up to 654, the status bar's width in the main form.
constexpr StatusPanelForm kMainStatusPanels[] = {
    {.width = 50, .text = "未连接", .tooltip = "与服务器的连接状态"},
    {.width = 454, .text = "资源来源于网络，侵权请联系作者，24小时内删除", .tooltip = nullptr},
    {.width = 150, .text = nullptr, .tooltip = nullptr},
};

// The columns, 50 + 450 + 146, come to 646, within the list's width of 650.
constexpr ListColumnForm kCatalogueColumns[] = {
    {.title = "编号", .width = 50},
    {.title = "名称", .width = 450},
    {.title = "发布时间", .width = 146},
};

// Splits 0xRRGGBB into its bytes: 0xECECEC gives (236, 236, 236). applyColours checks for
// kNoColour before calling this.
QColor colourOf(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The form's colours hold in every state, disabled included: a disabled notice box keeps
// its grey on white rather than the platform's disabled look.
void applyColours(QWidget* widget, const ControlForm& c) {
  // With neither colour given, the palette is left as inherited and no background fill is turned
  // on.
  if (c.textColour == kNoColour && c.backColour == kNoColour) return;
  QPalette palette = widget->palette();
  const bool textField = qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    if (c.textColour != kNoColour) {
      const QColor text = colourOf(c.textColour);
      palette.setColor(group, QPalette::Text, text);
      palette.setColor(group, QPalette::ButtonText, text);
      // An edit box's frame is drawn in the window-text colour: it stays the plain dark frame.
      if (!textField) palette.setColor(group, QPalette::WindowText, text);
    }
    if (c.backColour != kNoColour) {
      const QColor back = colourOf(c.backColour);
      palette.setColor(group, QPalette::Base, back);
      palette.setColor(group, QPalette::Window, back);
    }
  }
  widget->setPalette(palette);
  // Without autoFillBackground a plain widget paints no Window colour behind its contents, so the
  // form's background would not show.
  if (c.backColour != kNoColour) widget->setAutoFillBackground(true);
}

// Returns the widget for a control kind, parented to parent. Timer yields nullptr; buildControls
// makes timers itself and does not call this for them.
QWidget* createWidget(const ControlForm& c, QWidget* parent) {
  switch (c.kind) {
    case K::Button:
      return new Button(parent);
    case K::Label:
      return new QLabel(parent);
    case K::TransparentLabel: {
      auto* label = new QLabel(parent);
      // Clicks go to what lies below, as with the platform's transparent labels.
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      return label;
    }
    case K::GroupBox:
      return new GroupBox(parent);
    case K::EditBox:
      return new EditBox(parent);
    case K::MultiLineEditBox: {
      auto* edit = new MultiLineEditBox(parent);
      // The platform's multi-line boxes of these forms have no scroll bars and wrap at words.
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edit->document()->setDocumentMargin(2);
      return edit;
    }
    case K::StatusBar:
      return new StatusBar(parent);
    case K::PictureBox:
      return new PictureBox(parent);
    case K::ListView:
      return new ListView(parent);
    case K::Canvas:
      return new Canvas(parent);
    case K::ScrollBar:
      return new ScrollBar(parent);
    case K::Timer:
      break;
  }
  return nullptr;
}

// Gives a control hidden in its form its font when it is first shown. Laying out a face and
// size that the first paint does not show would only delay that paint; a hidden control may
// never be shown at all.
class FontOnFirstShow : public QObject {
 public:
  // Parented to the widget, so it is destroyed with the widget if the control is never shown.
  FontOnFirstShow(QWidget* widget, QFont font) : QObject(widget), m_font(std::move(font)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the first Show acts: the filter is removed before the font is set, so later shows pass
    // untouched.
    if (event->type() == QEvent::Show) {
      auto* widget = static_cast<QWidget*>(watched);
      widget->removeEventFilter(this);
      widget->setFont(m_font);
      // deleteLater rather than delete, because the object is still inside its own eventFilter
      // call.
      deleteLater();
    }
    return false;
  }

 private:
  QFont m_font;
};

// The steps run in a fixed order: geometry, font, colours, text by widget type, accessibility, and
// last the disabled and hidden state.
void applyForm(QWidget* widget, const ControlForm& c) {
  widget->setGeometry(c.left, c.top, c.width, c.height);
  if (c.fontPixels > 0) {
    QFont font = formFont(c.fontPixels, c.bold);
    if (c.hidden) {
      new FontOnFirstShow(widget, std::move(font));
    } else {
      widget->setFont(font);
    }
  }
  applyColours(widget, c);
  // A null text in the form becomes an empty QString, so each text-bearing control below has its
  // text set, possibly to nothing.
  const QString text = c.text ? QString::fromUtf8(c.text) : QString();
  // The casts are tried in this order and only the first match acts. The label branch covers both
  // Label and TransparentLabel, which createWidget makes as QLabel.
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* edit = qobject_cast<EditBox*>(widget)) {
    edit->setText(text);
    edit->setFrame(c.border != Border::None);
    if (c.centred) edit->setAlignment(Qt::AlignCenter);
    if (c.displayOnly) {
      // Looks like a disabled box: no white field, the window's colour behind the text.
      if (c.backColour == kNoColour) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        edit->setPalette(palette);
      }
      edit->setReadOnly(true);
      // NoFocus keeps Tab from stopping here, and the arrow cursor replaces the text-entry I-beam.
      edit->setFocusPolicy(Qt::NoFocus);
      edit->setCursor(Qt::ArrowCursor);
    }
  } else if (auto* multi = qobject_cast<MultiLineEditBox*>(widget)) {
    // Form texts separate lines with \r\n. Those pairs are turned into \n before the text is set,
    // so they do not reach the document as \r characters.
    multi->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Default leaves the box's own border setting; None and Single turn it off or on.
    if (c.border != Border::Default) multi->setBorder(c.border == Border::Single);
  } else if (auto* picture = qobject_cast<PictureBox*>(widget)) {
    // For a picture box only None removes the border; Default counts as bordered.
    picture->setBorder(c.border != Border::None);
  }
  if (c.accessibleName) {
    widget->setAccessibleName(QString::fromUtf8(c.accessibleName));
    // The text surface inside a multi-line box is reached on its own by a screen reader.
    if (auto* multi = qobject_cast<QPlainTextEdit*>(widget))
      multi->viewport()->setAccessibleName(multi->accessibleName());
  }
  if (c.accessibleDescription) widget->setAccessibleDescription(QString::fromUtf8(c.accessibleDescription));
  // Disabled and hidden come after every other setting. setVisible(false) marks the control as
  // explicitly hidden, so showing its window later does not show it.
  if (c.disabled) widget->setEnabled(false);
  if (c.hidden) widget->setVisible(false);
}

}  // namespace

// Sized in pixels, as the table's fontPixels give it, not in points.
QFont formFont(int pixels, bool bold) {
  QFont font(QString::fromUtf8(kFormFontFace));
  font.setPixelSize(pixels);
  font.setBold(bold);
  // Unhinted, as the application font is (installFontSubstitution): one setting on every font
  // keeps one font engine per face and size, and the autohinter's work on every Chinese
  // glyph would land before the first paint.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// Each returns a reference to a table with static storage, valid for the whole run; the spans
// below point into static arrays the same way.
const WindowForm& mainWindowForm() { return kMainForm; }
const WindowForm& detailWindowForm() { return kDetailForm; }
const WindowForm& accountWindowForm() { return kAccountForm; }
std::span<const StatusPanelForm> mainStatusPanels() { return kMainStatusPanels; }
std::span<const ListColumnForm> catalogueColumns() { return kCatalogueColumns; }

// A control whose parent is never created, or whose parent name maps to a non-widget such as a
// timer, is left out and does not appear in the result.
QHash<QString, QObject*> buildControls(QWidget* window, const WindowForm& form) {
  QHash<QString, QObject*> byName;
  const size_t count = form.controls.size();
  // Index-aligned with form.controls. An entry stays nullptr for a timer, which the stacking step
  // below skips.
  std::vector<QWidget*> widgets(count, nullptr);
  std::vector<bool> made(count, false);
  // Parents before children: a child may be listed above its parent.
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t i = 0; i < count; ++i) {
      const ControlForm& c = form.controls[i];
      if (made[i]) continue;
      QWidget* parent = window;
      if (c.parent) {
        // A parent not yet made, or a name that maps to a non-widget, gives nullptr, and the
        // control waits for a later pass.
        parent = qobject_cast<QWidget*>(byName.value(QString::fromUtf8(c.parent)));
        if (!parent) continue;
      }
      QObject* object = nullptr;
      if (c.kind == K::Timer) {
        // A timer is a child of the window whatever its parent field says. It takes only its
        // period from the form and gets no geometry.
        auto* timer = new QTimer(window);
        timer->setInterval(c.timerPeriod);
        object = timer;
      } else {
        widgets[i] = createWidget(c, parent);
        applyForm(widgets[i], c);
        object = widgets[i];
      }
      // The hash is keyed by the objectName just set, so later entries' parent lookups must match
      // formName exactly.
      object->setObjectName(QString::fromUtf8(c.formName));
      byName.insert(object->objectName(), object);
      made[i] = true;
      progress = true;
    }
  }
  // Raised from the last listed to the first, so the first ends on top of its siblings.
  for (size_t i = count; i-- > 0;)
    if (widgets[i]) widgets[i]->raise();
  return byName;
}

}  // namespace velnox
