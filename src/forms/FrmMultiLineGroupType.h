// FrmMultiLineGroupType: the wrapper of a group box with a MultiLineGroupDef.
// It binds the edit controls lying inside the box (up to 10) to the group and
// records the scroll bar inside it; MultiLineControl is what a bound edit
// implements, MultiLineGroup what the group answers it.
#pragma once

#include "forms/FrmItemType.h"

class MultiLineGroup {
public:
  virtual ~MultiLineGroup() = default;
  /// A bound edit's text changed length.
  virtual void newlength(int32_t controlId, int32_t length) = 0;
};

class MultiLineControl {
public:
  virtual ~MultiLineControl() = default;
  virtual void setgroup(MultiLineGroup *group) = 0;
};

class FrmMultiLineGroupType : public FrmItemType, public MultiLineGroup {
public:
  static constexpr size_t kMaxEdits = 10;

  using FrmItemType::FrmItemType;

  /// Offered every control of the dialog once all are wrapped: an edit or a
  /// scroll bar inside the box is taken. Answers true to go on.
  bool adopt(QWidget *child) override;
  void newlength(int32_t /*controlId*/, int32_t /*length*/) override {}

  std::vector<FrmItemType *> edits;
  QPointer<QWidget> scrollbar;
};
