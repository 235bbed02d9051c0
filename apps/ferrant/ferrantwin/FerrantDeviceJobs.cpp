/*
 * Turns a main form button into a pass over the devices of its address list. RunJobDialog fetches
 * the addresses, shows a modal dialog and, once that has closed, reads its error flag to decide on
 * the summary box. In the dialogs derived from FerrantJobDialog, timer() hands one chosen address
 * per call to the virtual device(), which talks to the device and logs the outcome. The Modbus
 * dialog delegates that to a job object whose unlock, write and reset must succeed in order. The
 * scan has its own form, with neither selection nor summary.
 */
#include "ferrantwin/FerrantDeviceJobs.h"

#include "base/FileTime.h"
#include "base/NumberText.h"
#include "base/RefHolder.h"
#include "base/RegKey.h"
#include "base/StatusResult.h"
#include "ferrant/FerrantOem.h"
#include "ferrantwin/FerrantJobForm.h"
#include "ferrantwin/FerrantMainForm.h"
#include "ferrantwin/FerrantProgressForm.h"
#include "ferrantwin/FerrantNvJobs.h"
#include "ferrantwin/FerrantUpload.h"
#include "forms/ClockPickers.h"
#include "forms/CommonDialogs.h"
#include "forms/FormValue.h"
#include "net/MBResult.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/DeviceAddresses.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/qnNet.h"


#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char *kNoAddressLine = "No valid device address specified.";
constexpr const char *kNoTransportText = "No connection to the devices.";

constexpr int kCom2OptionRegister = 15;
constexpr int kCom1Register = 12;
constexpr int kCom2Register = 13;
// Row 0 is "Same As(COM1)" and rows 1 to 32 are the fixed options, hence 33 rows.
constexpr int kCom2OptionCount = 33;
// Written to the option register for row 0, since the row number itself is the register value only
// for rows 1 to 32.
constexpr int kSameAsCom1Value = 255;
constexpr int kDeviceJobTimeoutMs = 1000;

struct BaudChoice {
  const char *label;
  int code;
};
// A row of these tables is also the row in the dialog's list, so their order matters to both. The
// rate fills the low four bits and the parity the high ones; the register value is the two ORed,
// so 38400 with Odd is 3 | 0x20 = 0x23.
constexpr BaudChoice kJobBauds[] = {{"9600", 1}, {"19200", 2}, {"38400", 3}, {"57600", 4}, {"115000", 5}};
constexpr BaudChoice kJobParities[] = {{"None", 0x00}, {"Even", 0x10}, {"Odd", 0x20}};

// Remembered for the run of the program.
int theRememberedBaudIndex = 1;
// A row of the option list, not a register value: 0 here goes to the device as 255.
int theRememberedCom2Option = 0;

