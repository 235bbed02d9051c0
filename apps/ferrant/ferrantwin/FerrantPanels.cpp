/*
 * Turns the edits made in four connection panels into changes of the settings behind them. Load
 * gives the serial and the two gateway panels a borrowed pointer to their part of the comm's port
 * settings; each accepted edit is written straight through it and then announced to the parent, so
 * those settings must stay alive until another Load replaces them. The ESP32 panel keeps its own
 * copies instead, filled by SetEspLink, and hands the full set to the parent after each edit. Its
 * network search is one function shared by the whole process, guarded by a mutex.
 */
#include "ferrantwin/FerrantPanels.h"

#include "base/NameList.h"
#include "ferrant/FerrantOem.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"

#include <QPoint>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// Ids need to differ within one dialog only: 1136 is the serial port list in one panel and the
// ESP32 port in another, and the password id serves two panels.
enum PanelIds : int32_t {
  kIdSerialPort = 1136,
  kIdSerialRate = 1017,
  kIdSerialParity = 1060,
  kIdHost = 1002,
  kIdTcpPort = 1196,
  kIdUser = 1030,
  kIdPassword = 1401,
  kIdNetworkId = 1036,
  kIdEspAddress = 1332,
  kIdEspConnectName = 1333,
  kIdEspPort = 1136,
  kIdEspAddressLabel = 1051,
  kIdEspConnectLabel = 1053,
  kIdEspPortLabel = 1055,
  kIdEspCloud = 1050,
  kIdEspFind = 1023,
};

constexpr int32_t kSerialPortCount = 255;
constexpr size_t kLinkTextSize = 256;
constexpr size_t kPickerLineSize = 64;

// The row chosen in the list indexes both arrays, so labels and letters must keep the same order
// and length.
const char *const kParityLabels[] = {"None", "Even", "Odd"};
constexpr char kParityLetters[] = {'N', 'E', 'O'};

// A missing value or text becomes an empty string, so the setters and atoi below are not handed a
// null pointer.
const char *ValueText(FormValue *value) { return value && value->text() ? value->text() : ""; }

// The lock and the search are function-local statics, built on first use, so a search can be
// installed even while other files' globals are still being constructed.
std::mutex &SearchLock() {
  static std::mutex lock;
  return lock;
}
EspControllerSearch &Search() {
  static EspControllerSearch search;
  return search;
}

/// What every panel shares: the child form, its parent and the shown flag.
class PanelBase : public Form, public COMMPortDefDlg {
public:
  PanelBase(int32_t dialog, Form *owner, COMMPortDefDlgParent *parent)
      : Form(dialog, nullptr, owner, true), parent_(parent) {}

  // Position and size are set before the form is shown, so it does not appear at its old place
  // first. Id 0 addresses the form itself.
  void Show(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    shown_ = true;
    showform();
  }
  void Hide() override {
    shown_ = false;
    hideform();
  }
  void SetEspLink(const char *, int32_t, const char *, const char *, bool) override {}
  Form &form() override { return *this; }

protected:
  // Not owned. It is called on each accepted edit and so must outlive the panel.
  COMMPortDefDlgParent *parent_;
  bool shown_ = false;
};

class CommDlgSerialPort final : public PanelBase {
public:
  CommDlgSerialPort(Form *owner, COMMPortDefDlgParent *parent) : PanelBase(kSerialPanelDialog, owner, parent) {}

  // The lists are cleared first because the rows are appended again on each call. With a null comm
  // the lists are still filled, but nothing is selected and newvalue ignores edits.
  void Load(CommDef *comm) override {
    settings_ = comm ? comm->GetPortSettings()->GetSerial() : nullptr;
    clear(kIdSerialPort);
    clear(kIdSerialRate);
    clear(kIdSerialParity);
    const std::string stored = settings_ ? settings_->GetPortName() : "";
    int32_t chosen = -1;
    for (int32_t i = 1; i <= kSerialPortCount; ++i) {
      const std::string name = "COM" + std::to_string(i);
      settext(kIdSerialPort, name.c_str(), kIndexAppend);
      if (name == stored)
        chosen = i - 1;
    }
    // A stored name outside the list stays stored and selects nothing.
    select(kIdSerialPort, chosen);
    chosen = -1;
    // The row is found by baud, not by label, so a stored 115200 selects "115000". A rate that is
    // not in the table selects no row and stays stored.
    for (size_t i = 0; i < std::size(kFerrantRates); ++i) {
      settext(kIdSerialRate, kFerrantRates[i].label, kIndexAppend);
      if (settings_ && settings_->GetBaudRate() == kFerrantRates[i].baud)
        chosen = static_cast<int32_t>(i);
    }
    select(kIdSerialRate, chosen);
    chosen = -1;
    for (size_t i = 0; i < std::size(kParityLabels); ++i) {
      settext(kIdSerialParity, kParityLabels[i], kIndexAppend);
      if (settings_ && settings_->GetParity() == kParityLetters[i])
        chosen = static_cast<int32_t>(i);
    }
    select(kIdSerialParity, chosen);
  }

