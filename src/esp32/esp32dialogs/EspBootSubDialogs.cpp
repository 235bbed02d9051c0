// The sub-dialogs of the boot settings: the RS-485 port, the Ethernet or
// Wi-Fi addressing and the time zone.
#include "base/TextHelpers.h"
#include "esp32dialogs/EspBootSettings.h"
#include "esp32dialogs/EspDialogText.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "shellcore/TimeZoneTable.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// ---- RS-485 ----

struct BaudRow {
  // The text is only what the box lists; newselect and the constructor work with the value, so
  // 115200 is found and stored although its row reads "115000".
  const char *text;
  int32_t value;
};
// The last row has always read "115000"; it stands for 115200.
constexpr BaudRow kBaudRows[] = {{"2400", 2400},   {"9600", 9600},   {"19200", 19200},
                                 {"38400", 38400}, {"57600", 57600}, {"115000", 115200}};
// The character is the form in which EspBootSettings::parity holds the setting, so no conversion
// is needed on the way in or out.
struct ParityRow {
  const char *text;
  int32_t character;
};
// The order here is the order in the box, and newselect uses the row number as an index: row 1 is
// "Even" and stores 'E'.
constexpr ParityRow kParityRows[] = {{"None", 'N'}, {"Even", 'E'}, {"Odd", 'O'}};

// Works on copies of the four values. Edits reach the caller only through Result, after OK, so a
// cancelled dialog leaves the caller's variables alone.
class EspComSettingsDlg final : public Form {
public:
  EspComSettingsDlg(Form *parent, int32_t baud, int32_t address, int32_t parity, uint8_t master)
      : Form(kEspComSettingsDialogId, nullptr, parent, true), baud_(baud), address_(address), parity_(parity),
        master_(master) {
    // Master must be appended before Slave, because newselect reads row 0 as master and row 1 as
    // slave.
    settext(kComMasterBox, "Master", kIndexAppend);
    settext(kComMasterBox, "Slave", kIndexAppend);
    // Without kIndexAppend the call sets the box's own text. Any value other than 1 is shown as
    // "Slave", but master_ keeps it until a row is chosen.
    settext(kComMasterBox, master_ == 1 ? "Master" : "Slave");
    for (const BaudRow &row : kBaudRows)
      settext(kComBaudBox, row.text, kIndexAppend);
    // A baud rate without a row, such as 4800, selects nothing. baud_ still holds it, so OK
    // without a choice returns 4800 unchanged.
    for (size_t i = 0; i < std::size(kBaudRows); ++i)
      if (kBaudRows[i].value == baud_)
        select(kComBaudBox, static_cast<int32_t>(i));
    for (const ParityRow &row : kParityRows)
      settext(kComParityBox, row.text, kIndexAppend);
    // Works as for the baud rate: an unlisted parity leaves the box empty and stays in parity_.
    for (size_t i = 0; i < std::size(kParityRows); ++i)
      if (kParityRows[i].character == parity_)
        select(kComParityBox, static_cast<int32_t>(i));
  }

  bool Confirmed() const { return result_ == 1; }
  void Result(int32_t &baud, int32_t &address, int32_t &parity, uint8_t &master) const {
    baud = baud_;
    address = address_;
    parity = parity_;
    master = master_;
  }

  // Id 2 is Cancel: it closes without setting result_, so Confirmed stays false.
  bool Action(int32_t id) override {
    if (id == kComOkButton) {
      result_ = 1;
      close();
    } else if (id == 2) {
      close();
    }
    return true;
  }

  bool newselect(int32_t id, int32_t row, int32_t) override {
    // A negative row is no choice, and it has to be turned away before the cast, which would make
    // it a huge index.
    if (row < 0)
      return true;
    const size_t index = static_cast<size_t>(row);
    if (id == kComBaudBox && index < std::size(kBaudRows))
      baud_ = kBaudRows[index].value;
    else if (id == kComParityBox && index < std::size(kParityRows))
      parity_ = kParityRows[index].character;
    else if (id == kComMasterBox && index < 2)
      master_ = index == 0 ? 1 : 0;
    return true;
  }

  // Only a number typed into the Master/Slave box is an address; a row
  // chosen from its list is not.
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    // Role and address share this box: the role arrives through newselect, the address here.
    // Typing 42 sets address_ to 42 and does not touch master_.
    if (id == kComMasterBox && sx == -1)
      address_ = TextToInt(value->text());
    return true;
  }

private:
  int32_t baud_;
  int32_t address_;
  int32_t parity_;
  uint8_t master_;
  uint8_t result_ = 0;
};

// ---- Ethernet or Wi-Fi addressing ----

const EditItemDef kIpSsidDef(kIpSsidEdit, EditItemDef::kReportEveryChange);
const EditItemDef kIpPasswordDef(kIpPasswordEdit, EditItemDef::kReportEveryChange);
// Only the two Wi-Fi texts report every change. The address edits are left out because newvalue
// answers an incomplete address such as "10.1.2" with an error box.
const ItemDef *const kIpConfigDefs[] = {&kIpSsidDef, &kIpPasswordDef, nullptr};