std::string Com2OptionLabel(int index) {
  if (index <= 0)
    return "Same As(COM1)";
  return "Fixed at (" + std::to_string(index) + ")";
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format. Text beyond 1023 characters is cut off.
std::string Formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A null result counts as a failure, so callers need no check of their own.
bool Complete(MBResult *result) { return result && result->GetStatus() == 1; }
// Takes a null result or a null text too. The callers format the text while their holder still has
// the result.
const char *ResultText(MBResult *result) {
  const char *text = result ? result->GetErrorText() : nullptr;
  return text ? text : "no reply";
}

// ---- the job dialogs ----

/// What the reset, clear, clock and Modbus parameter dialogs share: the
/// address list the user narrows, and the run through the chosen devices,
/// one per tick, under the progress dialog.
class FerrantJobDialog : public FerrantJobForm {
public:
  // Every row starts out selected, and selected_ starts as a copy of the whole list to match. Rows
  // are added in the order of addresses_, because newvalue() uses the row number as the index. The
  // format must take exactly one int.
  FerrantJobDialog(int32_t dialogId, FerrantMainForm &main, std::vector<int> addresses, const char *lineFormat)
      : FerrantJobForm(dialogId, main, std::move(addresses)), selected_(addresses_) {
    for (int address : addresses_)
      settext(kJobList, Formatted(lineFormat, address).c_str());
    for (size_t row = 0; row < addresses_.size(); ++row)
      select(kJobList, static_cast<int32_t>(row));
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kJobList && value && value->selectlist()) {
      const FormSelectList *rows = value->selectlist();
      // Rebuilt from nothing on each change, so the run follows the order of the list and not the
      // order of the clicks.
      selected_.clear();
      for (size_t row = 0; row < addresses_.size(); ++row)
        if (rows->at(static_cast<int32_t>(row)))
          selected_.push_back(addresses_[row]);
      selectionChanged();
    }
    return true;
  }

  // Does one step per call: a device, or the finish. With two devices the first two running ticks
  // handle them and the third finds next_ at 2 and ends the run. An empty selection ends at the
  // first tick without touching a device.
  void timer() override {
    if (!running_)
      return;
    const int count = static_cast<int>(selected_.size());
    if (next_ >= count) {
      // Cleared before Done(), so a further tick returns at the top instead of finishing twice.
      running_ = false;
      progress_->Done();
      return;
    }
    const int address = selected_[static_cast<size_t>(next_)];
    // The count appears either before the exchange, naming the device being worked on, or after
    // it, naming the one just finished.
    if (progressFirst_)
      progress_->Progress(next_ + 1, count);
    device(address);
    if (!progressFirst_)
      progress_->Progress(next_ + 1, count);
    // Moves on whether or not the device succeeded, so one failure does not stop the rest.
    ++next_;
  }

protected:
  /// Hides this dialog and starts the run under a progress dialog.
  void start(const char *title, bool progressFirst = false) {
    // Both fields are set before the base class starts the run, so the first tick finds them
    // ready.
    progressFirst_ = progressFirst;
    next_ = 0;
    FerrantJobForm::start(title);
  }
  virtual void device(int address) = 0;
  // Called from newvalue() but not from the constructor, where a virtual call would not reach a
  // derived class. A class that needs the first state calls it itself, as FerrantModbusForm does.
  virtual void selectionChanged() {}
  /// A device's status: the success line, or the status text and the error flag.
  void report(const StatusResult &result, const std::string &success) {
    // The texts go through "%s" so that a percent sign in them is not taken as a format. error_ is
    // set here and not cleared by a later success, so one failed device is enough for the summary.
    if (result.code == kRTOK) {
      main_.Log(5, "%s", success.c_str());
    } else {
      main_.Log(0, "%s", result.text);
      error_ = true;
    }
  }
  // Lets a missing connection take the same path through report() as a failed exchange.
  StatusResult noTransport() const { return StatusResult(kRTSendError, kNoTransportText); }

  // The part of addresses_ that the run covers, in list order.
  std::vector<int> selected_;

private:
  bool progressFirst_ = false;
  int next_ = 0;
};

class FerrantResetForm : public FerrantJobDialog {
public:
  FerrantResetForm(FerrantMainForm &main, std::vector<int> addresses)
      : FerrantJobDialog(kFerrantResetDialog, main, std::move(addresses), "%03d") {}
  bool Action(int32_t id) override {
    if (id == kJobStart) {
      start("Reset Device");
      return true;
    }
    return FerrantJobDialog::Action(id);
  }

private:
  void device(int address) override {
    report(net_ ? DevReset(*net_, address) : noTransport(), Formatted("Successfully reset dev(%d)", address));
  }
};

class FerrantClearNVForm : public FerrantJobDialog {
public:
  FerrantClearNVForm(FerrantMainForm &main, std::vector<int> addresses)
      : FerrantJobDialog(kFerrantClearNVDialog, main, std::move(addresses), "%03d") {}
  bool Action(int32_t id) override {
    if (id == kJobStart) {
      start("Reset Non-Volatiles To Defaults");
      return true;
    }
    return FerrantJobDialog::Action(id);
  }

private:
  void device(int address) override {
    report(net_ ? DevClearNV(*net_, address) : noTransport(), Formatted("Successfully Reset NV on dev(%d)", address));
  }
};

