// Reading the page editor dialogs' lists back: the rows of list boxes and
// of list views with their icons, and which rows are selected.
#pragma once

#include "forms/Form.h"
#include "forms/FormHarness.h"
#include "forms/Formintl.h"
#include "forms/FrmListType.h"

#include <QListWidget>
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

} // namespace pageeditortest
