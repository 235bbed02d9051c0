// The multi-device upload dialog and its device cycle.
#include "shell/UploadMultiForm.h"

#include "base/AsyncProgressMonitor.h"
#include "base/StatusResult.h"
#include "base/TextUtils.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/ItemDef.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/RTResultCodes.h"
#include "shell/DeviceUpload.h"
#include "shell/QNMainForm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

const ProgressItemDef kUploadMultiPageBarDef(kUploadMultiPageBar, 0, 100, 1, 0);
const ProgressItemDef kUploadMultiDeviceBarDef(kUploadMultiDeviceBar, 0, 100, 1, 0);
const ItemDef *const kUploadMultiDefs[] = {&kUploadMultiPageBarDef, &kUploadMultiDeviceBarDef, nullptr};

/// The upload job's reports as posted to the dialog.
enum UploadMultiPost : intptr_t { kMultiProgress = 0, kMultiError = 1, kMultiDone = 2 };

/// How many failed addresses the report lists before it skips to the last.
constexpr size_t kListedFailures = 12;

std::string MultiPrinted(const char *format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

/// The monitor of one device's upload job. It keeps what the job reports
/// and posts it to the dialog, which may be gone by then (the post is then
/// dropped); it lives until its job has ended, however long the dialog does.
class UploadJobMonitor : public AsyncProgressMonitor {
public:
  UploadJobMonitor(FormPoster poster, intptr_t job) : poster_(std::move(poster)), job_(job) {}

  void Progress(int32_t page, int32_t pages) override {
    std::lock_guard<std::mutex> hold(lock_);
    page_ = page;
    pages_ = pages;
    poster_.post(kMultiProgress, job_);
  }
  void Error(const char *text, int32_t page, int32_t pages) override {
    std::lock_guard<std::mutex> hold(lock_);
    page_ = page;
    pages_ = pages;
    error_ = text ? text : "";
    ended_ = true;
    poster_.post(kMultiError, job_);
  }
  void Done() override {
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    poster_.post(kMultiDone, job_);
  }

  void Read(int32_t &page, int32_t &pages) {
    std::lock_guard<std::mutex> hold(lock_);
    page = page_;
    pages = pages_;
  }
  std::string ErrorText() {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
  }
  bool Ended() {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_;
  }

private:
  std::mutex lock_;
  FormPoster poster_;
  const intptr_t job_;
  int32_t page_ = 0;
  int32_t pages_ = 0;
  std::string error_;
  bool ended_ = false;
};

/// The monitors of upload jobs that may still run. One that has reported
/// its end is let go when the next job starts.
class UploadJobMonitors {
public:
  std::shared_ptr<UploadJobMonitor> Start(FormPoster poster, intptr_t job) {
    auto monitor = std::make_shared<UploadJobMonitor>(std::move(poster), job);
    std::lock_guard<std::mutex> hold(lock_);
    running_.erase(std::remove_if(running_.begin(), running_.end(), [](const auto &m) { return m->Ended(); }),
                   running_.end());
    running_.push_back(monitor);
    return monitor;
  }
  /// A job that never started holds nothing.
  void Drop(const std::shared_ptr<UploadJobMonitor> &monitor) {
    std::lock_guard<std::mutex> hold(lock_);
    running_.erase(std::remove(running_.begin(), running_.end(), monitor), running_.end());
  }

private:
  std::mutex lock_;
  std::vector<std::shared_ptr<UploadJobMonitor>> running_;
};

UploadJobMonitors &TheUploadJobMonitors() {
  // Never destroyed: a job may end while the program does.
  static auto *monitors = new UploadJobMonitors;
  return *monitors;
}

Cord CordOfUploadDevice(DeviceDef &device) {
  Cord cord;
  device.GetDeviceCord(cord);
  return cord;
}

class UploadMultiForm : public Form {
public:
  UploadMultiForm(Form *parent, UploadsDlgParent *owner, ControllerRT &rt, const DeviceDefList &devices,
                  const char *knownPassword, const char *newPassword)
      : Form(kUploadMultiDialogId, kUploadMultiDefs, parent, true), owner_(owner), rt_(rt), devices_(devices) {
    CopyText(knownPassword_, knownPassword ? knownPassword : "", static_cast<int>(sizeof knownPassword_));
    CopyText(newPassword_, newPassword ? newPassword : "", static_cast<int>(sizeof newPassword_));
  }

  bool result() const { return result_; }
  const std::string &message() const { return message_; }

  bool Action(int32_t id) override {
    if (id == kUploadMultiCancel) {
      settext(kUploadMultiDevice, "Canceling uploads...");
      cancel_ = true;
    }
    return true;
  }

  void timer() override {
    if (busy_ || closed_)
      return;
    if (!cancel_ && index_ < devices_.size())
      Step();
    else
      Finish();
  }

  void usermsg(intptr_t kind, intptr_t job) override {
    // Reports of an earlier job of this dialog are stale.
    if (!monitor_ || job != job_)
      return;
    switch (kind) {
    case kMultiProgress: {
      int32_t page = 0, pages = 0;
      monitor_->Read(page, pages);
      if (page != 0 && pages != 0) {
        DeviceDef *device = Current();
        settext(kUploadMultiStatus,
                device ? MultiPrinted("%s Page %d of %d", device->CordText(CordOfUploadDevice(*device)), page, pages)
                             .c_str()
                       : MultiPrinted("Page %d of %d", page, pages).c_str());
        setdouble(kUploadMultiPageBar, page * 100 / pages);
      } else {
        settext(kUploadMultiStatus, "Starting upload...");
        setdouble(kUploadMultiPageBar, 0);
      }
      break;
    }
    case kMultiError:
      lastError_ = monitor_->ErrorText();
      Failed();
      step_ = Next;
      monitor_.reset();
      break;
    case kMultiDone:
      step_ = Next;
      monitor_.reset();
      if (owner_ && Current())
        owner_->UploadDone(*Current());
      break;
    default:
      break;
    }
  }

private:
  enum CycleStep { Start, Prechecks, StartUpload, Uploading, Next };

  DeviceDef *Current() { return index_ < devices_.size() ? devices_[index_].get() : nullptr; }
  void Failed() {
    if (DeviceDef *device = Current())
      failed_.push_back(device->GetAddress());
  }

  void Step() {
    DeviceDef &device = *devices_[index_];
    const int32_t count = static_cast<int32_t>(devices_.size());
    const int32_t number = static_cast<int32_t>(index_) + 1;
    switch (step_) {
    case Start:
      settext(kUploadMultiDevice, MultiPrinted("Uploading Device %d of %d\r\n", number, count).c_str());
      setdouble(kUploadMultiDeviceBar, number * 100 / count);
      settext(kUploadMultiStatus, "Upload prechecks  ");
      setdouble(kUploadMultiPageBar, 1);
      step_ = Prechecks;
      break;
    case Prechecks: {
      // A synchronisation prompt of the prechecks runs a loop of its own,
      // which goes on delivering ticks.
      busy_ = true;
      settext(kUploadMultiStatus, "Upload prechecks . ");
      setdouble(kUploadMultiPageBar, 2);
      ControllerRT *rt = ControllerRTForCord(CordOfUploadDevice(device));
      char error[kUploadErrorTextSize] = {};
      if (rt && RunUploadPrechecks(*rt, device, knownPassword_, newPassword_, image_, record_, error, sizeof error)) {
        step_ = StartUpload;
      } else {
        Failed();
        step_ = Next;
      }
      busy_ = false;
      break;
    }
    case StartUpload: {
      // The start's resynchronisation may show a prompt or the definition
      // upload, whose loops go on delivering ticks: the step must not run
      // again for the same device meanwhile.
      busy_ = true;
      settext(kUploadMultiStatus, "Upload prechecks ... ");
      setdouble(kUploadMultiPageBar, 4);
      const Cord cord = CordOfUploadDevice(device);
      ControllerRT *rt = ControllerRTForCord(cord);
      bool started = false;
      if (rt && image_) {
        bool scanning = false;
        if (rt->DevGetStatus(cord, &scanning).code == kRTDeviceNotInSync)
          rt->DevSyncDef(cord, device);
        job_ += 1;
        // The job's own monitor: what a failed start drops is the monitor
        // made for it, whatever the dialog holds by then.
        const std::shared_ptr<UploadJobMonitor> monitor = TheUploadJobMonitors().Start(poster(), job_);
        monitor_ = monitor;
        char error[kUploadErrorTextSize] = {};
        started = StartProgramUpload(*rt, device, *image_, monitor.get(), error, sizeof error);
        if (!started) {
          TheUploadJobMonitors().Drop(monitor);
          if (monitor_ == monitor)
            monitor_.reset();
        }
      }
      if (started) {
        step_ = Uploading;
      } else {
        Failed();
        step_ = Next;
      }
      busy_ = false;
      break;
    }
    case Uploading:
      break;
    case Next:
      ++index_;
      step_ = Start;
      break;
    }
  }

  void Finish() {
    busy_ = true;
    if (!failed_.empty()) {
      result_ = false;
      message_ = FailedUploadsMessage(failed_, devices_.size());
    }
    if (!cancel_ && !devices_.empty() && index_ >= devices_.size() && theMainForm) {
      char error[kUploadErrorTextSize] = {};
      theMainForm->SyncParentController(rt_, CordOfUploadDevice(*devices_.front()), error);
    }
    closed_ = true;
    // A job still running keeps its monitor; its reports go nowhere now.
    monitor_.reset();
    close();
  }

  UploadsDlgParent *owner_;
  ControllerRT &rt_;
  const DeviceDefList &devices_;
  char knownPassword_[256] = {};
  char newPassword_[256] = {};
  std::vector<int32_t> failed_;
  size_t index_ = 0;
  DevPreConfigInfo record_;
  RefHolder<qnHwProg> image_;
  CycleStep step_ = Start;
  std::string lastError_;
  std::shared_ptr<UploadJobMonitor> monitor_;
  intptr_t job_ = 0;
  bool busy_ = false;
  bool cancel_ = false;
  bool closed_ = false;
  bool result_ = true;
  std::string message_;
};

} // namespace

std::string FailedUploadsMessage(const std::vector<int32_t> &failed, size_t count) {
  std::string list;
  for (size_t i = 0; i < failed.size(); ++i) {
    if (i > 0)
      list += ", ";
    list += std::to_string(failed[i]);
    // Exactly twelve are all listed once; of more, the last follows.
    if (i + 1 == kListedFailures && failed.size() > kListedFailures) {
      list += " ... " + std::to_string(failed.back());
      break;
    }
  }
  char text[256];
  std::snprintf(text, sizeof text, "%d/%d Failed\nDevice%s (%s) failed to complete uploading ",
                static_cast<int>(failed.size()), static_cast<int>(count), failed.size() == 1 ? "" : "s",
                list.c_str());
  return text;
}

bool RunUploadMultiForm(Form *parent, UploadsDlgParent *owner, int32_t x, int32_t y, ControllerRT &rt,
                        const DeviceDefList &devices, const char *knownPassword, const char *newPassword,
                        char *message) {
  auto form = std::make_unique<UploadMultiForm>(parent, owner, rt, devices, knownPassword, newPassword);
  form->moveform(x, y);
  form->showform();
  form->domodal();
  if (message)
    CopyText(message, form->message().c_str(), 256);
  return form->result();
}