// Keeps one time, clock_, that the pickers, the computer's clock and a device read all set. Each
// chosen device is sent that same value; it does not advance while the run goes on.
class FerrantClockForm : public FerrantJobDialog {
public:
  FerrantClockForm(FerrantMainForm &main, std::vector<int> addresses)
      : FerrantJobDialog(kFerrantClockDialog, main, std::move(addresses), "dev(%d)") {
    LocalSystemTimeNow(clock_);
    // Reading needs a single source, so the button depends on the length of the full list.
    // Deselecting rows down to one does not enable it.
    if (addresses_.size() == 1) {
      enable(kClockRead, true);
    } else {
      enable(kClockRead, false);
      settext(kClockWrite, "Write Device Clocks");
    }
    EnlargeClockTimeFont(*this, kClockTime);
    showClock();
  }

  const SYSTEMTIME &clock() const { return clock_; }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    // A change in one of the two pickers ends up in clock_; what the helper does not take goes to
    // the base class, which handles the address list.
    if (!TakePickedClock(id, value, kClockCalendar, kClockTime, clock_))
      return FerrantJobDialog::newvalue(id, value, sx);
    return true;
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kClockComputer:
      LocalSystemTimeNow(clock_);
      showClock();
      return true;
    case kClockRead:
      readDeviceClock();
      return true;
    case kClockWrite:
      start("Set Device Clock");
      return true;
    default:
      return FerrantJobDialog::Action(id);
    }
  }

private:
  void readDeviceClock() {
    // Repeats the condition that enables the button, so front() below has exactly one address to
    // return.
    if (addresses_.size() != 1)
      return;
    // Read into a local first, so a failed read leaves clock_ and the pickers as they were.
    SYSTEMTIME device{};
    const StatusResult result = net_ ? DevReadRTC(*net_, addresses_.front(), device) : noTransport();
    if (result.code != kRTOK) {
      // Logged without setting error_, so a failed read alone does not bring up the summary, which
      // speaks of setting the clock.
      main_.Log(0, "%s", result.text);
      return;
    }
    // A year read as 25 becomes 2025 before the pickers show it.
    device.wYear = static_cast<uint16_t>(device.wYear + 2000); // the device keeps two digits
    clock_ = device;
    showClock();
  }
  void showClock() { ShowClockPickers(*this, kClockCalendar, kClockTime, clock_); }
  void device(int address) override {
    report(net_ ? DevWriteRTC(*net_, address, clock_) : noTransport(),
           Formatted("Successfully set the clock on dev(%d)", address));
  }

  SYSTEMTIME clock_{};
};

class FerrantModbusForm;

