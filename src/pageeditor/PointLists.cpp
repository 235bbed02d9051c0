#include "pageeditor/PointLists.h"

#include "forms/AppSetItem.h"
#include "forms/Form.h"

namespace {
/// The list view's flag that sets a row's image.
constexpr int32_t kRowImage = 0x1000000;
} // namespace

void AddPointRow(Form &form, int32_t id, const char *text, int32_t icon) {
  form.settext(id, text, kIndexAppend);
  form.setnum(id, kRowImage | icon, kIndexLast);
}
