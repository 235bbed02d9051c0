// "Add Device": the addresses at which copies of a reference device go.
#include "nodepages/NodePages.h"

#include "base/sTokens.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "project/DeviceDef.h"
// The prompt's dialog and control ids, named in the script.
#include "resources/quillon/nodepages_ids.h"

#include <string>

namespace {

/// The prompt's hidden Cancel button (the script's other ids are named there).
constexpr int32_t kCopyEscape = 2;

constexpr size_t kAddressTextChars = 264;

class AddCopyCatDeviceDlg : public Form {
public:
  AddCopyCatDeviceDlg(Form *parent, DeviceDef &reference) : Form(kCopyDevicesDialog, nullptr, parent) {
    settext(kReferenceDevice, reference.CordText(Cord()));
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kAddressList && value) {
      text_ = value->text() ? value->text() : "";
      if (text_.size() > kAddressTextChars)
        text_.resize(kAddressTextChars);
    }
    return true;
  }
  bool Action(int32_t id) override {
    if (id == kCopyCancel || id == kCopyEscape)
      cancelled_ = true;
    if (id == kCreateCopies || id == kCopyCancel || id == kCopyEscape)
      close();
    return true;
  }

  bool cancelled() const { return cancelled_; }
  const std::string &text() const { return text_; }

private:
  std::string text_;
  bool cancelled_ = false;
};

} // namespace

bool RunAddCopyCatDeviceDlg(Form *parent, DeviceDef &reference, std::vector<int> &out) {
  AddCopyCatDeviceDlg dialog(parent, reference);
  dialog.showform();
  dialog.domodal();
  if (dialog.cancelled())
    return false;
  ParseNumberList(out, dialog.text().c_str());
  return true;
}
