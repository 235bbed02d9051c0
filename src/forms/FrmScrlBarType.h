// FrmScrlBarType: the wrapper of scroll bar controls. The user's moves report
// the position they lead to with newvalue(id, position, scroll code); the
// bar itself stays where it is until the form moves it with setnum.
#pragma once

#include "forms/FrmItemType.h"

class FrmScrlBarType : public FrmItemType {
public:
  /// setnum's sx for the range (0 to value) and for the page (95 % of value).
  static constexpr int32_t kRange = -12;
  static constexpr int32_t kPage = -13;

  FrmScrlBarType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// The mouse wheel moves a line at a time.
  bool wndproc(QEvent *event) override;
  /// A scroll code (FrmScrollCode) and the thumb's position.
  void notify(int32_t code, int32_t argument) override;
  /// sx -1 the position, kRange the range, kPage the page; others nothing.
  void setnum(int32_t value, int32_t sx) override;

  int32_t maximum = 100, page = 10;

private:
  void apply();
};
