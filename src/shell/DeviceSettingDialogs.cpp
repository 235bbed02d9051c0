/*
 * Four modal forms, each wrapped by a Run function that builds the form on the stack, waits in
 * domodal and then hands back what the form left behind. The callbacks newselect and newvalue only
 * store the user's choice in members; Action, called with a button's id, works on that stored
 * state and decides whether the form closes. The clock and baud-rate forms call ControllerRT from
 * inside Action and show a failure in an error dialog while they stay open. The scan-mode and
 * password forms send nothing, and id 2 closes each of the four without applying.
 */
#include "shell/DeviceSettingDialogs.h"

#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "base/TextUtils.h"
#include "defs/Cord.h"
#include "forms/ClockPickers.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmItemType.h"
#include "net/MBResult.h"
#include "project/ControllerRT.h"
#include "project/RTResultCodes.h"
#include "runtime/ModbusRsp.h"

#include <QLineEdit>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// ---- scan mode ----

class CommSetScanModeForm : public Form {
public:
  // The rows are added in the order of the answer codes, so the row index is itself the result.
  // Setting *result_ to 0 last makes Apply on an untouched list answer AUTO instead of the 3 the
  // caller started with.
  CommSetScanModeForm(Form *parent, int32_t *result) : Form(kSetScanModeDialogId, nullptr, parent), result_(result) {
    for (const char *mode : {"AUTO", "ON", "OFF"})
      settext(kScanModeList, mode, -2);
    select(kScanModeList, 0);
    *result_ = 0;
  }

  bool newselect(int32_t id, int32_t sx, int32_t) override {
    if (id == kScanModeList && sx >= 0 && sx <= 2)
      *result_ = sx;
    return true;
  }

  // Apply leaves *result_ as newselect last stored it, while ids 2 and 5 overwrite it: choosing ON
  // and then cancelling answers 3, not 1.
  bool Action(int32_t id) override {
    if (id == kScanModeApply) {
      close();
    } else if (id == 2 || id == 5) {
      *result_ = 3;
      close();
    }
    return true;
  }

private:
  int32_t *result_;
};

// ---- date and time ----

class DateTimeForm : public Form {
public:
  DateTimeForm(Form *parent, ControllerRT &runtime, const std::vector<Cord> &devices)
      : Form(kDateTimeDialogId, nullptr, parent), runtime_(runtime), devices_(devices) {
    LocalSystemTimeNow(clock_);
    // Several devices have no single clock to show, so reading is switched off and only the common
    // write remains.
    if (devices_.size() > 1) {
      enable(kClockRead, false);
      settext(kClockWrite, "Write Device Clocks");
    }
    EnlargeClockTimeFont(*this, kClockTime);
    ShowClock();
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    TakePickedClock(id, value, kClockCalendar, kClockTime, clock_);
    return true;
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kClockComputer:
      LocalSystemTimeNow(clock_);
      ShowClock();
      break;
    case kClockRead:
      ReadDeviceClock();
      break;
    case kClockWrite:
      // A refused write is reported and the loop goes on, so one failing device does not keep the
      // later ones from being set. All receive the same clock_, which does not advance between the
      // writes.
      for (const Cord &device : devices_) {
        StatusResult result = runtime_.DevWriteRTC(device, clock_);
        if (result.code != kRTOK)
          ErrorDialog("Error.", result.text, this, 0);
      }
      break;
    case 2:
      close();
      break;
    default:
      break;
    }
    return true;
  }

private:
  void ReadDeviceClock() {
    // The button is enabled for an empty list too, so this test also keeps front() from being
    // called on an empty vector.
    if (devices_.size() != 1) {
      LocalSystemTimeNow(clock_);
      ShowClock();
      return;
    }
    // The answer goes into a local first, so a failed read leaves clock_ and the pickers as they
    // were.
    SYSTEMTIME device;
    StatusResult result = runtime_.DevReadRTC(devices_.front(), &device);
    if (result.code != kRTOK) {
      ErrorDialog("Error.", result.text, this, 0);
      return;
    }
    // The device answers a year within the century: 24 becomes 2024 before it reaches the pickers
    // and a later write.
    device.wYear = static_cast<uint16_t>(device.wYear + 2000);
    clock_ = device;
    ShowClock();
  }

  void ShowClock() { ShowClockPickers(*this, kClockCalendar, kClockTime, clock_); }

  ControllerRT &runtime_;
  std::vector<Cord> devices_;
  SYSTEMTIME clock_;
};

