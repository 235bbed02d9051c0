/*
 * Passes operations by control id on to the control wrapper that Formintl finds, and runs the life
 * of the window from showing to closing. Two pieces of state tie that life together: the running
 * flag in Formintl and the shared theOpenDialogList. showform and domodal set the flag and enter
 * the form in the list, domodal then hands the flag to the event pump, and close clears it and
 * takes the form out. Since close may delete the form, code that continues after it must not touch
 * members unchecked.
 */
#include "forms/Form.h"

#include "forms/FilePicker.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/InputTextForm.h"
#include "forms/OpenDialogList.h"
#include "platform/ResourceSet.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

Form::Form(int32_t resourceId, const ItemDef *const *defs, Form *parent, bool child, bool minimized) {
  intl_ = new Formintl(this, resourceId, theOpenDialogList.instance().FindDialog(resourceId), defs,
                       parent ? parent->intl_ : nullptr, child, minimized);
}

// The resource id is 0 because the template does not come from the program's resources; child is
// fixed to true, so the parent's window owns this one.
Form::Form(const DialogResource &dialog, const ItemDef *const *defs, Form *parent) {
  intl_ = new Formintl(this, 0, &dialog, defs, parent ? parent->intl_ : nullptr, true, false);
}

// intl_ may be null for a form built with the protected default constructor and never attached;
// deleting null does nothing. An attached object is owned and deleted like a created one.
Form::~Form() { delete intl_; }

// close may have deleted the form by the time it returns, so nothing after it may use a member.
bool Form::Action(int32_t id) {
  if (id == 2)
    close();
  return true;
}

bool Form::newvalue(int32_t, FormValue *, int32_t) { return true; }
bool Form::newselect(int32_t, int32_t, int32_t) { return true; }

AppSetItem *Form::target(int32_t id) const { return intl_ ? intl_->find(id) : nullptr; }

// Forms the whole rest of a function body: it uses the parameter named id, and both paths return,
// so no statement can follow it. True means that a target was found, not that the target did what
// was asked.
#define QUILLON_FORWARD(call)                                                                      \
  if (AppSetItem *t = target(id)) {                                                                \
    t->call;                                                                                       \
    return true;                                                                                   \
  }                                                                                                \
  return false;

bool Form::setheaders(int32_t id, const ScrlSectHeader *const *headers, int32_t extra) {
  QUILLON_FORWARD(setheaders(headers, extra))
}
bool Form::setcolors(int32_t id, const int32_t *triple, int32_t sx) { QUILLON_FORWARD(setcolors(triple, sx)) }
// The blank value must be caught before forwarding, or it would reach the control as an ordinary
// number.
bool Form::setint64(int32_t id, int64_t value, int32_t sx) {
  if (value == FormBlankInt64)
    return settext(id, "", sx);
  QUILLON_FORWARD(setint64(value, sx))
}
bool Form::setnum(int32_t id, int32_t value, int32_t sx) {
  if (value == FormBlankInt)
    return settext(id, "", sx);
  QUILLON_FORWARD(setnum(value, sx))
}
// Blank is a range here and not one value, so a function tests it instead of a comparison for
// equality.
bool Form::setdouble(int32_t id, double value, int32_t sx) {
  if (IsFormBlankDouble(value))
    return settext(id, "", sx);
  QUILLON_FORWARD(setdouble(value, sx))
}
bool Form::settext(int32_t id, const char *text, int32_t sx) { QUILLON_FORWARD(settext(text ? text : "", sx)) }
bool Form::setwtext(int32_t id, const char16_t *text, int32_t sx) {
  // The converted text lives in this local, so the pointer passed on is valid only during the
  // call.
  std::string bytes = Utf16ToText(text);
  QUILLON_FORWARD(settext(bytes.c_str(), sx))
}
bool Form::setscheme(int32_t id, int32_t scheme, int32_t sx) { QUILLON_FORWARD(setscheme(scheme, sx)) }
bool Form::setfont(int32_t id, const char *face, int32_t size, int32_t style, int32_t sx) {
  QUILLON_FORWARD(setfont(face, size, style, sx))
}
bool Form::enable(int32_t id, bool flag, int32_t sx) { QUILLON_FORWARD(enable(flag, sx)) }
bool Form::show(int32_t id, bool flag, int32_t sx) { QUILLON_FORWARD(show(flag, sx)) }
bool Form::move(int32_t id, int32_t x, int32_t y) { QUILLON_FORWARD(move(x, y)) }
bool Form::resize(int32_t id, int32_t width, int32_t height) { QUILLON_FORWARD(resize(width, height)) }
bool Form::clear(int32_t id, int32_t sx) { QUILLON_FORWARD(clear(sx)) }
bool Form::select(int32_t id, int32_t sx) { QUILLON_FORWARD(select(sx)) }
#undef QUILLON_FORWARD

ScrollInfo *Form::getscroll(int32_t id) {
  AppSetItem *t = target(id);
  return t ? t->getscroll() : nullptr;
}
// A result of 0 can mean a missing control as well as a width of zero.
int32_t Form::width(int32_t id) {
  AppSetItem *t = target(id);
  return t ? t->width() : 0;
}
int32_t Form::height(int32_t id) {
  AppSetItem *t = target(id);
  return t ? t->height() : 0;
}
int32_t Form::left(int32_t id, int32_t sx) {
  AppSetItem *t = target(id);
  return t ? t->left(sx) : 0;
}
int32_t Form::top(int32_t id, int32_t sx) {
  AppSetItem *t = target(id);
  return t ? t->top(sx) : 0;
}
FormControl *Form::getcontrol(int32_t id, FormControlParent *parent) {
  AppSetItem *t = target(id);
  return t ? t->getcontrol(parent) : nullptr;
}

