/*
 * Runs jobs in small steps from the timer of a modal dialog, and waits in a second modal prompt
 * until a device read stops answering busy. The entry functions at the end build the job and the
 * form on the stack, block in domodal, and return a result byte that the form writes through a
 * pointer. On a step the first form calls the job's Poll, shows what it reports, and moves its
 * state on; the state is then acted on one step later. Aborting only sets flags, so a job learns
 * of it at its next Poll.
 */
#include "shell/ProgressPoll.h"

#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/RTResultCodes.h"
#include "shell/ProgressDialogs.h"

#include <algorithm>
#include <cstdio>

namespace {

const ProgressItemDef kPollBarDef(kProgressBar, 0, 100, 1, 0);
const ItemDef *const kPollDefs[] = {&kPollBarDef, nullptr};

class ProgressPollForm : public Form {
public:
  // Polling is the starting state. Idle is entered only after an unknown answer, and no step leads
  // out of it, so the dialog then stays open until the user closes it.
  enum State : int32_t { kIdle = 0, kPolling = 1, kFinished = 2, kFailed = 3 };

  ProgressPollForm(Form *parent, const char *caption, ProgressPollParent &job, uint8_t *result)
      : Form(kProgressDialogId, kPollDefs, parent, true), job_(job), result_(result) {
    *result_ = 0;
    // The result byte is already 0 here, so each way out that writes nothing, such as Escape or a
    // failure, reads as "not finished".
    settext(0, caption ? caption : "");
    show(kProgressCloseButton, true);
  }

  void timer() override {
    // Ten ticks count 10 down to 0 and the eleventh falls through, so steps come on ticks 11, 22,
    // 33 and so on.
    if (countdown_ > 0) {
      --countdown_;
      return;
    }
    // Reloaded before the busy test, so the rhythm also runs on under an open box.
    countdown_ = kPollTickCountdown;
    // A modal box opened inside a poll runs the ticks on; they must not poll again.
    if (busy_)
      return;
    busy_ = 1;
    Step();
    busy_ = 0;
  }

  bool Action(int32_t id) override {
    // Id 2 aborts and closes at once, leaving the result 0. The close button only aborts: the form
    // stays up until the job has answered 1 and a further step closes it.
    if (id == 2) {
      AbortJob();
      close();
    } else if (id == kProgressCloseButton) {
      AbortJob();
    }
    return true;
  }

private:
  void AbortJob() {
    aborted_ = true;
    job_.Abort();
  }

  void Step() {
    switch (state_) {
    case kPolling: {
      float percentage = 0;
      const char *status = nullptr;
      const char *error = nullptr;
      switch (job_.Poll(&percentage, &status, &error)) {
      case 0:
        settext(kProgressStatusText, status ? status : "");
        setdouble(kProgressBar, percentage);
        break;
      case 1:
        state_ = kFinished;
        break;
      case 2:
        // The box returns only when dismissed. Until then the state is still polling, so the busy
        // byte alone holds back a second Poll.
        ErrorDialog("Error", error ? error : "", this, 0);
        state_ = kFailed;
        break;
      default:
        state_ = kIdle;
        break;
      }
      break;
    }
    case kFinished:
      // A job the user aborted answers "finished" too; it did not finish.
      *result_ = aborted_ ? 0 : 1;
      close();
      break;
    case kFailed:
      close();
      break;
    default:
      break;
    }
  }

  ProgressPollParent &job_;
  uint8_t *result_;
  int32_t state_ = kPolling;
  int32_t countdown_ = kPollTickCountdown;
  uint8_t busy_ = 0;
  bool aborted_ = false;
};

// The prompt answers 1 unless Cancel or Escape end it first; it closes once
// a read of the device's first block is no longer busy.
class WaitForDev : public Form {
public:
  // The result starts at 1, and only Cancel or Escape turns it to 0, so a close from the timer
  // counts as an answer.
  WaitForDev(Form *parent, uint8_t *result, DeviceDef &device, ControllerRT &runtime)
      : Form(kWaitForDeviceDialogId, nullptr, parent, true), result_(result), device_(device), runtime_(runtime) {
    *result_ = 1;
  }

  // There is no countdown here: each tick reads block 0. The value read is dropped; only the code
  // matters, and an error other than busy ends the wait as well.
  void timer() override {
    Cord block;
    device_.GetBlockCord(block, 0);
    float value = 0;
    if (runtime_.DevGetV(block, &value).code != kRTBusy)
      close();
  }

  bool Action(int32_t id) override {
    if (id == kPromptCancel || id == kPromptEscape) {
      *result_ = 0;
      close();
    }
    return true;
  }

private:
  uint8_t *result_;
  DeviceDef &device_;
  ControllerRT &runtime_;
};

} // namespace

