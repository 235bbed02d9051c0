// The port settings pages of the comm page.
#include "nodepages/CommPortPages.h"

#include "base/MsgBase.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "nodepagescore/CommDevices.h"
#include "nodepagescore/WendalRadio.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nodepages {
namespace {

// Builds the port settings pages, forms that edit a comm's settings in place. The factories at the
// end make a page hidden and without settings; load then borrows the settings object from the comm
// and fills the controls, and place shows the page. After that, edits arrive through newvalue and
// newselect, go straight to the setters and are reported to the owner through Changed. While
// settings_ is null, edits are dropped. The radio page adds button commands and a timer that polls
// the link, both working through a wrapper that load builds.
enum PortPageControl : int32_t {
  kPortIcon = 11081,
  kSerialPort = 1136,
  kSerialBaud = 1017,
  kSerialTimeout = 1352,
  kSerialParity = 1287,
  kHost = 1002,
  kPort = 1196,
  kUserName = 1030,
  kPassword = 1401,
  kDriverId = 1035,
  kUseTcp = 1324,
  kNetworkId = 1036,
  // Shares 1030 with kUserName, as kRadioPort shares 1136 with kSerialPort. The pairs sit on
  // different pages and a page tests just the ids of its own dialog, so a number may repeat
  // between pages but not within one.
  kMonitor = 1030,
  kRadioPort = 1136,
  kMacAddress = 1031,
  kSendMapping = 1032,
  kClearMapping = 1023,
  kLinkIcon = 1033,
};

constexpr int32_t kLinkedIcon = 2063;
constexpr int32_t kUnlinkedIcon = 2062;
constexpr int32_t kQuestionIcon = 2076;
/// The question's font size in tenths of a point.
constexpr int32_t kQuestionFontSize = 100;
/// The monitor asks the radio's state once every this many ticks plus one.
constexpr int32_t kMonitorTicks = 20;

// A missing value or missing text reads as an empty string, so the setters get a valid pointer.
// The result is a temporary: Text(value).c_str() holds just until the setter it is passed to has
// returned.
std::string Text(FormValue *value) { return value && value->text() ? value->text() : ""; }

/// What the pages share: the form, its place and the owner it tells.
class PortPage : public COMMPortDefDlg, public Form {
public:
  // The page starts hidden and stays so until place is called. The owner may be null, as it is for
  // the simulation page.
  PortPage(int32_t dialog, Form &parent, COMMPortDefDlgParent *owner)
      : Form(dialog, nullptr, &parent, true), owner_(owner) {
    hideform();
  }

  // Position and size are set before the form is shown, so a hidden page does not appear at its
  // old place first.
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    shown_ = true;
    showform();
  }
  void hide() override {
    shown_ = false;
    hideform();
  }
  bool Action(int32_t) override { return false; }
  bool newselect(int32_t, int32_t, int32_t) override { return true; }
  bool newvalue(int32_t, FormValue *, int32_t) override { return true; }

protected:
  void Changed() {
    if (owner_)
      owner_->PortSettingsChanged();
  }
  /// Fills a list with "COM1" ... "COM255" and selects the name (none when
  /// it is none of them).
  void FillPortNames(int32_t id, const char *name) {
    // Clearing first lets load run again without doubling the rows. Row n - 1 then holds "COMn",
    // so row 0 is COM1 and row 4 is COM5.
    clear(id);
    char entry[16];
    for (int32_t n = 1; n <= kCommPortEntries; ++n) {
      // The longest name, "COM255", takes seven bytes with its terminator and fits the buffer.
      std::snprintf(entry, sizeof entry, "COM%d", n);
      settext(id, entry, -2);
    }
    settext(id, name ? name : "", -1);
  }

private:
  COMMPortDefDlgParent *owner_;
  bool shown_ = false;
};

class CommDlgSerialPort : public PortPage {
public:
  CommDlgSerialPort(Form &parent, COMMPortDefDlgParent &owner) : PortPage(154, parent, &owner) {
    // The baud and parity lists are filled once, in table order, because newvalue turns a chosen
    // row back into a setting by its index. The port list is rebuilt by each load that finds
    // settings.
    for (const BaudEntry &e : kBaudEntries)
      settext(kSerialBaud, e.text, -2);
    for (const char *p : kParityEntries)
      settext(kSerialParity, p, -2);
  }