/// One step of the Modbus parameter jobs on the device at an index of the
/// dialog's chosen addresses: open the EEPROM, write a register, reset.
class FerrantDeviceJob {
public:
  // The connection is borrowed and may be null; transact() deals with that.
  explicit FerrantDeviceJob(qnNet *net) : net_(net) {}
  virtual ~FerrantDeviceJob() = default;
  // Returns true with resultText() set, or false with errorText() set. One object serves all
  // devices of a run and neither text is cleared in between, so read only the one that matches the
  // return value.
  virtual bool Run(int address) = 0;
  const std::string &errorText() const { return error_; }
  const std::string &resultText() const { return result_; }

protected:
  // Sends 70 and the two unlock bytes; the text "5AA5" gives 70, 0x5A, 0xA5. The setting is looked
  // up again for each device. Text that does not convert to two bytes fails here, before a frame
  // goes out.
  bool UnlockEeprom(int address) {
    const std::string hex = FerrantEepromUnlockText();
    uint8_t pdu[3] = {70, 0, 0};
    if (HexToBytes(pdu + 1, 2, hex.c_str(), static_cast<int>(hex.size())) != 2) {
      error_ = Formatted("Error %s unlocking EEPROM", "invalid unlock value");
      return false;
    }
    RefHolder<MBResult> result(transact(address, pdu, 3, kDeviceJobTimeoutMs));
    if (!Complete(result.get())) {
      error_ = Formatted("Error %s unlocking EEPROM", ResultText(result.get()));
      return false;
    }
    return true;
  }
  // Builds a Modbus write of a single register (function 6), high bytes first: register 13 with
  // value 0x23 is 6, 0, 13, 0, 0x23. Only the status of the reply is looked at, not the register
  // and value it echoes.
  bool WriteRegister(int address, int reg, int value) {
    const uint8_t pdu[5] = {6, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    RefHolder<MBResult> result(transact(address, pdu, 5, kDeviceJobTimeoutMs));
    if (!Complete(result.get())) {
      error_ = Formatted("Error %s setting Register(%d:%d)", ResultText(result.get()), reg, value);
      return false;
    }
    return true;
  }
  // The reset must be answered as well; without a completed reply the whole job counts as failed,
  // though the register has been written by then.
  bool ResetDevice(int address) {
    const uint8_t pdu[2] = {70, 8};
    RefHolder<MBResult> result(transact(address, pdu, 2, 0));
    if (!Complete(result.get())) {
      error_ = Formatted("Error %s Doing Reset", ResultText(result.get()));
      return false;
    }
    return true;
  }
  std::string error_;
  std::string result_;

private:
  MBResult *transact(int address, const uint8_t *pdu, int length, int timeoutMs) {
    // A missing connection becomes an error result, so the steps above need just one failure path
    // and still have a text to show.
    if (!net_)
      return CreateMBResultError(kNoTransportText, 5);
    return net_->Transact(address, pdu, length, 1, timeoutMs);
  }
  qnNet *net_;
};

class FerrantSetBaudJob : public FerrantDeviceJob {
public:
  // baud and parity are rows of the tables above and are used as indexes unchecked; the dialog
  // keeps them in range.
  FerrantSetBaudJob(qnNet *net, int reg, int baud, int parity)
      : FerrantDeviceJob(net), reg_(reg), baud_(baud), parity_(parity) {}
  bool Run(int address) override {
    // The || chain stops at the first step that fails, so a device that refuses the unlock gets
    // neither the write nor the reset.
    if (!UnlockEeprom(address) ||
        !WriteRegister(address, reg_, kJobParities[parity_].code | kJobBauds[baud_].code) || !ResetDevice(address))
      return false;
    // Remembered once a device has taken it, so a rate that failed everywhere is not offered next
    // time.
    theRememberedBaudIndex = baud_;
    result_ = Formatted("Successfully set the baudrate(%s) parity(%s)", kJobBauds[baud_].label,
                        kJobParities[parity_].label);
    return true;
  }

private:
  int reg_, baud_, parity_;
};

class FerrantSetCom2Job : public FerrantDeviceJob {
public:
  FerrantSetCom2Job(qnNet *net, int option) : FerrantDeviceJob(net), option_(option) {}
  bool Run(int address) override {
    // Row 0 is written as 255, any other row as its own number: row 32 writes 32.
    if (!UnlockEeprom(address) ||
        !WriteRegister(address, kCom2OptionRegister, option_ == 0 ? kSameAsCom1Value : option_) ||
        !ResetDevice(address))
      return false;
    theRememberedCom2Option = option_;
    result_ = Formatted("Successfully set Com2 Address(%s)", Com2OptionLabel(option_).c_str());
    return true;
  }

private:
  int option_;
};

// Works in two ways. The two apply buttons build a job and run it over the selected addresses
// through the timer. Change and Read act at once on the single address in current_, which follows
// the selection but can be typed over.
class FerrantModbusForm : public FerrantJobDialog {
public:
  FerrantModbusForm(FerrantMainForm &main, std::vector<int> addresses)
      : FerrantJobDialog(kFerrantModbusDialog, main, std::move(addresses), "dev(%d)") {
    for (const char *port : {"COM1", "COM2"})
      settext(kParamsPort, port, kIndexAppend);
    select(kParamsPort, 0);
    for (const BaudChoice &baud : kJobBauds)
      settext(kParamsBaud, baud.label, kIndexAppend);
    // The rate and the COM2 option come back from the last successful run; port and parity start
    // at their first rows.
    baud_ = theRememberedBaudIndex;
    select(kParamsBaud, baud_);
    for (const BaudChoice &parity : kJobParities)
      settext(kParamsParity, parity.label, kIndexAppend);
    select(kParamsParity, 0);
    for (int option = 0; option < kCom2OptionCount; ++option)
      settext(kParamsOption, Com2OptionLabel(option).c_str(), kIndexAppend);
    option_ = theRememberedCom2Option;
    select(kParamsOption, option_);
    setnum(kParamsNew, newAddress_);
    // Fills the current address and the Read label for the first time.
    selectionChanged();
  }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    switch (id) {
    case kParamsCurrent:
      // Text that is no number gives 0, which currentIsDevice() later refuses. Typing here does
      // not alter the selected rows.
      current_ = value && value->text() ? std::atoi(value->text()) : 0;
      relabelRead();
      return true;
    case kParamsNew:
      newAddress_ = value && value->text() ? std::atoi(value->text()) : 0;
      return true;
    case kParamsBaud:
      // A row outside the table, such as -1, leaves the former choice in place, which keeps the
      // later table lookup in bounds.
      if (sx >= 0 && sx < static_cast<int32_t>(std::size(kJobBauds)))
        baud_ = sx;
      return true;
    case kParamsPort:
      com2_ = sx != 0;
      return true;
    case kParamsParity:
      if (sx >= 0 && sx < static_cast<int32_t>(std::size(kJobParities)))
        parity_ = sx;
      return true;
    default:
      return FerrantJobDialog::newvalue(id, value, sx);
    }
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    // Only a row becoming selected counts; the message for the row being left is ignored.
    if (id == kParamsOption && select && sx >= 0 && sx < kCom2OptionCount)
      option_ = sx;
    return true;
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kParamsApply:
      // The job copies the choices as they stand at the press and stays in job_ because the timer
      // calls it once per device. It must exist before start().
      job_ = std::make_unique<FerrantSetBaudJob>(net_, com2_ ? kCom2Register : kCom1Register, baud_, parity_);
      start("Set Device Baud Rate & Parity", true);
      return true;
    case kParamsApplyOption:
      job_ = std::make_unique<FerrantSetCom2Job>(net_, option_);
      start("Set COM2 Address option", true);
      return true;
    case kParamsChange:
      changeAddress();
      return true;
    case kParamsRead:
      readOption();
      return true;
    default:
      return FerrantJobDialog::Action(id);
    }
  }

