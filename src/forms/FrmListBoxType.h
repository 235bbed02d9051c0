// FrmListBoxType: the wrapper of list boxes. A single-selection list reports
// a choice with newselect(id, index, 1) and newvalue(id, entry, index); a
// multiple-selection list (extended selection) with newvalue(id, the set of
// selected rows, their number). A double click raises Action(id).
#pragma once

#include "forms/FrmItemType.h"

class FormListBox;

class FrmListBoxType : public FrmItemType {
public:
  /// setnum's sx for the width the list can scroll across.
  static constexpr int32_t kHorizontalExtent = -12;

  FrmListBoxType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  void notify(int32_t code, int32_t argument) override;
  /// sx -1, -2 or past the end appends (a sorted list sorts it); otherwise
  /// inserts at sx.
  void settext(const char *text, int32_t sx) override;
  /// sx kHorizontalExtent sets the scroll width in pixels; otherwise select(value).
  void setnum(int32_t value, int32_t sx) override;
  /// Single selection: selects row sx, or none when there is no such row.
  /// Multiple selection: adds row sx, or clears the selection when there is
  /// no such row. Then the list takes the focus; raises nothing.
  void select(int32_t sx) override;
  /// Removes row sx, or every row when there is no such row.
  void clear(int32_t sx) override;

  bool multiple() const { return multiple_; }
  FormListBox *list() const;

private:
  template <typename F> void quietly(F &&change);
  bool multiple_ = false;
  bool quiet_ = false;
};