uint8_t RunProgressPoll(Form *parent, const char *caption, ProgressPollParent &job) {
  uint8_t result = 0;
  ProgressPollForm form(parent, caption, job, &result);
  form.domodal();
  return result;
}

void SendHistData::ShowProgress(float *percentage, const char **status) {
  // A zero count would divide by zero below. With 3 devices, device 1 gives 10 + 1 * 90 / 3 = 40;
  // number 5 is capped to 3 and gives 100, though the text still says 5.
  if (current_ != 0 && count_ != 0) {
    snprintf(status_, sizeof status_, "Sendiing History Data for Device %d of %d ...", current_, count_);
    *percentage = static_cast<float>(10 + std::min(current_, count_) * 90 / count_);
  } else {
    snprintf(status_, sizeof status_, "Starting History Data Send ...");
    *percentage = 10;
  }
  *status = status_;
}

int32_t SendHistData::Poll(float *percentage, const char **status, const char **error) {
  // Tested before anything else, so a job aborted before its first poll never calls the run time.
  if (aborted_) {
    snprintf(status_, sizeof status_, "Send Aborted");
    *status = status_;
    return 1;
  }
  if (finished_)
    return 1;
  if (!started_) {
    const StatusResult r = runtime_.ForceHistSend(&count_);
    if (!r.IsOK()) {
      SetError("Error:%s, initiating send history data.", r.text);
      *error = ErrorText();
      return 2;
    }
    started_ = 1;
    *percentage = 5;
    snprintf(status_, sizeof status_, "History Data Send Initiated.");
    *status = status_;
    return 0;
  }
  int32_t unused = 0, done = 0, succeeded = 0;
  const StatusResult r = runtime_.GetHistSendInfo(&current_, &unused, &done, &succeeded);
  if (!r.IsOK()) {
    SetError("Error:%s, sending history data.", r.text);
    *error = ErrorText();
    return 2;
  }
  if (done && !succeeded) {
    SetError("Error: failed to send history data.");
    *error = ErrorText();
    return 2;
  }
  // The end is answered on the next poll, so this one can still show the last progress.
  if (done)
    finished_ = 1;
  ShowProgress(percentage, status);
  return 0;
}

int32_t NetSpeedTest::Poll(float *percentage, const char **status, const char **error) {
  if (aborted_) {
    snprintf(status_, sizeof status_, "Speed Test Aborted");
    *status = status_;
    return 1;
  }
  if (!started_) {
    // The first poll sends no ping; it only puts the opening text on the dialog.
    started_ = 1;
    *percentage = 5;
    snprintf(status_, sizeof status_, "SpeedTest Initiated.");
    *status = status_;
    return 0;
  }
  if (tests_ < kTests) {
    // Counted before the ping, so an error names the ping that failed, such as 4 of 10.
    ++tests_;
    watch_.Restart();
    const StatusResult r = runtime_.Ping();
    if (!r.IsOK()) {
      SetError("Error:%s, on Speed Test %d of %d.", r.text, tests_, kTests);
      *error = ErrorText();
      return 2;
    }
    const float t = static_cast<float>(watch_.Seconds() * 1000.0);
    sum_ += t;
    maximum_ = std::max(maximum_, t);
    // The smallest time measured, whatever its size.
    minimum_ = tests_ == 1 ? t : std::min(minimum_, t);
    // The bar goes from 1 * 90 / 10 + 10 = 19 after the first ping to 100 after the tenth.
    snprintf(status_, sizeof status_, "Speed Test %d of %d ...", tests_, kTests);
    *status = status_;
    *percentage = static_cast<float>(tests_ * 90 / kTests + 10);
    return 0;
  }
  char text[256];
  snprintf(text, sizeof text, "AVG MS: %f\r\nMIN MS: %f\r\n MAX MS: %f", sum_ / kTests, minimum_, maximum_);
  // Reached on the twelfth poll, after the opening one and ten good pings. The button pressed is
  // ignored; the answer is 1 either way.
  OkCancelDialog("Speed Test Results", 0, text, parent_, 0, "OK", "Cancel");
  return 1;
}

bool ForceSendHistData(Form *parent, ControllerRT &runtime) {
  SendHistData job(runtime);
  return RunProgressPoll(parent, "Force Send History Data", job) != 0;
}

bool RunNetSpeedTest(Form *parent, ControllerRT &runtime) {
  NetSpeedTest job(parent, runtime);
  return RunProgressPoll(parent, "Vexo's Network Speed Test", job) != 0;
}

uint8_t WaitForDeviceScan(Form *parent, DeviceDef &device, ControllerRT &runtime) {
  // The form's constructor overwrites this 0 with 1.
  uint8_t result = 0;
  WaitForDev prompt(parent, &result, device, runtime);
  char message[128];
  snprintf(message, sizeof message, "Waiting for device(%d) to be scanned", device.GetAddress());
  prompt.settext(kPromptMessage, message);
  prompt.domodal();
  return result;
}