private:
  void selectionChanged() override {
    // The first selected address becomes the current one, replacing anything typed; with no row
    // selected it is 0, which is refused on use.
    current_ = selected_.empty() ? 0 : selected_.front();
    setnum(kParamsCurrent, current_);
    relabelRead();
  }
  void relabelRead() { settext(kParamsRead, Formatted("Read(%d)", current_).c_str()); }

  /// False, after the error box, when the typed current address is none a
  /// device may have.
  bool currentIsDevice() {
    char reason[128];
    if (IsDeviceAddress(current_, reason, sizeof reason))
      return true;
    ErrorDialog("Error", reason, this, 0);
    return false;
  }

  // Checks the new address before the current one, so the user sees one box at a time and nothing
  // is sent until both pass.
  void changeAddress() {
    // 0 (the broadcast address) and 255 are taken: only 254 is refused.
    if (newAddress_ < 0 || newAddress_ > 255 || newAddress_ == 254) {
      ErrorDialog("Error", "Invaid device address.", this, 0);
      return;
    }
    if (!currentIsDevice())
      return;
    const StatusResult result = net_ ? DevAddressChange(*net_, newAddress_, current_) : noTransport();
    report(result, Formatted("Successfully Changed device address (%d) set to (%d)", current_, newAddress_));
    // Closes after failure too. The failure has set error_, so the caller's summary follows.
    close();
  }

  // Reports a failure in a box while the dialog stays open, and leaves error_ alone, so no summary
  // follows on its account.
  void readOption() {
    if (!currentIsDevice())
      return;
    int value = 0;
    const StatusResult result = net_ ? MBReadRegs(*net_, current_, kCom2OptionRegister, value) : noTransport();
    if (result.code != kRTOK) {
      ErrorDialog(Formatted("Device(%d) read error", current_).c_str(),
                  Formatted("Error %s reading COM2 option register[%d]", result.text, kCom2OptionRegister)
                      .c_str(),
                  this, 0);
      return;
    }
    // Turns the register value back into a row: 7 selects row 7, while 255 and anything else
    // outside 1 to 32 select row 0.
    option_ = value >= 1 && value <= 32 ? value : 0;
    select(kParamsOption, option_);
  }

  // job_ is set here, since Action() creates it before it starts a run.
  void device(int address) override {
    if (job_->Run(address)) {
      main_.Log(5, "%s on dev(%d)", job_->resultText().c_str(), address);
    } else {
      main_.Log(0, "%s on dev(%d)", job_->errorText().c_str(), address);
      error_ = true;
    }
  }

  std::unique_ptr<FerrantDeviceJob> job_;
  int current_ = 0;
  int newAddress_ = 1;
  int baud_ = 1;
  int parity_ = 0;
  bool com2_ = false;
  int option_ = 0;
};