  void load(CommDef &comm) override {
    COMMPortDef *port = comm.GetPortSettings();
    // The pointer is borrowed from the comm, so the comm's settings must outlive the page's use of
    // them. With no settings of this kind it becomes null, which also cuts the page off from the
    // previously loaded comm.
    settings_ = port ? port->GetSerial() : nullptr;
    if (!settings_)
      return;
    FillPortNames(kSerialPort, settings_->GetPortName());
    SelectEntry(kSerialBaud, BaudEntryIndex(settings_->GetBaudRate()));
    setnum(kSerialTimeout, settings_->GetTimeOut());
    SelectEntry(kSerialParity, ParityEntryIndex(settings_->GetParity()));
  }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    if (!settings_)
      return true;
    switch (id) {
    case kSerialPort:
      // The row decides whether a real list entry was chosen, while the stored name comes from the
      // value's text.
      if (sx >= 0 && sx < kCommPortEntries)
        settings_->SetPortName(Text(value).c_str());
      break;
    case kSerialBaud:
      // The rate is taken from the table by row, not parsed from the text. A row outside the
      // table, such as -1, leaves the setting alone and the owner untold.
      if (sx < 0 || sx >= static_cast<int32_t>(std::size(kBaudEntries)))
        return true;
      settings_->SetBaudRate(kBaudEntries[sx].rate);
      break;
    case kSerialParity:
      // The rows show kParityEntries but the stored character comes from kParityChars, so the two
      // tables must stay in the same order: row 2 of one has to describe element 2 of the other.
      if (sx < 0 || sx >= static_cast<int32_t>(std::size(kParityChars)))
        return true;
      settings_->SetParity(kParityChars[sx]);
      break;
    case kSerialTimeout: settings_->SetTimeOut(value ? value->getint() : 0); break;
    default: return true;
    }
    Changed();
    return true;
  }

private:
  // A negative index means that the stored setting is not in the table. The field is then shown
  // empty rather than on a wrong row, and the setting itself stays as it is.
  void SelectEntry(int32_t id, int32_t index) {
    if (index >= 0)
      select(id, index);
    else
      settext(id, "", -1); // no entry
  }

  SerialPortDef *settings_ = nullptr;
};

class CommDlgMBGateway : public PortPage {
public:
  CommDlgMBGateway(Form &parent, COMMPortDefDlgParent &owner) : PortPage(559, parent, &owner) {}

  void load(CommDef &comm) override {
    COMMPortDef *port = comm.GetPortSettings();
    settings_ = port ? port->GetMBGateway() : nullptr;
    if (!settings_)
      return;
    settext(kHost, settings_->GetHost());
    setnum(kPort, settings_->GetPort());
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!settings_)
      return true;
    // Control ids other than these two return before Changed, so the owner hears just of edits
    // that reached the settings. A missing port value is stored as 0.
    if (id == kHost)
      settings_->SetHost(Text(value).c_str());
    else if (id == kPort)
      settings_->SetPort(value ? value->getint() : 0);
    else
      return true;
    Changed();
    return true;
  }

private:
  MBGatewayDef *settings_ = nullptr;
};

class CommDlgMeshelnet : public PortPage {
public:
  CommDlgMeshelnet(Form &parent, COMMPortDefDlgParent &owner) : PortPage(560, parent, &owner) {}

  void load(CommDef &comm) override {
    COMMPortDef *port = comm.GetPortSettings();
    settings_ = port ? port->GetMeshelnet() : nullptr;
    if (!settings_)
      return;
    settext(kHost, settings_->GetHost());
    setnum(kPort, settings_->GetPort());
    settext(kUserName, settings_->GetUserName());
    settext(kPassword, settings_->GetPassword());
    setnum(kDriverId, settings_->GetDriverId());
    setnum(kUseTcp, settings_->GetTcp() ? 1 : 0);
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!settings_)
      return true;
    switch (id) {
    case kHost: settings_->SetHost(Text(value).c_str()); break;
    case kPort: settings_->SetPort(value ? value->getint() : 0); break;
    case kUserName: settings_->SetUserName(Text(value).c_str()); break;
    case kPassword: settings_->SetPassword(Text(value).c_str()); break;
    case kDriverId: settings_->SetDriverId(value ? value->getint() : 0); break;
    default: return true;
    }
    Changed();
    return true;
  }
  bool newselect(int32_t id, int32_t, int32_t state) override {
    // The TCP box arrives here as a selection, not through newvalue, so this override has to check
    // the settings and tell the owner itself.
    if (id == kUseTcp && settings_) {
      settings_->SetTcp(state != 0);
      Changed();
    }
    return true;
  }