// One form serves both kinds of addressing; wifi_ decides whether the SSID and password controls
// are shown and filled. All edits go to config_, ssid_ and password_, which the Run functions read
// back after OK.
class IPConfigDlg final : public Form {
public:
  IPConfigDlg(Form *parent, const IpConfig &config, bool wifi, const char *ssid, const char *password)
      : Form(kIpConfigDialogId, kIpConfigDefs, parent, true), config_(config), wifi_(wifi) {
    // The copies are cut to the size of the record's own fields, so they fit when they are copied
    // back.
    SafeStrCopy(ssid_, ssid, sizeof ssid_);
    SafeStrCopy(password_, password, sizeof password_);
    for (int32_t id : {static_cast<int32_t>(kIpWifiGroup), static_cast<int32_t>(kIpSsidLabel),
                       static_cast<int32_t>(kIpSsidEdit), static_cast<int32_t>(kIpPasswordLabel),
                       static_cast<int32_t>(kIpPasswordEdit)})
      show(id, wifi_);
    if (wifi_) {
      settext(kIpSsidEdit, ssid_);
      settext(kIpPasswordEdit, password_);
    }
    // Comes last because it fills the address edits from config_ and enables them according to the
    // DHCP flag.
    Refresh();
  }

  bool Confirmed() const { return result_ == 1; }
  const IpConfig &Config() const { return config_; }
  const char *Ssid() const { return ssid_; }
  const char *Password() const { return password_; }

  bool Action(int32_t id) override {
    if (id == kIpOkButton) {
      result_ = 1;
      close();
    } else if (id == 2) {
      close();
    }
    return true;
  }

  // Ticking DHCP changes only the flag. The addresses stay in config_, so clearing the tick again
  // brings them back through Refresh.
  bool newselect(int32_t id, int32_t, int32_t select) override {
    if (id == kIpDhcpCheck) {
      config_.dhcp = select != 0 ? 1 : 0;
      Refresh();
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kIpSsidEdit) {
      SafeStrCopy(ssid_, value->text(), sizeof ssid_);
    } else if (id == kIpPasswordEdit) {
      SafeStrCopy(password_, value->text(), sizeof password_);
    } else if (IPv4Value *stored = AddressOf(id)) {
      IPv4Value typed;
      typed.Parse(value->text());
      if (typed.valid)
        *stored = typed;
      else
        ErrorDialog("Invalid ip", "Invalid ip", this, id);
      // Either way the edit shows what is stored.
      char text[32];
      settext(id, stored->Format(text, sizeof text));
    }
    return true;
  }

private:
  // Returns a pointer into config_, or null for any other control. newvalue relies on the null to
  // pass over foreign ids; Refresh passes just the four address ids and so dereferences it
  // unchecked.
  IPv4Value *AddressOf(int32_t id) {
    switch (id) {
    case kIpAddressEdit: return &config_.address;
    case kIpNetmaskEdit: return &config_.netmask;
    case kIpGatewayEdit: return &config_.gateway;
    case kIpDnsEdit: return &config_.dns;
    default: return nullptr;
    }
  }

  void Refresh() {
    setnum(kIpDhcpCheck, config_.dhcp);
    for (int32_t id : {kIpAddressEdit, kIpNetmaskEdit, kIpGatewayEdit, kIpDnsEdit}) {
      // With DHCP on, each address edit shows this placeholder and is disabled, while config_
      // keeps the real address.
      char text[32] = "0.0.0.0";
      if (!config_.dhcp)
        AddressOf(id)->Format(text, sizeof text);
      settext(id, text);
      enable(id, !config_.dhcp);
    }
    if (!wifi_) {
      enable(kIpSsidEdit, false);
      enable(kIpPasswordEdit, false);
    }
  }

  IpConfig config_;
  bool wifi_;
  char ssid_[WifiConfig::kTextSize] = {};
  char password_[WifiConfig::kTextSize] = {};
  uint8_t result_ = 0;
};

// Takes the addressing fields back; the enabled byte stays the caller's.
void TakeAddressing(IpConfig &to, const IpConfig &from) {
  // The fields are copied one by one, so a field added to IpConfig comes back to the caller only
  // if it is added here too.
  to.dhcp = from.dhcp;
  to.address = from.address;
  to.gateway = from.gateway;
  to.netmask = from.netmask;
  to.dns = from.dns;
}

// ---- Time zone ----

// At most the clock record's characters of a text.
std::string ClockText(const char *text) { return std::string(text ? text : "").substr(0, kClockTextMax); }