// ---- the scan ----

class FerrantScanForm : public Form {
public:
  // Takes the whole list as it is; there is no start button, and the first tick begins the scan.
  FerrantScanForm(FerrantMainForm &main, std::vector<int> addresses)
      : Form(kFerrantScanDialog, nullptr, &main), main_(main), net_(main.current()), addresses_(std::move(addresses)) {
    settext(0, "Scanning Dialog");
    setnum(kScanBar, 0);
  }
  // Closes the connection when the dialog goes, whether the scan ran to its end or was left early.
  ~FerrantScanForm() override {
    if (net_)
      net_->Close();
  }

  void timer() override {
    if (!isopen())
      return;
    const int count = static_cast<int>(addresses_.size());
    // Tested before the percentage below, so an empty list closes the dialog without a division by
    // zero.
    if (next_ >= count) {
      close();
      return;
    }
    const int address = addresses_[static_cast<size_t>(next_)];
    settext(kScanText, Formatted("Scanning device(%d)   %d of %d ...", address, next_ + 1, count).c_str());
    // Shows the share already done: for three devices 0, 33 and 66.
    setnum(kScanBar, next_ * 100 / count);
    DevIdentInfo info;
    const StatusResult result = net_ ? DevIdentScan(*net_, address, info) : noTransport();
    std::string line;
    if (result.code == kRTOK)
      line = Formatted("Device(%d) \t%s-V%d \tProg:%s \tS/N:%u", address, ShortNameOfIdent(info.modelType),
                       info.firmwareMajor * 100 + info.firmwareMinor,
                       std::string(info.projectName, strnlen(info.projectName, sizeof info.projectName)).c_str(),
                       info.serialNumber);
    else
      line = Formatted("Device(%d) %s", address, result.text);
    settext(kScanText, line.c_str());
    // Level 5 for failures too: in a scan, a device that does not answer is a finding and not an
    // error.
    main_.Log(5, "%s", line.c_str());
    ++next_;
  }

private:
  static StatusResult noTransport() { return StatusResult(kRTSendError, kNoTransportText); }

  FerrantMainForm &main_;
  qnNet *net_;
  std::vector<int> addresses_;
  int next_ = 0;
};

// Returns true once the dialog has been shown, even if devices failed; false means there was no
// usable address list. When JobAddresses returns false it has already told the user why, so
// nothing is added here.
template <typename Dialog>
bool RunJobDialog(FerrantMainForm &main, const char *job, const char *summary) {
  main.BeginJob();
  std::vector<int> addresses;
  if (!main.JobAddresses(job, addresses))
    return false;
  if (addresses.empty()) {
    ErrorDialog("Error", (std::string(job) + " failed - " + kNoAddressLine).c_str(), &main, 0);
    main.Log(0, "%s", kNoAddressLine);
    return false;
  }
  auto dialog = std::make_unique<Dialog>(main, std::move(addresses));
  dialog->domodal();
  // The flag is read before the dialog is destroyed, and the dialog is gone before the summary box
  // opens over the main form.
  const bool failed = dialog->error();
  dialog.reset();
  if (failed)
    ErrorDialog("Error", summary, &main, 0);
  return true;
}

} // namespace

