#include "forms/FrmEditType.h"

#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "platform/WindowStyles.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

FrmEditType::FrmEditType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                         uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle), limit_(TextValue::kMaxText) {
  if (def && def->iskind(kEditItemDef))
    immediate_ = static_cast<const EditItemDef *>(def)->flags & EditItemDef::kReportEveryChange;
  // Only the user's edits count as changes; the form's own settext does not.
  if (auto *e = dynamic_cast<QLineEdit *>(window)) {
    // The edit takes whatever is pasted: the field's limit is checked, and
    // told, when the text is reported.
    e->setMaxLength(std::numeric_limits<int>::max());
    QObject::connect(e, &QLineEdit::textEdited, context(),
                     [this] { this->owner->command(this->id, kEnChange, this); });
  } else if (auto *e = dynamic_cast<QPlainTextEdit *>(window)) {
    QObject::connect(e, &QPlainTextEdit::textChanged, context(), [this] {
      if (!setting_)
        this->owner->command(this->id, kEnChange, this);
    });
  }
}

bool FrmEditType::wndproc(QEvent *event) {
  if (event->type() == QEvent::KeyPress && (style_ & winstyle::ES_MULTILINE) &&
      !(style_ & winstyle::ES_WANTRETURN)) {
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ControlModifier)) {
      // Enter belongs to the dialog unless the edit asks for it; Ctrl+Enter breaks the line.
      if (FrmItemType::wndproc(event))
        return true;
      owner->enterkey();
      return true;
    }
  }
  std::weak_ptr<bool> alive = owner->alive();
  bool swallowed = FrmItemType::wndproc(event);
  if (event->type() == QEvent::FocusOut && !alive.expired())
    owner->command(id, kEnKillFocus, this);
  return swallowed;
}

void FrmEditType::notify(int32_t code, int32_t /*argument*/) {
  switch (code) {
  case kEnChange:
    if (immediate_)
      report();
    else
      changed_ = true;
    break;
  case kEnKillFocus:
  case kBnClicked:
    if (changed_)
      report();
    break;
  default:
    break;
  }
}

bool FrmEditType::commit() {
  std::weak_ptr<bool> alive = owner->alive();
  if (changed_)
    report();
  return !alive.expired();
}

void FrmEditType::report() {
  // Until the form accepts the value it stays changed and is reported again.
  changed_ = true;
  // A report while this one runs (the focus leaving again under the
  // question or a warning it brings) would only repeat it.
  if (reporting_)
    return;
  std::weak_ptr<bool> alive = owner->alive();
  reporting_ = true;
  std::string text = ToText(WidgetText(window));
  // Too long: asked about while the user is at the field's window; when the
  // window goes inactive or out of sight (hidden by the program) nothing is
  // stored and the text waits in the field.
  if (text.size() > limit_ &&
      (!window->isVisible() || !window->isActiveWindow() || !keepwhatfits(text) || alive.expired())) {
    if (!alive.expired())
      reporting_ = false;
    return;
  }
  TextValue value(text.c_str());
  bool accepted = owner->form->newvalue(id, &value, caret());
  if (alive.expired())
    return;
  reporting_ = false;
  if (accepted)
    changed_ = false;
}

bool FrmEditType::keepwhatfits(std::string &text) {
  char message[400];
  std::snprintf(message, sizeof message,
                "This field holds at most %zu bytes of text; the text entered has %zu.\n\n"
                "OK keeps the start that fits and leaves out the rest. Cancel stores nothing, so that the "
                "text can be shortened first.",
                limit_, text.size());
  std::weak_ptr<bool> alive = owner->alive();
  const bool keep = CancelDefaultDialog("Text too long", kIconWarning, message, owner->form, id, "OK", "Cancel") != 0;
  if (alive.expired() || !keep || !window) // the dialog may have gone meanwhile
    return false;
  // Cut before the first character that does not fit whole; the edit shows
  // what is stored.
  text = CutFormText(text.c_str(), limit_);
  const int32_t at = caret();
  setting_ = true;
  SetWidgetText(window, FromText(text.c_str()));
  setting_ = false;
  if (auto *e = dynamic_cast<QLineEdit *>(window.data()))
    e->setCursorPosition(std::min<int>(at, static_cast<int>(e->text().size())));
  return true;
}

int32_t FrmEditType::caret() const {
  if (auto *e = dynamic_cast<const QLineEdit *>(window.data()))
    return e->cursorPosition();
  if (auto *e = dynamic_cast<const QPlainTextEdit *>(window.data())) {
    // Count the position as the CR LF text the form sees.
    QTextCursor c = e->textCursor();
    return c.position() + c.blockNumber();
  }
  return 0;
}

void FrmEditType::scrolltoend() {
  if (auto *e = dynamic_cast<QPlainTextEdit *>(window.data())) {
    e->moveCursor(QTextCursor::End);
    e->verticalScrollBar()->setValue(e->verticalScrollBar()->maximum());
    // The last line in view from its start (a log line's time stamp first),
    // not scrolled sideways to the caret at its end.
    e->horizontalScrollBar()->setValue(e->horizontalScrollBar()->minimum());
  } else if (auto *e = dynamic_cast<QLineEdit *>(window.data())) {
    e->end(false);
  }
}

void FrmEditType::settext(const char *text, int32_t sx) {
  if (!window)
    return;
  setting_ = true;
  window->setUpdatesEnabled(false);
  if (sx == kIndexLast) {
    SetWidgetText(window, FromText(text));
  } else if (sx == kIndexAppend) {
    QString all = WidgetText(window);
    int lines = static_cast<int>(all.count("\r\n")) + 1;
    if (lines >= kMaxLines) {
      // Keep the text from the start of line (count - 99) on.
      int skip = lines - (kMaxLines - 1);
      qsizetype at = 0;
      for (int i = 0; i < skip; ++i)
        at = all.indexOf("\r\n", at) + 2;
      all = all.mid(at);
    }
    all += "\r\n";
    all += FromText(text);
    SetWidgetText(window, all);
  }
  scrolltoend();
  window->setUpdatesEnabled(true);
  setting_ = false;
  changed_ = false;
}

void FrmEditType::setnum(int32_t value, int32_t sx) {
  if (sx == kTextLimit) {
    limit_ = static_cast<size_t>(std::clamp<int32_t>(value, 1, TextValue::kMaxText));
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  settext(text, sx);
}

void FrmEditType::clear(int32_t sx) {
  if (sx < 0 && window) {
    setting_ = true;
    SetWidgetText(window, QString());
    setting_ = false;
  }
}
