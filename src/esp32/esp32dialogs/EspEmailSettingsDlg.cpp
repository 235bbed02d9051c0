// The e-mail settings dialog of an ESP32 controller.
#include "esp32dialogs/EspEmailSettingsDlg.h"

#include "base/FileTime.h"
#include "base/TextHelpers.h"
#include "defs/Cord.h"
#include "esp32rt/EspControllerRT.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"

#include <memory>

namespace {

constexpr int32_t kEmailTextSize = 256;

// Both edits report every change, so admin_ and user_ follow the typing and OK can send them
// without reading the controls.
const EditItemDef kEmailAdminDef(kEmailAdminEdit, EditItemDef::kReportEveryChange);
const EditItemDef kEmailUserDef(kEmailUserEdit, EditItemDef::kReportEveryChange);
const ItemDef *const kEmailSettingsDefs[] = {&kEmailAdminDef, &kEmailUserDef, nullptr};

class EspEmailSettingsDlg final : public Form {
public:
  EspEmailSettingsDlg(Form *parent, EspControllerRT &rt)
      : Form(kEspEmailSettingsDialogId, kEmailSettingsDefs, parent, true), rt_(rt) {
    const char *error = nullptr;
    // A failed read still opens the dialog. Both buffers are emptied first, so nothing a partial
    // read left behind is shown or sent; the box opens over parent because this form is still
    // being constructed.
    if (!rt_.GetEmailSettings(admin_, user_, kEmailTextSize, &error)) {
      admin_[0] = user_[0] = '\0';
      ErrorDialog("Error", error ? error : "", parent, 0);
    }
    settext(kEmailAdminEdit, admin_);
    settext(kEmailUserEdit, user_);
    settext(kEmailAdminToken, "%ADMIN_EMAIL");
    settext(kEmailUserToken, "%USER_EMAIL");
  }

  bool Confirmed() const { return result_ == 1; }

  bool Action(int32_t id) override {
    switch (id) {
    case kEmailSyncClockButton:
      SyncClock();
      break;
    case kEmailOkButton: {
      const char *error = nullptr;
      // A refused send leaves the dialog open with the typed addresses intact, so OK can be
      // pressed again. result_ becomes 1 only after a successful send.
      if (!rt_.SetEmailSettings(admin_, user_, &error)) {
        ErrorDialog("Error", error ? error : "", this, kEmailOkButton);
        break;
      }
      result_ = 1;
      close();
      break;
    }
    // Cancel closes with result_ still 0, which the caller sees as false.
    case 2:
      close();
      break;
    default:
      break;
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kEmailAdminEdit)
      SafeStrCopy(admin_, value->text(), sizeof admin_);
    else if (id == kEmailUserEdit)
      SafeStrCopy(user_, value->text(), sizeof user_);
    return true;
  }

private:
  // The controller's own clock (an empty Cord) takes this computer's UTC time.
  void SyncClock() {
    SYSTEMTIME now;
    FileTimeToSystemTime(UtcFileTimeNow(), now);
    // Success shows no box, and neither outcome closes the dialog or touches result_; the clock is
    // set at once, even if the user cancels afterwards.
    const StatusResult result = rt_.DevWriteRTC(Cord(), now);
    if (!result.IsOK())
      ErrorDialog("Error", result.text, this, kEmailSyncClockButton);
  }

  // Held by reference, so the run time must outlive the dialog.
  EspControllerRT &rt_;
  char admin_[kEmailTextSize] = {};
  char user_[kEmailTextSize] = {};
  uint8_t result_ = 0;
};

} // namespace

bool RunEspEmailSettingsDlg(Form *parent, EspControllerRT &rt) {
  auto dialog = std::make_unique<EspEmailSettingsDlg>(parent, rt);
  dialog->domodal();
  // The form object is still owned here after closing, which lets its result be read.
  return dialog->Confirmed();
}