// A missing, empty or unreadable setting gives the built-in value. Other text is returned
// unchecked; UnlockEeprom() decides whether it is usable.
std::string FerrantEepromUnlockText() {
  try {
    RegKey key(RegKey::kCurrentUser, kFerrantSettingsKey);
    std::string text;
    if (key.GetString(kFerrantEepromUnlockName, text) && !text.empty())
      return text;
  } catch (const RegistryError &) {
    // An unreadable store leaves the built-in value.
  }
  return kFerrantDefaultEepromUnlock;
}

bool RunResetDevice(FerrantMainForm &main) {
  return RunJobDialog<FerrantResetForm>(main, "Reset Device", "Reset Device Completed With Error(s).");
}

bool RunClearNV(FerrantMainForm &main) {
  return RunJobDialog<FerrantClearNVForm>(main, "ClearNV", "Clear NV Error Completed With Error(s).");
}

bool RunSetClock(FerrantMainForm &main) {
  return RunJobDialog<FerrantClockForm>(main, "SetClock", "Set Time and Date Completed With Error(s).");
}

bool RunSetModbusParams(FerrantMainForm &main) {
  return RunJobDialog<FerrantModbusForm>(main, "Set Modbus Parameter",
                                         "Set Modbus Parameter Completed With Error(s).");
}

// Unlike RunJobDialog, lets an empty list through: the dialog then closes at its first tick.
// Failures appear in the log lines alone.
bool RunScan(FerrantMainForm &main) {
  main.BeginJob();
  std::vector<int> addresses;
  if (!main.JobAddresses("Scan", addresses))
    return false;
  FerrantSettings &settings = main.settings();
  COMMPortDef *port = settings.comm->GetPortSettings();
  // The log line names the route in use: host and port for a gateway, the connect name or address
  // for kFerrantEsp, otherwise the serial port.
  switch (settings.commKind) {
  case kFerrantMBGateway:
    main.Log(5, "Scanning Devices(%s) from %s:%d", settings.addresses, port->GetMBGateway()->GetHost(),
             port->GetMBGateway()->GetPort());
    break;
  case kFerrantServerGateway:
    main.Log(5, "Scanning Devices(%s) from %s:%d", settings.addresses, port->GetServerGateway()->GetHost(),
             port->GetServerGateway()->GetPort());
    break;
  case kFerrantEsp:
    main.Log(5, "Scanning Devices(%s) from %s", settings.addresses,
             settings.espCloud ? settings.espConnectName : settings.espAddress);
    break;
  default:
    main.Log(5, "Scanning Devices(%s) from %s", settings.addresses, port->GetSerial()->GetPortName());
    break;
  }
  auto dialog = std::make_unique<FerrantScanForm>(main, std::move(addresses));
  dialog->domodal();
  return true;
}

// Binds button ids to jobs through a static call, so no form need exist yet. The lambdas drop the
// bool results, as the jobs have already reported to the user.
void InstallFerrantJobs() {
  FerrantMainForm::SetJob(kIdScan, [](FerrantMainForm &form) { RunScan(form); });
  FerrantMainForm::SetJob(kIdUpload, [](FerrantMainForm &form) { RunProgramUpload(form); });
  FerrantMainForm::SetJob(kIdReadNV, [](FerrantMainForm &form) { RunReadNV(form); });
  FerrantMainForm::SetJob(kIdWriteNV, [](FerrantMainForm &form) { RunWriteNV(form); });
  FerrantMainForm::SetJob(kIdReset, [](FerrantMainForm &form) { RunResetDevice(form); });
  FerrantMainForm::SetJob(kIdClearNV, [](FerrantMainForm &form) { RunClearNV(form); });
  FerrantMainForm::SetJob(kIdSetClock, [](FerrantMainForm &form) { RunSetClock(form); });
  FerrantMainForm::SetJob(kIdModbusParams, [](FerrantMainForm &form) { RunSetModbusParams(form); });
}
