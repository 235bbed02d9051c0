// FrmEditType: the wrapper of edit controls. A changed text is reported to
// the form with newvalue when the edit loses the focus, when Enter routes the
// OK command to it, or at once with the report-every-change flag.
#pragma once

#include "forms/FrmItemType.h"
#include "forms/FrmMultiLineGroupType.h"

class FrmEditType : public FrmItemType, public MultiLineControl {
public:
  static constexpr int kMaxLines = 100;

  FrmEditType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  bool wndproc(QEvent *event) override;
  void notify(int32_t code, int32_t argument) override;
  bool commit() override;
  /// sx -1 replaces the text, sx -2 appends a line keeping the last 100; the
  /// edit then shows its last line.
  void settext(const char *text, int32_t sx) override;
  void setnum(int32_t value, int32_t sx) override;
  /// A negative sx empties the text.
  void clear(int32_t sx) override;

  bool changed() const { return changed_; }
  void setgroup(MultiLineGroup *group) override { group_ = group; }
  MultiLineGroup *group() const { return group_; }

private:
  void report();
  int32_t caret() const;
  void scrolltoend();

  MultiLineGroup *group_ = nullptr;
  bool changed_ = false;
  bool immediate_ = false;
  bool setting_ = false;
};