  // The port is stored by its text, the rate and parity by their row. A change without a row (sx
  // below zero), an unknown id or a row past the table returns early, leaving the setting as it
  // was and the parent untold.
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    if (!settings_ || sx < 0)
      return true;
    switch (id) {
    case kIdSerialPort:
      settings_->SetPortName(ValueText(value));
      break;
    case kIdSerialRate:
      if (sx >= static_cast<int32_t>(std::size(kFerrantRates)))
        return true;
      settings_->SetBaudRate(kFerrantRates[sx].baud);
      break;
    case kIdSerialParity:
      if (sx >= static_cast<int32_t>(std::size(kParityLetters)))
        return true;
      settings_->SetParity(kParityLetters[sx]);
      break;
    default:
      return true;
    }
    parent_->PortSettingsChanged();
    return true;
  }
private:
  SerialPortDef *settings_ = nullptr;
};

class CommDlgMBGateway final : public PanelBase {
public:
  CommDlgMBGateway(Form *owner, COMMPortDefDlgParent *parent) : PanelBase(kGatewayPanelDialog, owner, parent) {}

  // Without settings the controls keep what they last showed, and newvalue drops edits until a
  // Load supplies some.
  void Load(CommDef *comm) override {
    settings_ = comm ? comm->GetPortSettings()->GetMBGateway() : nullptr;
    if (!settings_)
      return;
    settext(kIdHost, settings_->GetHost());
    setnum(kIdTcpPort, settings_->GetPort());
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!settings_)
      return true;
    if (id == kIdHost)
      settings_->SetHost(ValueText(value));
    else if (id == kIdTcpPort)
      settings_->SetPort(std::atoi(ValueText(value)));
    else
      return true;
    parent_->PortSettingsChanged();
    return true;
  }

private:
  MBGatewayDef *settings_ = nullptr;
};

class CommDlgServerGateway final : public PanelBase {
public:
  CommDlgServerGateway(Form *owner, COMMPortDefDlgParent *parent)
      : PanelBase(kServerGatewayPanelDialog, owner, parent) {}

  void Load(CommDef *comm) override {
    settings_ = comm ? comm->GetPortSettings()->GetServerGateway() : nullptr;
    if (!settings_)
      return;
    settext(kIdHost, settings_->GetHost());
    setnum(kIdTcpPort, settings_->GetPort());
    settext(kIdUser, settings_->GetUserName());
    settext(kIdPassword, settings_->GetPassword());
    setnum(kIdNetworkId, settings_->GetNetworkId());
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!settings_)
      return true;
    const char *text = ValueText(value);
    switch (id) {
    case kIdHost:
      settings_->SetHost(text);
      break;
    case kIdTcpPort:
      // atoi gives 0 for an emptied field or text that does not start with a number, and that 0 is
      // stored.
      settings_->SetPort(std::atoi(text));
      break;
    case kIdUser:
      settings_->SetUserName(text);
      break;
    case kIdPassword:
      settings_->SetPassword(text);
      break;
    case kIdNetworkId:
      settings_->SetNetworkId(std::atoi(text));
      break;
    default:
      return true;
    }
    parent_->PortSettingsChanged();
    return true;
  }

private:
  ServerGatewayDef *settings_ = nullptr;
};

class CommDlgVexoE final : public PanelBase {
public:
  // The controls are filled at once, so before any SetEspLink the panel shows empty texts, port
  // 5002 and the fields for a direct connection.
  CommDlgVexoE(Form *owner, COMMPortDefDlgParent *parent) : PanelBase(kEspPanelDialog, owner, parent) {
    refresh();
  }

  void Load(CommDef *) override { refresh(); }
  // The values come from outside, so they are shown but not reported back to the parent.
  void SetEspLink(const char *address, int32_t port, const char *password, const char *connectName,
                  bool cloud) override {
    address_ = Cut(address);
    connectName_ = Cut(connectName);
    password_ = Cut(password);
    port_ = port;
    cloud_ = cloud;
    refresh();
  }

  // The edited control already shows the new text, so the link is reported without a refresh.
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    const char *text = ValueText(value);
    switch (id) {
    case kIdEspPort:
      port_ = std::atoi(text);
      break;
    case kIdEspAddress:
      address_ = Cut(text);
      break;
    case kIdEspConnectName:
      connectName_ = Cut(text);
      break;
    case kIdPassword:
      password_ = Cut(text);
      break;
    default:
      return true;
    }
    report();
    return true;
  }
  // Unlike a text edit, the cloud switch changes which fields are visible, so a refresh follows
  // the report.
  bool newselect(int32_t id, int32_t, int32_t selected) override {
    if (id != kIdEspCloud)
      return true;
    cloud_ = selected != 0;
    report();
    refresh();
    return true;
  }
  bool Action(int32_t id) override {
    if (id == kIdEspFind) {
      find();
      return true;
    }
    return Form::Action(id);
  }

