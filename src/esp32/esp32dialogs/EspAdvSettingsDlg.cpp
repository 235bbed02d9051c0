// The boot settings dialog of an ESP32 controller.
#include "base/FilePath.h"
#include "base/TextHelpers.h"
#include "cloud/NcConfigRecords.h"
#include "cloud/ServerHosts.h"
#include "esp32dialogs/EspBootSettings.h"
#include "esp32dialogs/EspDialogText.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The address of a master. The dialog sets it when the port becomes a master and refuses it for a
// slave.
constexpr int32_t kMasterAddress = 247;
constexpr int32_t kDefaultBaud = 19200;
// Pairs of a label and a pattern, each ended by a zero byte. The literal's own closing zero adds
// the second one that ends the list.
constexpr char kSplashFilter[] = "SPL Files (*.SPL)\0*.SPL\0";
constexpr char kDefaultRegion[] = "America";
constexpr char kDefaultZone[] = "New_York";
// A POSIX time zone rule: five hours behind UTC, with summer time from the second Sunday of March
// to the first Sunday of November.
constexpr char kDefaultRule[] = "EST5EDT,M3.2.0,M11.1.0";

// The edits whose every change counts at once.
const EditItemDef kAdvAddressDef(kAdvAddressEdit, EditItemDef::kReportEveryChange);
const EditItemDef kAdvPellowDef(kAdvPellowEdit, EditItemDef::kReportEveryChange);
const EditItemDef kAdvNtpDef(kAdvNtpEdit, EditItemDef::kReportEveryChange);
const EditItemDef kAdvCloudConnectDef(kAdvCloudConnectEdit, EditItemDef::kReportEveryChange);
const EditItemDef kAdvCloudHistDef(kAdvCloudHistEdit, EditItemDef::kReportEveryChange);
const EditItemDef kAdvPasswordDef(kAdvPasswordEdit, EditItemDef::kReportEveryChange);
// The null pointer ends the list.
const ItemDef *const kAdvSettingsDefs[] = {&kAdvAddressDef,   &kAdvPellowDef,   &kAdvNtpDef, &kAdvCloudConnectDef,
                                           &kAdvCloudHistDef, &kAdvPasswordDef, nullptr};

// A host section with its check box, its edit and the default it takes
// when switched on while blank.
struct HostControls {
  int32_t check;
  int32_t edit;
  // A member pointer, so one piece of code can serve each host section of any record, as in
  // s.*c.section.
  EspHostSection EspBootSettings::*section;
  // A function, not a text, so the host is looked up when the box is switched on.
  const char *(*fallback)();
};

// Wraps the constant to fit the fallback column.
const char *NtpDefault() { return kNtpPoolHost; }

// The constructor, newvalue and newselect all work from this table, so a further host section
// needs a row here and no new branch there.
constexpr HostControls kHostControls[] = {
    {kAdvPellowCheck, kAdvPellowEdit, &EspBootSettings::pellow, GetPellowServerHost},
    {kAdvNtpCheck, kAdvNtpEdit, &EspBootSettings::ntp, NtpDefault},
    {kAdvCloudConnectCheck, kAdvCloudConnectEdit, &EspBootSettings::cloudConnect, GetEspUdpCloudHost},
    {kAdvCloudHistCheck, kAdvCloudHistEdit, &EspBootSettings::cloudHist, GetCloudHistHost},
};