// Region, zone and rule are chosen in that order: a region fills the zone list, and a zone brings
// its rule from the time-zone table. OK is enabled only by choosing a zone, so a confirmed dialog
// returns three texts that belong together.
class ClockSettingsDlg final : public Form {
public:
  ClockSettingsDlg(Form *parent, const char *region, const char *zoneName, const char *rule)
      : Form(kClockSettingsDialogId, nullptr, parent, true), region_(ClockText(region)),
        zoneName_(ClockText(zoneName)), rule_(ClockText(rule)) {
    enable(kClockOkButton, false);
    for (const auto &entry : theTimeZoneTable().Regions())
      settext(kClockRegionBox, entry.first.c_str(), kIndexAppend);
    if (!IsBlankText(region_.c_str())) {
      settext(kClockRegionBox, region_.c_str());
      ListZones();
      // A stored zone is shown only if the table lists it under the stored region. The summary
      // then uses the stored rule, not the table's.
      if (!IsBlankText(zoneName_.c_str()) && IsZoneOfRegion(zoneName_)) {
        settext(kClockZoneBox, zoneName_.c_str());
        ShowSummary();
      }
    }
  }

  bool Confirmed() const { return result_ == 1; }
  const std::string &Region() const { return region_; }
  const std::string &ZoneName() const { return zoneName_; }
  const std::string &Rule() const { return rule_; }

  bool Action(int32_t id) override {
    if (id == kClockOkButton) {
      result_ = 1;
      close();
    } else if (id == 2) {
      close();
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    // A negative sx marks typed text, as in the RS-485 dialog; only rows chosen from the lists
    // count here.
    if (sx < 0)
      return true;
    if (id == kClockRegionBox) {
      // The zone and rule stay as they were until a zone of this region is
      // chosen; until then the three would not belong together.
      region_ = ClockText(value->text());
      // ListZones looks up region_, so the new region has to be stored first.
      ListZones();
      enable(kClockOkButton, false);
    } else if (id == kClockZoneBox) {
      zoneName_ = ClockText(value->text());
      // The rule is looked up under the current region_ and is null if the table has no such pair;
      // the rule text is then empty.
      const std::string *rule = theTimeZoneTable().FindRule(region_, zoneName_);
      rule_ = rule ? ClockText(rule->c_str()) : "";
      ShowSummary();
      enable(kClockOkButton, true);
    }
    return true;
  }

private:
  void ListZones() {
    // Without this the zones of the previous region would stay in the list. A region the table
    // does not know leaves it empty.
    clear(kClockZoneBox);
    if (const TimeZoneTable::ZoneMap *zones = theTimeZoneTable().FindRegion(region_))
      for (const auto &zone : *zones)
        settext(kClockZoneBox, zone.first.c_str(), kIndexAppend);
  }

  bool IsZoneOfRegion(const std::string &zone) const {
    const TimeZoneTable::ZoneMap *zones = theTimeZoneTable().FindRegion(region_);
    return zones && zones->find(zone) != zones->end();
  }

  void ShowSummary() {
    settext(kClockSummary, ClockSummary(region_.c_str(), zoneName_.c_str(), rule_.c_str()).c_str());
  }

  std::string region_;
  // Between choosing a region and choosing a zone, this and rule_ still belong to the earlier
  // region.
  std::string zoneName_;
  std::string rule_;
  uint8_t result_ = 0;
};

} // namespace

bool RunEspComSettingsDlg(Form *parent, int32_t &baud, int32_t &address, int32_t &parity, uint8_t &master) {
  auto dialog = std::make_unique<EspComSettingsDlg>(parent, baud, address, parity, master);
  dialog->domodal();
  if (!dialog->Confirmed())
    return false;
  dialog->Result(baud, address, parity, master);
  return true;
}

bool RunEthernetIpConfigDlg(Form *parent, IpConfig &config) {
  // Ethernet has no SSID or password, so empty texts go in and neither is read back.
  auto dialog = std::make_unique<IPConfigDlg>(parent, config, false, "", "");
  dialog->domodal();
  if (!dialog->Confirmed())
    return false;
  TakeAddressing(config, dialog->Config());
  return true;
}

bool RunWifiIpConfigDlg(Form *parent, WifiConfig &config) {
  auto dialog = std::make_unique<IPConfigDlg>(parent, config.ip, true, config.ssid, config.password);
  dialog->domodal();
  if (!dialog->Confirmed())
    return false;
  // Only the addressing and the two texts are written, which leaves the record's other bytes as
  // the caller set them.
  TakeAddressing(config.ip, dialog->Config());
  SafeStrCopy(config.ssid, dialog->Ssid(), sizeof config.ssid);
  SafeStrCopy(config.password, dialog->Password(), sizeof config.password);
  return true;
}

bool RunClockSettingsDlg(Form *parent, char *region, char *zoneName, char *rule, int32_t size) {
  auto dialog = std::make_unique<ClockSettingsDlg>(parent, region, zoneName, rule);
  dialog->domodal();
  if (!dialog->Confirmed())
    return false;
  // size is the room in each of the three buffers: with 20, a rule of 44 characters comes back as
  // its first 19.
  SafeStrCopy(region, dialog->Region().c_str(), size);
  SafeStrCopy(zoneName, dialog->ZoneName().c_str(), size);
  SafeStrCopy(rule, dialog->Rule().c_str(), size);
  return true;
}