private:
  MeshelnetDef *settings_ = nullptr;
};

class CommDlgServerGateway : public PortPage {
public:
  CommDlgServerGateway(Form &parent, COMMPortDefDlgParent &owner) : PortPage(563, parent, &owner) {}

  void load(CommDef &comm) override {
    COMMPortDef *port = comm.GetPortSettings();
    settings_ = port ? port->GetServerGateway() : nullptr;
    if (!settings_)
      return;
    settext(kHost, settings_->GetHost());
    setnum(kPort, settings_->GetPort());
    settext(kUserName, settings_->GetUserName());
    settext(kPassword, settings_->GetPassword());
    setnum(kNetworkId, settings_->GetNetworkId());
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!settings_)
      return true;
    switch (id) {
    case kHost: settings_->SetHost(Text(value).c_str()); break;
    case kPort: settings_->SetPort(value ? value->getint() : 0); break;
    case kUserName: settings_->SetUserName(Text(value).c_str()); break;
    case kPassword: settings_->SetPassword(Text(value).c_str()); break;
    case kNetworkId: settings_->SetNetworkId(value ? value->getint() : 0); break;
    default: return true;
    }
    Changed();
    return true;
  }

private:
  ServerGatewayDef *settings_ = nullptr;
};

class CommDlgSimulate : public PortPage {
public:
  // There is nothing to edit, so the page passes no owner and its load ignores the comm.
  explicit CommDlgSimulate(Form &parent) : PortPage(561, parent, nullptr) {}
  void load(CommDef &) override {}
};

class CommDlgWendal : public PortPage, public MsgBase {
public:
  CommDlgWendal(RefHolder<ControllerRT> runtime, Form &parent, COMMPortDefDlgParent &owner)
      : PortPage(562, parent, &owner), MsgBase("CommDlgWendal"), runtime_(std::move(runtime)) {}

  /// A hidden page asks the radio nothing: the monitor stops with its box
  /// cleared, as a load leaves it.
  void hide() override {
    StopMonitoring();
    setnum(kMonitor, 0);
    PortPage::hide();
  }