// ---- baud rate ----

struct BaudRate {
  const char *text;
  // The value written to the rate register. It is one more than the row index, so rate_ must go
  // through the table and not be sent itself.
  uint8_t code;
};
constexpr std::array<BaudRate, 5> kBaudRates = {{{"9600", 1}, {"19200", 2}, {"38400", 3}, {"57600", 4}, {"115000", 5}}};
/// The rate chosen last in this run of the program.
int32_t gBaudRateIndex = 1;
/// The device registers that hold the rates of its two ports.
constexpr uint8_t kCom1RateRegister = 12;
constexpr uint8_t kCom2RateRegister = 13;

class SetBaudRate : public Form {
public:
  SetBaudRate(Form *parent, ControllerRT &runtime, const Cord &device)
      : Form(kSetBaudRateDialogId, nullptr, parent), runtime_(runtime), device_(device),
        rate_(gBaudRateIndex) {
    setnum(kBaudCom1, 1);
    for (const BaudRate &rate : kBaudRates)
      settext(kBaudList, rate.text, -2);
    select(kBaudList, rate_);
  }

  bool newselect(int32_t id, int32_t sx, int32_t state) override {
    // Only the radio button being switched on counts; the event of the other one going off must
    // not change port_.
    if (id == kBaudCom1 && state)
      port_ = 0;
    else if (id == kBaudCom2 && state)
      port_ = 1;
    else if (id == kBaudList && sx >= 0 && sx < static_cast<int32_t>(kBaudRates.size()))
      rate_ = sx;
    return true;
  }

  bool Action(int32_t id) override {
    if (id == kBaudSet) {
      last_ = Send();
      if (last_.code == kRTOK) {
        // Remembered only after the whole of Send succeeded, so a failure or a cancel keeps the
        // former row for the next dialog.
        gBaudRateIndex = rate_;
        SplashSuccessDialog("Baud Rate Set", kIconInformation, "Successfully set the baud rate", this, 20);
        close();
      } else {
        ErrorDialog("Error.", last_.text, this, 0);
      }
    } else if (id == 2) {
      close();
    }
    return true;
  }

private:
  // One Modbus request whose answer the device gives: complete unless the
  // run time or the transport failed.
  StatusResult Transact(const uint8_t *request, int32_t length, std::unique_ptr<MBResult> &answer) {
    // The run time hands the result over as a raw pointer; answer takes ownership before any
    // check, so it is freed on the error paths too.
    MBResult *raw = nullptr;
    StatusResult result =
        runtime_.CommMBTransaction(device_, device_.GetDevAddr(), request, length, &raw, 1, 0);
    answer.reset(raw);
    if (result.code != kRTOK)
      return result;
    // A good code from the run time says only that the call went through. A timeout or a frame
    // error arrives as a result whose status is not 1.
    if (!answer || answer->GetStatus() != 1) {
      const char *text = answer ? answer->GetErrorText() : "no transaction result";
      return StatusResult(kRTDeviceError, text ? text : "");
    }
    return kResultOK;
  }

  // The device takes Modbus settings, then the rate of the port, then restarts with it.
  // Each step counts only when the device accepted it: the mode command with
  // its acknowledgement, the register write with its echo.
  StatusResult Send() {
    std::unique_ptr<MBResult> answer;
    const uint8_t modbusMode[] = {70, 14, 2};
    StatusResult result = Transact(modbusMode, sizeof modbusMode, answer);
    if (result.code != kRTOK)
      return result;
    result = CheckCmdAck(answer.get(), "Set Modbus mode");
    if (result.code != kRTOK)
      return result;
    // Write of one register: function 6, then register and value, each high byte first. The second
    // port at 115000 gives 6 0 13 0 5.
    const uint8_t writeRate[] = {6, 0, port_ == 0 ? kCom1RateRegister : kCom2RateRegister, 0,
                                 kBaudRates[static_cast<size_t>(rate_)].code};
    result = Transact(writeRate, sizeof writeRate, answer);
    if (result.code != kRTOK)
      return result;
    const uint8_t *pdu = answer->GetPDU();
    const int32_t pduLength = answer->GetPDULength();
    // Two bytes are the least the exception check below needs, as it reads pdu[1].
    if (!pdu || pduLength < 2)
      return StatusResult(kRTDeviceError, "Set baud rate: the device's answer is too short");
    // Modbus marks a refusal by setting the top bit of the function code, so 6 comes back as 0x86
    // with the exception code behind it.
    if (pdu[0] == (writeRate[0] | 0x80)) {
      char text[96];
      std::snprintf(text, sizeof text, "Set baud rate refused: Exception Response(%02x)", pdu[1]);
      return StatusResult(kRTDeviceError, text);
    }
    // The length is compared first, so memcmp never reads past a shorter answer.
    if (pduLength != static_cast<int32_t>(sizeof writeRate) || std::memcmp(pdu, writeRate, sizeof writeRate) != 0)
      return StatusResult(kRTDeviceError, "Set baud rate: the device did not confirm the new rate");
    // By now the device has confirmed the rate. A failing reset still makes Send fail, and the
    // dialog stays open.
    return runtime_.CommSendReset(device_, device_.GetDevAddr());
  }

