/*
 * Adds icon rows to a form's list, adjusts the Qt list widget beneath it and sorts a device's
 * block names. Rows go through the form's own calls; enabling and column width reach past them to
 * the widget, and do nothing when the id has no list there.
 */
#include "pageeditor/PointLists.h"

#include "forms/AppSetItem.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/FrmListType.h"
#include "base/NameList.h"
#include "project/DeviceDef.h"

#include <strings.h>

#include <algorithm>
#include <memory>

#include <QHeaderView>
#include <QTreeWidget>

namespace {
/// The list view's flag that sets a row's image.
constexpr int32_t kRowImage = 0x1000000;
} // namespace

void AddPointRow(Form &form, int32_t id, const char *text, int32_t icon) {
  form.settext(id, text, kIndexAppend);
  // The row must be appended first, since kIndexLast addresses the newest one. The icon shares the
  // number with the flag: icon 1 is sent as 0x1000001.
  form.setnum(id, kRowImage | icon, kIndexLast);
}

void EnableList(Form &form, int32_t id, bool flag) {
  auto *list = form.intl() ? dynamic_cast<FrmListType *>(form.intl()->item(id)) : nullptr;
  if (list && list->list())
    list->list()->setEnabled(flag);
}

void FitListColumn(Form &form, int32_t id) {
  auto *list = form.intl() ? dynamic_cast<FrmListType *>(form.intl()->item(id)) : nullptr;
  if (list && list->list())
    list->list()->header()->setStretchLastSection(true);
}

std::vector<std::string> SortedBlockNames(DeviceDef &device) {
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  device.CollectBlockNames(*names, 63, 0);
  std::vector<std::string> sorted;
  for (int32_t i = 0; i < names->Count(); ++i)
    sorted.emplace_back(names->Name(i));
  // The stable sort keeps names that differ only in case in their collected order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  return sorted;
}