void Form::showform() {
  if (!intl_ || !intl_->window())
    return;
  // A closed form shown again is open again: it takes the dialog keys and
  // counts for the message loop until it is closed once more.
  intl_->running = 1;
  theOpenDialogList.add(intl_);
  intl_->window()->show();
}

// Only the window disappears: the form keeps its running flag and its place in the list, so isopen
// still answers true.
void Form::hideform() {
  if (intl_ && intl_->window())
    intl_->window()->hide();
}

void Form::moveform(int32_t x, int32_t y) {
  if (intl_ && intl_->window())
    intl_->window()->move(x, y);
}

void Form::maximize() {
  if (intl_ && intl_->window())
    intl_->window()->showMaximized();
}

void Form::minimize() {
  if (intl_ && intl_->window())
    intl_->window()->showMinimized();
}

void Form::bringtofront() {
  QWidget *w = intl_ ? intl_->window() : nullptr;
  if (!w)
    return;
  // Restored only when minimized, because showNormal would also undo a maximized window.
  if (w->isMinimized())
    w->showNormal();
  w->raise();
  w->activateWindow();
}

namespace {
/// A window that still stands: not destroyed, and not a dialog window whose
/// form is gone.
bool StillStands(const QPointer<QWidget> &w) {
  // QPointer becomes null by itself when the widget is destroyed.
  if (!w)
    return false;
  if (auto *fw = dynamic_cast<FormWindow *>(w.data()))
    return fw->intl != nullptr;
  return true;
}
} // namespace

void Form::domodal() {
  Formintl *intl = intl_;
  if (!intl || !intl->window())
    return;
  // Held as a QPointer because the owner can be destroyed while the modal loop runs.
  QPointer<QWidget> owner = intl->owner;
  bool disabled = false;
  if (StillStands(owner)) {
    if (owner->isMinimized())
      owner->showNormal();
    owner->activateWindow();
    // An owner disabled already (by another modal dialog) is left to that one.
    disabled = owner->isEnabled();
    owner->setEnabled(false);
  }
  QWidget *w = intl->window();
  if (!w->isVisible())
    w->show(); // a modal dialog nobody can see could never be closed
  w->raise();
  w->activateWindow();
  // Must be set before the pump gets the flag: a form closed earlier still has it at 0.
  intl->running = 1;
  // The form may be in the list already, for instance when showform was called first.
  theOpenDialogList.add(intl);
  theOpenDialogList.startmodal(intl);
  theOpenDialogList.pump(&intl->running, intl);
  // The form may be gone now (delete-on-close).
  if (disabled && StillStands(owner)) {
    // Enabled before it is activated, since a disabled window takes no input.
    owner->setEnabled(true);
    owner->activateWindow();
  }
}

void Form::close() {
  // A close called again from inside this one (by closing, or by a child
  // closing its parent) is the same close; any later one closes again.
  if (!intl_ || inClose_)
    return;
  inClose_ = true;
  Formintl *intl = intl_;
  // Closing the children or calling closing can run code that deletes this form. The weak pointer
  // tells so without touching the form, and after it has expired no member may be used, not even
  // to reset inClose_.
  std::weak_ptr<bool> alive = intl->alive();
  theOpenDialogList.closechildren(intl);
  if (alive.expired())
    return;
  closing();
  if (alive.expired())
    return;
  theOpenDialogList.remove(intl);
  // Cleared before checkloops, so that the loops are checked against the new state.
  intl->running = 0;
  theOpenDialogList.checkloops();
  // Reset so that a form shown again can be closed again.
  inClose_ = false;
  // Deletion comes last, and only forms made with new may set the flag.
  if (deleteonclose)
    delete this;
}

bool Form::post(intptr_t first, intptr_t second) { return poster().post(first, second); }

FormPoster Form::poster() const { return intl_ ? intl_->poster() : FormPoster(); }

void Form::refresh() {
  if (intl_)
    intl_->refresh();
}

void Form::waitcursor() {
  // The hourglass lasts until the loop takes the next event, that is, until
  // the work that blocks it is done.
  if (!intl_ || !intl_->window())
    return;
  // Qt stacks override cursors, so each one set needs its own restore. The timer hangs on the
  // application and not on the form, so the restore still comes when the form is deleted first.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QApplication::restoreOverrideCursor(); });
}

bool Form::isopen() const { return intl_ && intl_->running; }

int32_t Form::message(const char *text, const char *caption) {
  WarningBox(intl_ ? intl_->window() : nullptr, text, caption);
  return 1;
}

bool Form::openfile(std::string &path, const char *filter, const char *folder, bool multiple) {
  return PickFile(intl_ ? intl_->window() : nullptr, multiple ? FilePickKind::kOpenMultiple : FilePickKind::kOpen,
                  path, filter, folder);
}

bool Form::savefile(std::string &path, const char *filter, const char *folder, const char *defaultExt) {
  return PickFile(intl_ ? intl_->window() : nullptr, FilePickKind::kSave, path, filter, folder, defaultExt);
}

bool Form::pickfolder(std::string &path, const char *folder) {
  return PickFolder(intl_ ? intl_->window() : nullptr, path, folder);
}

bool Form::inputtext(const char *prompt, std::string &text) {
  // Lives on the stack and is read after its loop has ended, so it must not delete itself on
  // close.
  InputTextForm input(this, prompt, text);
  input.domodal();
  return input.answer;
}