  ControllerRT &runtime_;
  StatusResult last_;
  Cord device_;
  int32_t port_ = 0;
  int32_t rate_;
};

// ---- password ----

constexpr size_t kPasswordSize = 16;

// out must hold kPasswordSize bytes. At most 15 are copied and the terminator always follows, so
// an 18-byte text keeps its first 15.
void CopyDevicePassword(char *out, const char *text) {
  const size_t n = std::min(std::strlen(text ? text : ""), kPasswordSize - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

class SetPasswordForm : public Form {
public:
  SetPasswordForm(Form *parent, const char *previous, bool allowUseDefined)
      : Form(kSetPasswordDialogId, nullptr, parent) {
    CopyDevicePassword(previous_, previous);
    // The fields take no more than the buffers keep, so the user does not type characters that
    // CopyDevicePassword would drop unseen.
    for (int32_t id : {kPasswordPrevious, kPasswordNew})
      if (FrmItemType *item = intl() ? intl()->item(id) : nullptr)
        if (auto *edit = qobject_cast<QLineEdit *>(item->window.data()))
          edit->setMaxLength(static_cast<int>(kPasswordSize - 1));
    settext(kPasswordPrevious, previous_);
    setnum(kPasswordUseDefined, 0);
    show(kPasswordUseDefined, allowUseDefined);
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!value)
      return true;
    if (id == kPasswordPrevious)
      CopyDevicePassword(previous_, value->text());
    else if (id == kPasswordNew)
      CopyDevicePassword(new_, value->text());
    return true;
  }

  bool newselect(int32_t id, int32_t, int32_t state) override {
    if (id == kPasswordUseDefined)
      useDefined_ = state != 0;
    return true;
  }

  // Both buttons just close; cancelled_ is the only trace of which one it was, and the texts typed
  // so far stay in place.
  bool Action(int32_t id) override {
    if (id == kPasswordSet) {
      close();
    } else if (id == 2) {
      cancelled_ = true;
      close();
    }
    return true;
  }

  char previous_[kPasswordSize] = {};
  char new_[kPasswordSize] = {};
  bool useDefined_ = false;
  bool cancelled_ = false;
};

} // namespace

int32_t RunCommSetScanModeForm(Form *parent) {
  int32_t result = 3;
  CommSetScanModeForm form(parent, &result);
  form.domodal();
  return result;
}

void RunDateTimeForm(Form *parent, ControllerRT &runtime, const std::vector<Cord> &devices) {
  DateTimeForm form(parent, runtime, devices);
  form.domodal();
}

void RunSetBaudRate(Form *parent, ControllerRT &runtime, const Cord &device) {
  SetBaudRate form(parent, runtime, device);
  form.domodal();
}

int32_t RememberedBaudRateIndex() { return gBaudRateIndex; }

bool RunSetPasswordForm(Form *parent, char *previous, char *newPassword, bool *useDefined, bool allowUseDefined) {
  SetPasswordForm form(parent, previous, allowUseDefined);
  form.domodal();
  // The form worked on its own copy, so the caller's buffer changes only here, after the dialog
  // has ended.
  if (previous)
    CopyDevicePassword(previous, form.previous_);
  if (newPassword)
    CopyDevicePassword(newPassword, form.new_);
  if (useDefined)
    *useDefined = form.useDefined_;
  return !form.cancelled_;
}
