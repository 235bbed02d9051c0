// FrmCctrlType: the wrapper of a "formcctrl" window. It makes itself the
// owner of the window's Cctrl, attaches it to the form and forwards the
// form's operations by id to it.
#pragma once

#include "forms/FrmItemType.h"

class Cctrl;

class FrmCctrlType : public FrmItemType {
public:
  FrmCctrlType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);
  ~FrmCctrlType() override;

  /// The window's Cctrl; null once the window is gone.
  Cctrl *control() const;

  void setint64(int64_t value, int32_t sx) override;
  void setnum(int32_t value, int32_t sx) override;
  void setdouble(double value, int32_t sx) override;
  void settext(const char *text, int32_t sx) override;
  void enable(bool flag, int32_t sx) override;
  void show(bool flag, int32_t sx) override;
  void clear(int32_t sx) override;
  void select(int32_t sx) override;
  int32_t left(int32_t sx) override;
  FormControl *getcontrol(FormControlParent *parent) override;
};