// Edits a private copy of the caller's record. Each handler writes its section, sets that
// section's changed mark and enables the Apply button; the caller's record is replaced by
// RunEspAdvSettingsDlg after a confirmed close.
class EspAdvSettingsDlg final : public Form {
public:
  EspAdvSettingsDlg(Form *parent, AdvSettingsParent *owner, int32_t address, const EspBootSettings &settings,
                    int32_t modelType)
      : Form(kEspAdvSettingsDialogId, kAdvSettingsDefs, parent, true), owner_(owner), ownerAddress_(address),
        settings_(std::make_unique<EspBootSettings>(settings)) {
    EspBootSettings &s = *settings_;
    // Stays off until a handler has changed something.
    enable(kAdvApplyButton, false);
    // A controller without RS-485 settings starts from the master's.
    if (s.baud == 0)
      SetComDefaults();

    setnum(kAdvAddressEdit, s.address);
    // Has to come after SetComDefaults, which may just have set master. The field is locked only
    // if the address is 247 as well: a record without baud but with address 12 becomes a master
    // and can still be edited.
    enable(kAdvAddressEdit, !(s.master == 1 && s.address == kMasterAddress));

    ShowComSummary();
    ShowEthernetSummary();
    ShowWifiSummary();
    ShowClockSummary();
    for (const HostControls &c : kHostControls)
      settext(c.edit, (s.*c.section).host);
    settext(kAdvPasswordEdit, s.password);
    setnum(kAdvComCheck, s.comEnabled);
    setnum(kAdvEthernetCheck, s.ethernetEnabled);
    setnum(kAdvWifiCheck, s.wifiEnabled);

    if (s.bluetoothAvailable) {
      enable(kAdvBluetoothOnlyCheck, true);
      setnum(kAdvBluetoothOnlyCheck, s.bluetoothOnly);
      // A Bluetooth-only controller has no use for the Wi-Fi box, so it opens disabled.
      enable(kAdvWifiCheck, s.bluetoothOnly == 0);
    } else {
      enable(kAdvBluetoothOnlyCheck, false);
      // Clears the box alone; the byte in the record stays as it was read.
      setnum(kAdvBluetoothOnlyCheck, 0);
    }

    setnum(kAdvClockCheck, s.clockEnabled);
    for (const HostControls &c : kHostControls) {
      setnum(c.check, (s.*c.section).enabled);
      enable(c.edit, (s.*c.section).enabled != 0);
    }
    setnum(kAdvPasswordCheck, s.passwordEnabled);
    enable(kAdvPasswordEdit, s.passwordEnabled != 0);
    setnum(kAdvSplashCheck, s.splashEnabled);
    settext(kAdvSplashName, s.splashName);
    // Display only; the name changes through the file dialog.
    enable(kAdvSplashName, false);

    if (modelType == kEspModelWithoutEthernet)
      for (int32_t id : {kAdvEthernetCheck, kAdvEthernetLabel, kAdvEthernetSummary, kAdvEthernetButton})
        show(id, false);
  }

  // True only after the Apply button has passed its check. Cancel leaves result_ at 0.
  bool Confirmed() const { return result_ == 1; }
  const EspBootSettings &Settings() const { return *settings_; }
  /// The page that opened the dialog, with the address it passed.
  AdvSettingsParent *Owner() const { return owner_; }
  int32_t OwnerAddress() const { return ownerAddress_; }

