/*
 * Collects, for a group box, the edits whose geometry lies wholly inside it, binds each back to
 * the group, and remembers a scroll bar found there.
 */
#include "forms/FrmMultiLineGroupType.h"

#include "forms/Formintl.h"

#include <QScrollBar>

bool FrmMultiLineGroupType::adopt(QWidget *child) {
  if (!child || child == window || !owner || !rect.contains(child->geometry()))
    return true;
  FrmItemType *item = owner->wrapperof(child);
  if (auto *edit = dynamic_cast<MultiLineControl *>(item)) {
    if (edits.size() < kMaxEdits) {
      edit->setgroup(this);
      edits.push_back(item);
    }
  } else if (dynamic_cast<QScrollBar *>(child)) {
    scrollbar = child;
  }
  return true;
}
