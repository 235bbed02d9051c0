#include "shell/ComFlashingForm.h"

#include "base/AsyncProgressMonitor.h"
#include "base/Blob.h"
#include "base/DirFiles.h"
#include "base/NameList.h"
#include "base/ProgramFolders.h"
#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "base/TextUtils.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "defs/Cord.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "project/ControllerRT.h"
#include "project/DeviceModels.h"
#include "project/RTResultCodes.h"
#include "runtime/HexFileReader.h"
#include "shellcore/OemConfig.h"

#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string FlashPrinted(const char *format, auto... args) {
  char text[1024];
  FormatText(text, sizeof text, format, args...);
  return text;
}

std::string HexBaseName(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LowerHexText(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

/// The number ending a file name before its extension; 0 without one.
int32_t HexNameNumber(const std::string &name) {
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  int value = 0;
  TrailingNumber(value, stem.c_str());
  return value;
}

int32_t GroupModel(int32_t ident) { return DeviceTypeFromIdent(ident); }

const char *GroupShortName(int32_t ident) {
  const int32_t model = GroupModel(ident);
  const char *name = model >= 0 && model < kHwCoreCodes ? ShortHwCoreNames[static_cast<size_t>(model)] : nullptr;
  return name ? name : "";
}

/// What the monitors of one dialog's flash jobs report, kept for the dialog
/// while it lives; the monitors outlive it, since the run time's jobs may.
struct FlashReports {
  std::mutex lock;
  std::vector<std::string> lines;
  int32_t errors = 0;
};

/// How far one device's flash job has come, as its monitor last heard.
struct DeviceFlashState {
  int32_t page = 0;
  int32_t pages = 0;
  bool ended = false;
  bool failed = false;
};

/// The monitor handed to the run time for one device's flash job.
class DeviceFlashMonitor : public AsyncProgressMonitor {
public:
  DeviceFlashMonitor(std::shared_ptr<FlashReports> reports, FormPoster poster, int32_t address)
      : reports_(std::move(reports)), poster_(std::move(poster)), address_(address) {}
  void Progress(int32_t page, int32_t pages) override {
    std::lock_guard<std::mutex> hold(lock_);
    state_.page = page;
    state_.pages = pages;
  }
  void Error(const char *text, int32_t, int32_t) override {
    {
      std::lock_guard<std::mutex> hold(reports_->lock);
      reports_->lines.push_back(FlashPrinted("Device(%d): %s\r\n", address_, text ? text : ""));
      ++reports_->errors;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      state_.ended = true;
      state_.failed = true;
    }
    poster_.post(0, 0);
  }
  void Done() override {
    std::lock_guard<std::mutex> hold(lock_);
    state_.ended = true;
  }
  DeviceFlashState State() {
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
  }
  bool IsDone() { return State().ended; }
  int32_t Address() const { return address_; }

private:
  std::shared_ptr<FlashReports> reports_;
  FormPoster poster_;
  int32_t address_;
  std::mutex lock_;
  DeviceFlashState state_;
};

/// The monitors handed out: a run time may report to one until its job ends,
/// so each stays until its job has ended, or until the program ends.
class FlashMonitorStore {
public:
  void Add(std::shared_ptr<DeviceFlashMonitor> monitor) {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(monitors_, [](const std::shared_ptr<DeviceFlashMonitor> &m) { return m->IsDone(); });
    monitors_.push_back(std::move(monitor));
  }

private:
  std::mutex lock_;
  std::vector<std::shared_ptr<DeviceFlashMonitor>> monitors_;
};

FlashMonitorStore &FlashMonitors() {
  static FlashMonitorStore store;
  return store;
}

class ComFlashingForm : public Form {
public:
  ComFlashingForm(Form *parent, ControllerRT &runtime, const Cord &comm, const std::vector<FlashGroup> &groups,
                  bool ask)
      : Form(kComFlashingDialogId, nullptr, parent), runtime_(runtime), comm_(comm), ask_(ask),
        reports_(std::make_shared<FlashReports>()) {
    folder_ = DataFolder();
    for (const FlashGroup &group : groups)
      groups_.push_back({group, 0});
  }

  /// Chooses the files, lays the rows out and says when there is nothing to flash.
  void Open() {
    std::vector<std::string> names;
    RefHolder<NameList> listing(CreateDirFiles((folder_ + "*.hex").c_str(), 0));
    for (int32_t i = 0; listing && i < listing->Count(); ++i)
      names.emplace_back(listing->Name(i));
    for (Group &group : groups_) {
      all_ += static_cast<int32_t>(group.group.addresses.size());
      group.group.file = ChooseHexFile(names, Word(group));
    }
    // The dialog has ten rows: device types past them wait for another run.
    for (size_t i = kFlashRows; i < groups_.size(); ++i) {
      const FlashGroup &left = groups_[i].group;
      std::string addresses;
      for (int32_t address : left.addresses)
        addresses += FlashPrinted(" Device(%d)", address);
      Log(FlashPrinted("Device type %s:%s not flashed in this run\r\n", GroupShortName(left.ident),
                       addresses.c_str()));
      all_ -= static_cast<int32_t>(left.addresses.size());
    }
    if (groups_.size() > kFlashRows)
      groups_.resize(kFlashRows);
    Layout();
    for (size_t i = 0; i < groups_.size(); ++i) {
      Group &group = groups_[i];
      group.row = static_cast<int32_t>(i);
      const FlashRowIds &row = kFlashRowIds[i];
      const std::string path = folder_ + group.group.file;
      settext(row.edit, path.c_str());
      readers_[i].reset(CreateHexFileReader(path.c_str()));
      settext(row.label, FlashPrinted("%s HEX file:", Word(group)).c_str());
      for (int32_t id : {row.edit, row.label, row.browse})
        show(id, true);
    }
    settext(kFlashButton, "Start Flashing");
    ShowLog();
    if (groups_.empty()) {
      showform();
      ErrorDialog("Error", "Please select a list of devices to be flashed", this, 0);
      closeRequested_ = true;
    }
  }

  bool Action(int32_t id) override {
    for (int32_t k = 0; k < kFlashRows; ++k)
      if (id == kFlashRowIds[k].browse) {
        Browse(k);
        return true;
      }
    if (id == kFlashButton) {
      ++presses_;
      if (presses_ == 1) {
        settext(kFlashButton, "Stop Flashing");
        StartNextGroup();
      } else if (presses_ == 2) {
        StopFlash();
        active_ = false;
      } else {
        StartNextGroup();
      }
    } else if (id == kFlashClose) {
      close();
    }
    return true;
  }

  void timer() override {
    if (closeRequested_) {
      close();
      return;
    }
    if (!active_)
      return;
    if (++ticks_ < 12)
      return;
    ticks_ = 0;
    Poll();
  }

  void usermsg(intptr_t, intptr_t) override { TakeReports(); }

private:
  struct Group {
    FlashGroup group;
    int32_t row;
  };

  static const char *Word(const Group &group) { return HexFileSearchWord(GroupModel(group.group.ident)); }

  // Hides the ten rows and stacks the rest of the dialog below the rows in
  // use; the job row shows only when more than one device is flashed.
  void Layout() {
    const int32_t rows = static_cast<int32_t>(groups_.size());
    const int32_t pitch = top(kFlashRowIds[1].edit) - top(kFlashRowIds[0].edit);
    for (const FlashRowIds &row : kFlashRowIds)
      for (int32_t id : {row.edit, row.label, row.browse})
        show(id, false);
    const int32_t shift = (kFlashRows - rows) * pitch;
    resize(kFlashHexBox, width(kFlashHexBox), height(kFlashHexBox) - shift);
    const bool jobRow = all_ > 1;
    for (int32_t id : {kFlashJobLabel, kFlashJobBar, kFlashJobPercent})
      show(id, jobRow);
    const int32_t jobShift = jobRow ? 0 : top(kFlashJobBar) - top(kFlashDeviceBar);
    for (int32_t id : {kFlashButton, kFlashStatusBox, kFlashStatusText, kFlashDeviceLabel, kFlashDeviceBar,
                       kFlashDevicePercent, kFlashJobLabel, kFlashJobBar, kFlashJobPercent})
      move(id, left(id), top(id) - shift);
    resize(kFlashStatusBox, width(kFlashStatusBox), height(kFlashStatusBox) - jobShift);
    for (int32_t id : {kFlashLogBox, kFlashLog, kFlashClose})
      move(id, left(id), top(id) - shift - jobShift);
    // The dialog ends three button heights below the top of "Close".
    if (QWidget *window = intl() ? intl()->window() : nullptr)
      resize(0, window->width(), top(kFlashClose) + 3 * height(kFlashClose));
  }

  void Browse(int32_t row) {
    std::string path = "*";
    if (!openfile(path, "HEX Files (*.HEX)\0*.HEX\0", folder_.c_str()))
      return;
    settext(kFlashRowIds[row].edit, path.c_str());
    readers_[static_cast<size_t>(row)].reset(CreateHexFileReader(path.c_str()));
  }

  // The reader of the last row still in the run whose file fits the first group's type.
  HexFileReader *ChooseReader() {
    HexFileReader *chosen = nullptr;
    for (const Group &group : groups_) {
      HexFileReader *reader = readers_[static_cast<size_t>(group.row)].get();
      if (reader && HexFileFits(reader->FileName(), Word(groups_.front())))
        chosen = reader;
    }
    return chosen;
  }

  void StartNextGroup() {
    while (!groups_.empty()) {
      Group &group = groups_.front();
      HexFileReader *reader = ChooseReader();
      if (!reader) {
        const char *name = GroupShortName(group.group.ident);
        if (ask_) {
          const int32_t answer = ContinueSkipStopDialog(
              "Hex Device miss-match",
              FlashPrinted("Cound not find a corresponding HEX file for device type:%s \r\n", name).c_str(), this);
          if (answer == 0) {
            for (int32_t address : group.group.addresses)
              Log(FlashPrinted("Device(%d): User continued flashing anyway", address));
            ShowLog();
            reader = readers_[static_cast<size_t>(group.row)].get();
          } else if (answer == 1) {
            for (int32_t address : group.group.addresses)
              Log(FlashPrinted("Cound not find a corresponding HEX file for device type:%s \r\n Skipping all  "
                               "Device: (%d)\r\n",
                               name, address));
            ShowLog();
            return;
          } else {
            StopFlash();
            return;
          }
        } else {
          const int32_t last = group.group.addresses.empty() ? 0 : group.group.addresses.back();
          active_ = false;
          Log(FlashPrinted("Skipping Device: (%d) - Cound not find a corresponding HEX file for device type:%s\r\n",
                           last, name));
          ShowLog();
          groups_.pop_front();
          continue;
        }
      }
      if (!reader || !StartGroup(group, *reader)) {
        groups_.pop_front();
        continue;
      }
      return;
    }
    Finish();
  }

  // Hands the group's devices to the run time's flash job: false when none took it.
  bool StartGroup(Group &group, HexFileReader &reader) {
    RefHolder<bStreamPlus> image(CreatebStreamPlus(HexFileReader::kRecordBodySize + 64));
    {
      pStreamWriter record(image.get(), HexFileReader::kRecordType, HexFileReader::kRecordVersion);
      reader.Write(record);
    }
    image_.assign(image->Data(), image->Data() + std::max<int64_t>(0, image->Size()));
    current_ = &reader;
    std::vector<int32_t> &addresses = group.group.addresses;
    // Devices of the groups before count as done for the job's overall value.
    groupBase_ = handled_;
    handled_ += static_cast<int32_t>(addresses.size());
    if (addresses.empty())
      return false;
    flashing_ = addresses.front();
    FetchLog();
    waiting_.assign(addresses.begin(), addresses.end());
    running_.clear();
    if (!StartWaiting())
      return false;
    flashing_ = running_.front()->Address();
    active_ = true;
    ticks_ = 0;
    return true;
  }

  // Hands the waiting devices of the group to the run time in order. A run
  // time that takes one flash at a time refuses the next while the one
  // before runs: that device waits for its turn. False when none of the
  // group's devices is being flashed.
  bool StartWaiting() {
    std::vector<int32_t> &addresses = groups_.front().group.addresses;
    while (!waiting_.empty()) {
      const int32_t address = waiting_.front();
      Cord device = comm_;
      device.SetLevel(3);
      device.SetDevAddr(address);
      auto monitor = std::make_shared<DeviceFlashMonitor>(reports_, poster(), address);
      FlashMonitors().Add(monitor);
      StatusResult result =
          runtime_.DevInitFlash(device, monitor.get(), image_.data(), static_cast<int32_t>(image_.size()));
      if (result.IsOK()) {
        running_.push_back(monitor);
      } else if (result.code == kRTJobRunning && !running_.empty()) {
        break;
      } else {
        ++failed_;
        ++groupBase_;
        Log(FlashPrinted("Device(%d): %s\r\n", address, result.text));
        std::erase(addresses, address);
      }
      waiting_.pop_front();
    }
    ShowLog();
    return !running_.empty();
  }

  void StopFlash() {
    if (!runtime_.CancelFlash(comm_).IsOK())
      return;
    presses_ = 0;
    settext(kFlashButton, "Start Flashing");
    // A device stopped between its erase and its last page keeps only part
    // of its firmware: the user must know which ones to flash again.
    std::string incomplete;
    for (const std::shared_ptr<DeviceFlashMonitor> &monitor : running_) {
      const DeviceFlashState state = monitor->State();
      if (hostedJob_ && state.ended && !state.failed)
        continue;
      Log(FlashPrinted("Device(%d): flashing stopped, its firmware is incomplete\r\n", monitor->Address()));
      incomplete += FlashPrinted(" Device(%d)", monitor->Address());
    }
    for (int32_t address : waiting_)
      Log(FlashPrinted("Device(%d): not flashed\r\n", address));
    if (!incomplete.empty())
      settext(kFlashStatusText, FlashPrinted("Flashing stopped. Incomplete:%s", incomplete.c_str()).c_str());
    ShowLog();
    // The devices not done stay in the group for a later start.
    if (active_)
      handled_ = groupBase_;
    running_.clear();
    waiting_.clear();
  }

  void Poll() {
    previousDone_ = done_;
    int32_t words[5] = {-1, 0, 0, 0, 0};
    StatusResult result = runtime_.FlashStatus(comm_, words);
    if (result.code == kResultNotImplemented.code) {
      hostedJob_ = true;
      PollMonitors();
      return;
    }
    if (!result.IsOK()) {
      // A status that cannot be had reads as a job that no longer runs.
      words[0] = -1;
      words[4] = 0;
      Log(FlashPrinted("%s\r\n", result.text));
      ShowLog();
    }
    const int32_t count = words[0], done = words[1], address = words[2], percent = words[3], active = words[4];
    if (active == 0 || count < 0) {
      // The devices of the job have ended; those that waited for it go next.
      groupBase_ += static_cast<int32_t>(running_.size());
      running_.clear();
      if (result.IsOK() && !waiting_.empty() && StartWaiting()) {
        FetchLog();
        return;
      }
      JobEnded();
      return;
    }
    done_ = groupBase_ + done;
    // The job has moved on to the next device: the one before is done.
    const bool moved = address != flashing_;
    if (moved) {
      flashing_ = address;
      if (!groups_.empty() && !groups_.front().group.addresses.empty())
        groups_.front().group.addresses.erase(groups_.front().group.addresses.begin());
    }
    ShowDevice(address, percent, moved);
  }

  // A run time that keeps no state of its flash jobs (the one hosted in this
  // program flashes one device at a time and answers the status request as
  // not implemented): each device's monitor tells how its flash goes, and the
  // next device is handed over when the one before has ended.
  void PollMonitors() {
    bool complete = false;
    while (!running_.empty() && running_.front()->IsDone()) {
      complete = !running_.front()->State().failed;
      std::erase(groups_.front().group.addresses, running_.front()->Address());
      running_.erase(running_.begin());
      ++groupBase_;
      if (running_.empty() && !waiting_.empty())
        StartWaiting();
    }
    TakeReports();
    if (running_.empty()) {
      JobEnded();
      return;
    }
    const DeviceFlashState state = running_.front()->State();
    const int32_t percent = state.pages > 0 ? state.page * 100 / state.pages : 0;
    previousDone_ = groupBase_;
    flashing_ = running_.front()->Address();
    ShowDevice(flashing_, percent, complete);
  }

  // The run time's job has ended: the next group, or the end of the run.
  void JobEnded() {
    active_ = false;
    if (!groups_.empty())
      groups_.pop_front();
    if (!groups_.empty())
      StartNextGroup();
    else
      Finish();
    FetchLog();
  }

  // The device being flashed and its percent; complete: the device before it
  // has just been flashed.
  void ShowDevice(int32_t address, int32_t percent, bool complete) {
    settext(kFlashDeviceLabel, FlashPrinted("Device (%d):", address).c_str());
    setnum(kFlashDeviceBar, percent);
    settext(kFlashDevicePercent, FlashPrinted("%d%%", percent).c_str());
    const double overall =
        all_ > 0 ? static_cast<double>(previousDone_) / all_ * 100.0 + static_cast<double>(percent) / all_ : 0.0;
    settext(kFlashJobPercent, FlashPrinted("%d%%", static_cast<int32_t>(overall)).c_str());
    if (static_cast<int32_t>(overall) != 0)
      setnum(kFlashJobBar, static_cast<int32_t>(overall));
    const char *ending = complete ? "Flashing Complete!" : "";
    settext(kFlashStatusText, FlashPrinted("Flashing Device(%d): \nHex File: %s \n%s", address,
                                           current_ ? current_->FileName() : "", ending)
                                  .c_str());
    FetchLog();
  }

  // The end of the run: complete only when every device started and none reported an error.
  void Finish() {
    TakeReports();
    int32_t errors = 0;
    {
      std::lock_guard<std::mutex> hold(reports_->lock);
      errors = reports_->errors;
    }
    if (failed_ == 0 && errors == 0) {
      settext(kFlashDevicePercent, "100%");
      settext(kFlashJobPercent, "100%");
      setnum(kFlashJobBar, 100);
    } else {
      settext(kFlashStatusText,
              FlashPrinted("Flashing ended: %d device(s) failed to start, %d error(s) reported. See the log.",
                           failed_, errors)
                  .c_str());
    }
    enable(kFlashButton, false);
  }

  void FetchLog() {
    Blob *raw = nullptr;
    StatusResult result = runtime_.GetFlashLog(comm_, &raw);
    std::unique_ptr<Blob> text(raw);
    if (!result.IsOK() || !text || !text->Data())
      return;
    const char *bytes = reinterpret_cast<const char *>(text->Data());
    Log(std::string(bytes, strnlen(bytes, static_cast<size_t>(std::max(0, text->Size())))));
    ShowLog();
  }

  void TakeReports() {
    std::vector<std::string> lines;
    {
      std::lock_guard<std::mutex> hold(reports_->lock);
      lines.swap(reports_->lines);
    }
    for (const std::string &line : lines)
      Log(line);
    if (!lines.empty())
      ShowLog();
  }

  void Log(const std::string &text) {
    const size_t room = kFlashLogSize - 1 - std::min(log_.size(), kFlashLogSize - 1);
    log_.append(text, 0, std::min(room, text.size()));
  }
  void ShowLog() { settext(kFlashLog, log_.c_str()); }

  ControllerRT &runtime_;
  Cord comm_;
  std::string folder_;
  std::unique_ptr<HexFileReader> readers_[kFlashRows];
  HexFileReader *current_ = nullptr;
  bool active_ = false;
  int32_t presses_ = 0;
  int32_t flashing_ = 0;
  bool ask_;
  int32_t done_ = 0;
  int32_t groupBase_ = 0;
  int32_t handled_ = 0;
  int32_t previousDone_ = 0;
  int32_t all_ = 0;
  bool closeRequested_ = false;
  int32_t ticks_ = 0;
  std::deque<Group> groups_;
  int32_t failed_ = 0;
  // The image record of the current group, the group's devices not yet
  // handed to the run time, and the monitors of those being flashed.
  std::vector<uint8_t> image_;
  std::deque<int32_t> waiting_;
  std::vector<std::shared_ptr<DeviceFlashMonitor>> running_;
  // Whether the run time answered the status request as not implemented.
  bool hostedJob_ = false;
  std::string log_;
  std::shared_ptr<FlashReports> reports_;
};

} // namespace

bool HexFileFits(const std::string &path, const char *word) {
  const std::string name = LowerHexText(HexBaseName(path));
  const std::string wanted = LowerHexText(std::string(word ? word : "") + "_");
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".hex") == 0 &&
         name.find(wanted) != std::string::npos && name.find(wanted) + wanted.size() <= name.size() - 4;
}

std::string ChooseHexFile(const std::vector<std::string> &names, const char *word) {
  std::string chosen;
  int32_t best = 0;
  for (const std::string &name : names) {
    if (!HexFileFits(name, word))
      continue;
    const int32_t number = HexNameNumber(name);
    if (chosen.empty() || number > best) {
      chosen = name;
      best = number;
    }
  }
  return chosen;
}

void RunComFlashingForm(Form *parent, ControllerRT &runtime, const Cord &comm, const std::vector<FlashGroup> &groups,
                        bool ask) {
  ComFlashingForm form(parent, runtime, comm, groups, ask);
  form.settext(0, "Com Flashing Dialog");
  form.Open();
  form.domodal();
}