  void load(CommDef &comm) override {
    COMMPortDef *port = comm.GetPortSettings();
    settings_ = port ? port->GetWendal() : nullptr;
    comm_ = &comm;
    // The wrapper is tied to one comm, so each load builds a new one. Without a run time it is
    // null, and requests to the radio then count as failed. The new wrapper is constructed before
    // reset deletes the old one.
    wrapper_.reset(runtime_ ? new RTqnNetWrapper(*runtime_, comm) : nullptr);
    // The monitor is stopped before the settings are checked, so a load without radio settings
    // also leaves it off with its box cleared.
    StopMonitoring();
    setnum(kMonitor, 0);
    if (!settings_)
      return;
    FillPortNames(kRadioPort, settings_->GetPortName());
    char mac[16];
    // The mask limits the text to four hexadecimal digits: 0x1A shows as "001A" and 0x12345 as
    // "2345". Without it a negative number would print as eight digits.
    std::snprintf(mac, sizeof mac, "%04X", settings_->GetMacAddress() & 0xFFFF);
    settext(kMacAddress, mac);
  }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    if (!settings_)
      return true;
    if (id == kRadioPort) {
      if (sx < 0 || sx >= kCommPortEntries)
        return true;
      settings_->SetPortName(Text(value).c_str());
    } else if (id == kMacAddress) {
      settings_->SetMacAddress(ParseWendalMacText(Text(value).c_str()));
    } else {
      return true;
    }
    Changed();
    return true;
  }

  bool newselect(int32_t id, int32_t, int32_t state) override {
    if (id != kMonitor)
      return true;
    if (state) {
      // The icon begins as unlinked, so a link left over from an earlier run is not shown before
      // the radio has answered.
      setnum(kLinkIcon, kUnlinkedIcon);
      show(kLinkIcon, true);
      monitoring_ = true;
      // Starting at the limit makes the next timer call ask at once: 20 becomes 21, which passes
      // the test in timer. Starting at 0 would delay the first answer by 20 further ticks.
      ticks_ = kMonitorTicks;
    } else {
      StopMonitoring();
    }
    return true;
  }

  void timer() override {
    if (!monitoring_)
      return;
    // After a request the counter is 0, so the next 20 calls return here and the 21st asks again.
    if (++ticks_ <= kMonitorTicks)
      return;
    ticks_ = 0;
    // A missing wrapper or missing settings counts as a failed read, which shows the unlinked icon
    // just as a real failure does.
    const int state = wrapper_ && settings_ ? WendalRadioStatus(*wrapper_, settings_->GetMacAddress())
                                            : static_cast<int>(kWendalReadFailed);
    setnum(kLinkIcon, state == kWendalLinked ? kLinkedIcon : kUnlinkedIcon);
  }

  bool Action(int32_t id) override {
    if (id == kSendMapping && comm_ && settings_) {
      std::vector<int> devices;
      // Addresses are gathered in device order up to the first index that gives no device. A comm
      // without devices sends an empty list.
      for (int32_t i = 0; DeviceDef *device = comm_->GetDevice(i); ++i)
        devices.push_back(device->GetAddress());
      // This text is what the user sees when there is no wrapper, because the test below then
      // stops before the call that could replace it.
      std::string error = "Controller not running";
      if (!wrapper_ || !WendalWriteMappings(*wrapper_, settings_->GetMacAddress(), devices, error))
        ErrorDialog("Mapping Error", error.c_str(), this, 0);
    } else if (id == kClearMapping && comm_) {
      // Just the answer 0 goes on to clear the mappings; any other result leaves the coordinator
      // untouched.
      if (YesNoCancelDialog(kQuestionIcon, "Clear Coordinator",
                            "Clear All Coordinator Device Mappings, \n\nAre you sure?", this, kQuestionFontSize) != 0)
        return false;
      std::string error = "Controller not running";
      if (!wrapper_ || !WendalClearMappings(*wrapper_, error))
        ErrorDialog("Clear Mapping Error", error.c_str(), this, 0);
    }
    return false;
  }

  /// Whether the link monitor runs (for the page's owner and tests).
  bool monitoring() const { return monitoring_; }

private:
  // Stops the polling and hides the icon but leaves the box alone, so load and hide clear kMonitor
  // themselves. When the user unticks the box, it is already clear.
  void StopMonitoring() {
    monitoring_ = false;
    show(kLinkIcon, false);
  }

  // Declared before wrapper_ so that it is destroyed after it: the wrapper was built on this run
  // time, which must still be held while the wrapper goes away.
  RefHolder<ControllerRT> runtime_;
  WendalDef *settings_ = nullptr;
  CommDef *comm_ = nullptr;
  std::unique_ptr<RTqnNetWrapper> wrapper_;
  bool monitoring_ = false;
  int32_t ticks_ = 0;
};

} // namespace

// The page classes are local to this source, so callers work through COMMPortDefDlg. A new page
// needs load before it can edit and place before it is seen.
COMMPortDefDlg *NewCommDlgSerialPort(Form &parent, COMMPortDefDlgParent &owner) {
  return new CommDlgSerialPort(parent, owner);
}
COMMPortDefDlg *NewCommDlgMBGateway(Form &parent, COMMPortDefDlgParent &owner) {
  return new CommDlgMBGateway(parent, owner);
}
COMMPortDefDlg *NewCommDlgMeshelnet(Form &parent, COMMPortDefDlgParent &owner) {
  return new CommDlgMeshelnet(parent, owner);
}
COMMPortDefDlg *NewCommDlgServerGateway(Form &parent, COMMPortDefDlgParent &owner) {
  return new CommDlgServerGateway(parent, owner);
}
COMMPortDefDlg *NewCommDlgSimulate(Form &parent) { return new CommDlgSimulate(parent); }
COMMPortDefDlg *NewCommDlgWendal(RefHolder<ControllerRT> runtime, Form &parent, COMMPortDefDlgParent &owner) {
  return new CommDlgWendal(std::move(runtime), parent, owner);
}

} // namespace nodepages
