/*
 * Lets the user pick one supported hardware model and type the addresses of the devices to add.
 * The constructor fills the list and settles the starting model; newselect and newvalue then keep
 * model and text in step with the controls. Add parses the stored text, and a refused text leaves
 * the dialog open for correction. RunAddDeviceDlg copies the results out after an accepted run.
 */
#include "shell/AddDeviceDlg.h"

#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "shellcore/OemConfig.h"

#include <algorithm>
#include <string>

namespace {

/// The models whose add-comm rows make controllers; the add-device list
/// leaves them out.
constexpr int32_t kNoDeviceRowModels[] = {26, 27};
/// The characters of the address text the dialog keeps.
constexpr size_t kAddressTextChars = 264;
constexpr const char kInvalidAddressCaption[] = "Invalid Device Address";

/// The picture of each model code 0 ... 31.
constexpr int32_t kDevicePictures[kHwCoreCodes] = {
    107, 107, 107, 107, 107, 107, 107, 107, // 0 ... 7
    108, 112, 111, 107, 107, 113, 114, 116, // 8 ... 15
    110, 117, 116, 118, 1460, 1462, 1464, 215, // 16 ... 23
    1465, 1466, 281, 1478, 1479, 1479, 1480, 1481, // 24 ... 31
};

// Action parses the text that newvalue last stored, not the control itself, so every edit has to
// be reported.
const EditItemDef kAddressEditDef(kAddDeviceAddresses, EditItemDef::kReportEveryChange);
const ItemDef *const kAddDeviceDefs[] = {&kAddressEditDef, nullptr};

class AddDeviceDlg : public Form {
public:
  explicit AddDeviceDlg(Form *parent) : Form(kAddDeviceDialogId, kAddDeviceDefs, parent, true) {
    const int32_t entries = std::clamp(NSupportedDevices, 0, kSupportedDeviceEntries);
    for (int32_t i = 0; i < entries; ++i) {
      const int32_t code = SupportedDevices[static_cast<size_t>(i)];
      // A code outside 0 ... 31 would index past HwCoreNames, so its entry gets no row.
      if (code < 0 || code >= kHwCoreCodes ||
          std::find(std::begin(kNoDeviceRowModels), std::end(kNoDeviceRowModels), code) !=
              std::end(kNoDeviceRowModels))
        continue;
      // Entry and row are added together, so list row r belongs to rowEntries_[r]. Supported codes
      // 19, 26, 5 give rowEntries_ {0, 2}: row 1 is entry 2, model 5.
      rowEntries_.push_back(i);
      const char *name = HwCoreNames[static_cast<size_t>(code)];
      settext(kAddDeviceList, name ? name : "");
    }
    // The row that shows the chosen model; without one, row 0 and its model.
    int32_t row = 0;
    for (size_t r = 0; r < rowEntries_.size(); ++r)
      if (EntryModel(static_cast<int32_t>(r)) == model) {
        row = static_cast<int32_t>(r);
        break;
      }
    // Without any row the default model 19 stays, and its picture 118 is shown.
    if (!rowEntries_.empty()) {
      model = EntryModel(row);
      select(kAddDeviceList, row);
    }
    setnum(kAddDevicePicture, DevicePictureOf(model));
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kAddDeviceAdd: {
      char message[256];
      // Each press starts from an empty list, whatever a refused attempt left in it.
      addresses.clear();
      if (!ParseDeviceAddresses(text.c_str(), addresses, message, sizeof message)) {
        ErrorDialog(kInvalidAddressCaption, message, this, kAddDeviceAddresses);
        return true;
      }
      accepted = true;
      close();
      return true;
    }
    case kAddDeviceCancel:
    case kAddDeviceEscape:
      close();
      return true;
    default:
      return true;
    }
  }

  // A report with select 0 is ignored, so model keeps the last row chosen. The bounds check is
  // needed here because EntryModel does none.
  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    if (id == kAddDeviceList && select && sx >= 0 && sx < static_cast<int32_t>(rowEntries_.size())) {
      model = EntryModel(sx);
      setnum(kAddDevicePicture, DevicePictureOf(model));
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kAddDeviceAddresses && value)
      text = std::string(value->text() ? value->text() : "").substr(0, kAddressTextChars);
    return true;
  }

  int32_t model = kAddDeviceDefaultModel;
  std::string text;
  std::vector<int32_t> addresses;
  // Set only after a successful parse, so any other way of closing counts as a cancel.
  bool accepted = false;

private:
  int32_t EntryModel(int32_t row) const { return SupportedDevices[static_cast<size_t>(rowEntries_[static_cast<size_t>(row)])]; }

  /// The SupportedDevices index each row shows.
  std::vector<int32_t> rowEntries_;
};

} // namespace

int32_t DevicePictureOf(int32_t model) {
  return model >= 0 && model < kHwCoreCodes ? kDevicePictures[model] : 0;
}

bool RunAddDeviceDlg(Form *parent, int32_t &model, std::vector<int32_t> &addresses) {
  AddDeviceDlg dialog(parent);
  dialog.domodal();
  if (!dialog.accepted)
    return false;
  model = dialog.model;
  addresses.insert(addresses.end(), dialog.addresses.begin(), dialog.addresses.end());
  return true;
}