  // Cases that changed the record break out to the end, which enables the Apply button. A
  // cancelled sub-dialog, a refused Apply and an unknown id return earlier and leave the button as
  // it was.
  bool Action(int32_t id) override {
    EspBootSettings &s = *settings_;
    switch (id) {
    case kAdvComButton:
      if (!RunEspComSettingsDlg(this, s.baud, s.comAddress, s.parity, s.master))
        return true;
      s.comChanged = 1;
      // A master's address is fixed, so it is set, marked as changed and locked together.
      if (s.master == 1) {
        s.address = kMasterAddress;
        s.addressChanged = 1;
        setnum(kAdvAddressEdit, kMasterAddress);
        enable(kAdvAddressEdit, false);
      } else {
        // Only unlocks the field. The address is still 247 after a switch from master to slave,
        // which the Apply check catches.
        enable(kAdvAddressEdit, true);
      }
      ShowComSummary();
      break;
    case kAdvEthernetButton:
      if (!RunEthernetIpConfigDlg(this, s.ethernet.ip))
        return true;
      s.ethernetChanged = 1;
      ShowEthernetSummary();
      break;
    case kAdvWifiButton:
      if (!RunWifiIpConfigDlg(this, s.wifi))
        return true;
      s.wifiChanged = 1;
      ShowWifiSummary();
      break;
    case kAdvClockButton:
      // One size is passed for the three texts, so region, zoneName and posixRule all have to be
      // that long.
      if (!RunClockSettingsDlg(this, s.region, s.zoneName, s.posixRule, EspBootSettings::kTextSize))
        return true;
      s.clockChanged = 1;
      ShowClockSummary();
      break;
    case kAdvSplashButton:
      if (!PickSplashFile())
        return true;
      break;
    case kAdvApplyButton:
      // Checked here and not while typing, because the address passes through unfinished values. A
      // refusal keeps the dialog open with its changes.
      if (s.master == 0 && s.address == kMasterAddress) {
        ErrorDialog("Invalid Device Address", "Device Address 247 is reserved for master devices.", this,
                    kAdvAddressEdit);
        return true;
      }
      // Set before closing, since the caller asks Confirmed() once domodal() returns.
      result_ = 1;
      close();
      return true;
    case 2:
      close();
      return true;
    default:
      return true;
    }
    enable(kAdvApplyButton, true);
    return true;
  }

  // Stores each change of a text at once, so the working copy is up to date when Apply is pressed.
  // The size passed to each copy limits a text to its field.
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    EspBootSettings &s = *settings_;
    if (id == kAdvAddressEdit) {
      s.address = TextToInt(value->text());
      s.addressChanged = 1;
    } else if (id == kAdvPasswordEdit) {
      SafeStrCopy(s.password, value->text(), sizeof s.password);
      s.passwordChanged = 1;
    } else if (const HostControls *c = HostOfEdit(id)) {
      EspHostSection &section = s.*c->section;
      SafeStrCopy(section.host, value->text(), sizeof section.host);
      section.changed = 1;
    } else {
      // Other controls change nothing here, so they must not enable the Apply button.
      return true;
    }
    enable(kAdvApplyButton, true);
    return true;
  }

  bool newselect(int32_t id, int32_t, int32_t select) override {
    EspBootSettings &s = *settings_;
    // Any selection other than 0 counts as on and is stored as 1.
    const uint8_t state = select != 0 ? 1 : 0;
    if (const HostControls *c = HostOfCheck(id)) {
      EspHostSection &section = s.*c->section;
      section.enabled = state;
      section.changed = 1;
      enable(c->edit, state != 0);
      // The default is filled in only when the box goes on over a blank host. A host already set
      // is kept, and switching off leaves it in the record for the next time.
      if (state && IsBlankText(section.host)) {
        SafeStrCopy(section.host, c->fallback(), sizeof section.host);
        settext(c->edit, section.host);
      }
    } else {
      switch (id) {
      case kAdvPasswordCheck:
        s.passwordEnabled = state;
        s.passwordChanged = 1;
        enable(kAdvPasswordEdit, state != 0);
        break;
      case kAdvEthernetCheck:
        s.ethernetEnabled = state;
        // The switch is held twice, in the section and in its IP settings, and both have to change
        // together. Wi-Fi has a third copy in wifiOn.
        s.ethernet.ip.enabled = state;
        s.ethernetChanged = 1;
        break;
      case kAdvWifiCheck:
        s.wifiEnabled = state;
        s.wifi.ip.enabled = state;
        s.wifi.wifiOn = state;
        s.wifiChanged = 1;
        break;
      case kAdvBluetoothOnlyCheck:
        s.bluetoothOnly = state;
        s.bluetoothChanged = 1;
        // Locks the Wi-Fi box but leaves wifiEnabled as it is.
        enable(kAdvWifiCheck, state == 0);
        break;
      case kAdvClockCheck:
        s.clockEnabled = state;
        s.clockChanged = 1;
        // The rule decides, not the region or zone. All three are replaced together, so a rule
        // never ends up beside the name of another zone.
        if (state && IsBlankText(s.posixRule)) {
          SafeStrCopy(s.region, kDefaultRegion, sizeof s.region);
          SafeStrCopy(s.zoneName, kDefaultZone, sizeof s.zoneName);
          SafeStrCopy(s.posixRule, kDefaultRule, sizeof s.posixRule);
        }
        ShowClockSummary();
        break;
      case kAdvSplashCheck:
        s.splashEnabled = state;
        s.splashChanged = 1;
        break;
      case kAdvComCheck:
        s.comEnabled = state;
        s.comChanged = 1;
        if (state && s.baud == 0)
          SetComDefaults();
        ShowComSummary();
        break;
      default:
        // An id without a case leaves the record and the Apply button alone.
        return true;
      }
    }
    enable(kAdvApplyButton, true);
    return true;
  }

  // The masked edit shows the stored password again whenever it is entered.
  void newfocus(int32_t id, int32_t gained) override {
    // Changes the shown text and sets no mark, so entering the field does not count as an edit.
    if (id == kAdvPasswordEdit && gained)
      settext(kAdvPasswordEdit, settings_->password);
  }

