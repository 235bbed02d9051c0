/*
 * Links a wrapper to the Cctrl living inside its window and passes operations through to it. The
 * control is looked up again on each call, so an operation on a window that is gone does nothing,
 * and a query answers 0 or null. The constructor sets the link and the destructor undoes it.
 */
#include "forms/FrmCctrlType.h"

#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"

FrmCctrlType::FrmCctrlType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                           uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  Cctrl *c = control();
  if (!c)
    return;
  // Set before attach, so the control already knows its wrapper while it is being attached.
  c->owner = this;
  const auto *cdef = static_cast<const CctrlItemDef *>(finddef(kCctrlItemDef));
  // Without a CctrlItemDef the control is attached with parameter 0.
  c->attach(owner->form, cdef ? cdef->parameter : 0);
}

FrmCctrlType::~FrmCctrlType() {
  // Clears the back pointer only while it still names this wrapper; an owner set later by someone
  // else stays.
  if (Cctrl *c = control(); c && c->owner == this)
    c->owner = nullptr;
}

Cctrl *FrmCctrlType::control() const {
  auto *w = dynamic_cast<CctrlWidget *>(window.data());
  return w ? w->control() : nullptr;
}

void FrmCctrlType::setint64(int64_t value, int32_t sx) {
  if (Cctrl *c = control())
    c->setint64(value, sx);
}
void FrmCctrlType::setnum(int32_t value, int32_t sx) {
  if (Cctrl *c = control())
    c->setnum(value, sx);
}
void FrmCctrlType::setdouble(double value, int32_t sx) {
  if (Cctrl *c = control())
    c->setdouble(value, sx);
}
void FrmCctrlType::settext(const char *text, int32_t sx) {
  if (Cctrl *c = control())
    c->settext(text, sx);
}
void FrmCctrlType::enable(bool flag, int32_t sx) {
  if (Cctrl *c = control())
    c->enable(flag, sx);
}
void FrmCctrlType::show(bool flag, int32_t sx) {
  if (Cctrl *c = control())
    c->show(flag, sx);
}
void FrmCctrlType::clear(int32_t sx) {
  if (Cctrl *c = control())
    c->clear(sx);
}
void FrmCctrlType::select(int32_t sx) {
  if (Cctrl *c = control())
    c->select(sx);
}
int32_t FrmCctrlType::left(int32_t sx) {
  Cctrl *c = control();
  return c ? c->left(sx) : 0;
}
FormControl *FrmCctrlType::getcontrol(FormControlParent *parent) {
  Cctrl *c = control();
  return c ? c->getcontrol(parent) : nullptr;
}
