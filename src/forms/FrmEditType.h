// FrmEditType: the wrapper of edit controls. A changed text is reported to
// the form with newvalue when the edit loses the focus, when Enter routes the
// OK command to it, or at once with the report-every-change flag.
#pragma once

#include "forms/FrmItemType.h"
#include "forms/FrmMultiLineGroupType.h"

class FrmEditType : public FrmItemType, public MultiLineControl {
public:
  static constexpr int kMaxLines = 100;
  /// setnum's sx that sets the most bytes of text the field takes (at most
  /// what a text value carries, which is also where every edit starts).
  static constexpr int32_t kTextLimit = -15;

  FrmEditType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  bool wndproc(QEvent *event) override;
  void notify(int32_t code, int32_t argument) override;
  bool commit() override;
  /// sx -1 replaces the text, sx -2 appends a line keeping the last 100; the
  /// edit then shows its last line.
  void settext(const char *text, int32_t sx) override;
  /// The decimal text of the value, with settext's sx; sx kTextLimit sets
  /// the field's limit instead.
  void setnum(int32_t value, int32_t sx) override;
  /// A negative sx empties the text.
  void clear(int32_t sx) override;

  bool changed() const { return changed_; }
  size_t limit() const { return limit_; }
  void setgroup(MultiLineGroup *group) override { group_ = group; }
  MultiLineGroup *group() const { return group_; }

private:
  void report();
  /// A text longer than the field takes: the user is told the limit and
  /// chooses. True when the start that fits is to be kept (the edit then
  /// shows it); false to store nothing and keep the text for shortening.
  bool keepwhatfits(std::string &text);
  int32_t caret() const;
  void scrolltoend();

  MultiLineGroup *group_ = nullptr;
  bool changed_ = false;
  bool immediate_ = false;
  bool setting_ = false;
  bool reporting_ = false;
  size_t limit_;
};