private:
  // Null means the id belongs to no host section; the handlers use that to pick their branch. The
  // result points into the constant table and stays valid.
  static const HostControls *HostOfEdit(int32_t id) {
    for (const HostControls &c : kHostControls)
      if (c.edit == id)
        return &c;
    return nullptr;
  }
  static const HostControls *HostOfCheck(int32_t id) {
    for (const HostControls &c : kHostControls)
      if (c.check == id)
        return &c;
    return nullptr;
  }

  // Sets no changed mark and leaves the device address alone. The constructor relies on this:
  // defaults filled in on opening are not reported as an edit, while the check box handler sets
  // the mark itself.
  void SetComDefaults() {
    EspBootSettings &s = *settings_;
    s.baud = kDefaultBaud;
    s.parity = 'N';
    s.comAddress = kMasterAddress;
    s.master = 1;
  }

  void ShowComSummary() { settext(kAdvComSummary, EspComSummary(*settings_).c_str()); }
  void ShowEthernetSummary() { settext(kAdvEthernetSummary, EthernetSummary(settings_->ethernet.ip).c_str()); }
  void ShowWifiSummary() { settext(kAdvWifiSummary, WifiSummary(settings_->wifi).c_str()); }
  void ShowClockSummary() {
    const EspBootSettings &s = *settings_;
    settext(kAdvClockSummary, ClockSummary(s.region, s.zoneName, s.posixRule).c_str());
  }

  // The file-open dialog for the splash screen; the enabled byte stays.
  bool PickSplashFile() {
    std::string chosen;
    // Cancelling the file dialog leaves the name, the path and the mark untouched.
    if (!openfile(chosen, kSplashFilter, nullptr))
      return false;
    EspBootSettings &s = *settings_;
    const FilePath path(chosen.c_str());
    // The bare name is for display and the full path is stored beside it: "Logo.SPL" gives the
    // name "Logo".
    SafeStrCopy(s.splashName, path.Part(kPathName), sizeof s.splashName);
    SafeStrCopy(s.splashPath, chosen.c_str(), sizeof s.splashPath);
    settext(kAdvSplashName, s.splashName);
    s.splashChanged = 1;
    return true;
  }

  AdvSettingsParent *owner_;
  int32_t ownerAddress_;
  std::unique_ptr<EspBootSettings> settings_;
  uint8_t result_ = 0;
};

} // namespace

// Blocks until the dialog is closed. On true, settings holds the whole edited record with its
// changed marks; on false it is untouched.
bool RunEspAdvSettingsDlg(Form *parent, AdvSettingsParent *owner, int32_t address, EspBootSettings &settings,
                          int32_t modelType) {
  auto dialog = std::make_unique<EspAdvSettingsDlg>(parent, owner, address, settings, modelType);
  dialog->domodal();
  if (!dialog->Confirmed())
    return false;
  settings = dialog->Settings();
  return true;
}
