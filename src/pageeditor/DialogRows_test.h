// Reading the page editor dialogs' lists back: the rows of list boxes and
// of list views with their icons, and which rows are selected.
#pragma once

#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/FrmListType.h"
#include "forms/testkit/FormHarness.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace pageeditortest {

/// A list box's rows.
inline std::vector<std::string> BoxRows(FormHarness &harness, Form &f, int32_t id) {
  std::vector<std::string> rows;
  if (auto *list = dynamic_cast<QListWidget *>(harness.widget(f, id)))
    for (int i = 0; i < list->count(); ++i)
      rows.push_back(list->item(i)->text().toStdString());
  return rows;
}

/// The selected row of a list box, -1 for none.
inline int BoxSelected(FormHarness &harness, Form &f, int32_t id) {
  auto *list = dynamic_cast<QListWidget *>(harness.widget(f, id));
  if (!list || list->selectedItems().isEmpty())
    return -1;
  return list->row(list->selectedItems().front());
}

/// A list view's rows as "text icon" (icon 0 analog, 1 digital).
inline std::vector<std::string> ViewRows(Form &f, int32_t id) {
  std::vector<std::string> rows;
  auto *l = dynamic_cast<FrmListType *>(f.intl()->item(id));
  if (!l || !l->list())
    return rows;
  for (int i = 0; i < l->rows(); ++i)
    rows.push_back(l->list()->topLevelItem(i)->text(0).toStdString() + " " +
                   std::to_string(l->rowimages(i).image));
  return rows;
}

/// The selected rows of a list view.
inline std::vector<int> ViewSelected(Form &f, int32_t id) {
  std::vector<int> rows;
  auto *l = dynamic_cast<FrmListType *>(f.intl()->item(id));
  if (!l || !l->list())
    return rows;
  for (int i = 0; i < l->rows(); ++i)
    if (l->list()->topLevelItem(i)->isSelected())
      rows.push_back(i);
  return rows;
}

/// Clicks a list view's row as a user would (with Control: adds it to the
/// selection or takes it away).
inline bool ClickRow(FormHarness &harness, Form &f, int32_t id, int row, int modifiers = 0) {
  auto *l = dynamic_cast<FrmListType *>(f.intl()->item(id));
  QTreeWidget *list = l ? l->list() : nullptr;
  if (!list || row < 0 || row >= list->topLevelItemCount() || !list->isVisible() || !list->isEnabled())
    return false;
  list->setFocus(Qt::MouseFocusReason);
  QWidget *port = list->viewport();
  const QPointF at = list->visualItemRect(list->topLevelItem(row)).center();
  const auto mods = Qt::KeyboardModifiers(modifiers);
  QPointer<QWidget> alive = port;
  QMouseEvent down(QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
  QApplication::sendEvent(port, &down);
  if (alive) {
    QMouseEvent up(QEvent::MouseButtonRelease, at, port->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(port, &up);
  }
  harness.settle();
  return true;
}

/// The rows a device's blocks give, in block order, as "name icon",
/// leaving out the names in skip.
template <typename Device>
std::vector<std::string> BlockRows(Device &device, const std::vector<std::string> &skip = {}) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < device.BlockCount(63); ++i) {
    auto block = device.GetBlock(i);
    const std::string name = block->GetName();
    bool skipped = false;
    for (const std::string &s : skip)
      skipped = skipped || s == name;
    if (!skipped)
      rows.push_back(name + (block->IsDigital() ? " 1" : " 0"));
  }
  return rows;
}

} // namespace pageeditortest