private:
  // Keeps a text to what fits a 256-byte buffer with its terminator: 300 characters become 255.
  // Null becomes an empty text.
  static std::string Cut(const char *text) {
    std::string cut = text ? text : "";
    if (cut.size() >= kLinkTextSize)
      cut.resize(kLinkTextSize - 1);
    return cut;
  }
  void report() {
    parent_->SetEspLinkParams(address_.c_str(), port_, password_.c_str(), connectName_.c_str(), cloud_);
  }
  // The cloud flag swaps the address and port for the connect name, while the password stays in
  // view. Hidden fields keep their values, which are still reported, so switching back loses
  // nothing.
  void refresh() {
    settext(kIdEspAddress, address_.c_str());
    settext(kIdEspConnectName, connectName_.c_str());
    setnum(kIdEspPort, port_);
    settext(kIdPassword, password_.c_str());
    setnum(kIdEspCloud, cloud_ ? 1 : 0);
    for (int32_t id : {kIdEspAddressLabel, kIdEspAddress, kIdEspPort, kIdEspPortLabel})
      show(id, !cloud_);
    for (int32_t id : {kIdEspConnectName, kIdEspConnectLabel})
      show(id, cloud_);
  }
  void find() {
    EspControllerSearch search;
    {
      // The function is copied under the lock and run after the lock is released, so a slow search
      // does not hold up a thread that installs another one.
      const std::lock_guard<std::mutex> hold(SearchLock());
      search = Search();
    }
    // This text is shown when no search is installed, or when one finds nothing and leaves the
    // error as it was.
    std::string error = "No Devices Found on LocalNetwork";
    std::vector<FoundEspController> found;
    if (search)
      found = search(error);
    if (found.empty()) {
      ErrorDialog("Error", error.c_str(), this, 0);
      return;
    }
    std::unique_ptr<MutableNameList> lines(CreateMutableNameList());
    // One line is added per controller in the order found, because the picker's index is used
    // directly as an index into found.
    for (const FoundEspController &controller : found)
      lines->Add(FoundControllerLine(controller).c_str());
    const QPoint at = intl() && intl()->window()
                          ? intl()->window()->mapToGlobal(QPoint(left(kIdEspAddress), top(kIdEspAddress)))
                          : QPoint(0, 0);
    int32_t index = -1;
    // A cancelled picker or an index outside the found controllers leaves the link as it was.
    if (!PickFromNameList(this, "Select Dev Ip", at.x(), at.y(), *lines, &index) || index < 0 ||
        index >= static_cast<int32_t>(found.size()))
      return;
    const FoundEspController &chosen = found[static_cast<size_t>(index)];
    address_ = Cut(chosen.address.c_str());
    char name[kLinkTextSize];
    // The connect name is the short name directly followed by the device number, as in the
    // picker's line. Address and name are both filled, so the choice serves either cloud setting;
    // port and password are kept.
    std::snprintf(name, sizeof name, "%s%d", ShortNameOfIdent(chosen.identCode), chosen.deviceNumber);
    connectName_ = name;
    report();
    refresh();
  }

  std::string address_;
  std::string connectName_;
  std::string password_;
  int32_t port_ = 5002;
  bool cloud_ = false;
};

} // namespace

COMMPortDefDlg *CreateCommDlgSerialPort(Form *owner, COMMPortDefDlgParent *parent) {
  return new CommDlgSerialPort(owner, parent);
}
COMMPortDefDlg *CreateCommDlgMBGateway(Form *owner, COMMPortDefDlgParent *parent) {
  return new CommDlgMBGateway(owner, parent);
}
COMMPortDefDlg *CreateCommDlgServerGateway(Form *owner, COMMPortDefDlgParent *parent) {
  return new CommDlgServerGateway(owner, parent);
}
COMMPortDefDlg *CreateCommDlgVexoE(Form *owner, COMMPortDefDlgParent *parent) {
  return new CommDlgVexoE(owner, parent);
}

void SetEspControllerSearch(EspControllerSearch search) {
  const std::lock_guard<std::mutex> hold(SearchLock());
  // Replaces any earlier search; a Find already under way goes on with its own copy. An empty
  // function makes Find report no devices again.
  Search() = std::move(search);
}

std::string FoundControllerLine(const FoundEspController &controller) {
  char line[kPickerLineSize];
  // The 31-character cut keeps a long address from pushing out the rest: 31, plus 3 for the
  // separator and at most 11 for the number, leaves 18 of the 63 characters for the short name.
  std::snprintf(line, sizeof line, "%s - %s%d", controller.address.substr(0, 31).c_str(),
                ShortNameOfIdent(controller.identCode), controller.deviceNumber);
  return line;
}
