#include "pageeditor/PointLists.h"

#include "forms/AppSetItem.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/FrmListType.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace {
/// The list view's flag that sets a row's image.
constexpr int32_t kRowImage = 0x1000000;
} // namespace

void AddPointRow(Form &form, int32_t id, const char *text, int32_t icon) {
  form.settext(id, text, kIndexAppend);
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
