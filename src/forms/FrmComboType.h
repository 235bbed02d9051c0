// FrmComboType: the wrapper of combo boxes, editable or not. A choice from
// the list raises newselect(id, index, 1) and newvalue(id, entry, index);
// typing into an editable one raises newvalue(id, text, -1); dropping the
// list down raises Action(id). The inner edit of an editable combo box is
// part of the Qt widget, so its focus and keys reach this wrapper directly.
#pragma once

#include "forms/FrmItemType.h"

class FormComboBox;

class FrmComboType : public FrmItemType {
public:
  /// setnum's sx for the width of the dropped-down list.
  static constexpr int32_t kDroppedWidth = -14;

  FrmComboType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);
  ~FrmComboType() override;

  bool wndproc(QEvent *event) override;
  void notify(int32_t code, int32_t argument) override;
  /// With the vertical scroll bar of its list.
  uint32_t style() const override;
  /// The rectangle of the combo box with its list dropped down.
  QRect winrect() const override;
  /// The height is that of the box with its list dropped down, as the
  /// resource's is; the box itself keeps its own height.
  void resize(int32_t width, int32_t height) override;

  /// sx -1 selects the entry equal to the text (none when there is none);
  /// sx -2 or past the end appends; 0 <= sx < count inserts at sx.
  void settext(const char *text, int32_t sx) override;
  /// sx kDroppedWidth sets the list's width in pixels; otherwise select(value).
  void setnum(int32_t value, int32_t sx) override;
  /// Selects entry sx when there is one; raises nothing.
  void select(int32_t sx) override;
  /// Removes entry sx, or every entry when sx is negative or past the end.
  void clear(int32_t sx) override;

  FormComboBox *combo() const;

private:
  /// Runs a change of the form's own without reporting it.
  template <typename F> void quietly(F &&change);
  bool quiet_ = false;
};
