/*
 * Reads the non-volatile values of one device into a capture file, and writes such a capture back
 * to one or more devices. RunReadNV and RunWriteNV collect the addresses and run a modal dialog,
 * whose timer does the device traffic while running_ is set. The capture file links the two jobs:
 * reading stores the raw data with the device's program id, and writing refuses a capture whose id
 * differs from the program file's or the device's. Failures go to the main form's log and set a
 * flag, which the job reads after the dialog closes and before destroying it.
 */
#include "ferrantwin/FerrantNvJobs.h"

#include "base/FileServices.h"
#include "base/FileTime.h"
#include "base/FilePath.h"
#include "base/StatusResult.h"
#include "blocks/FncBlkDef.h"
#include "ferrant/FerrantProgramFile.h"
#include "ferrant/NvCapture.h"
#include "ferrantwin/FerrantJobForm.h"
#include "ferrantwin/FerrantMainForm.h"
#include "ferrantwin/FerrantProgressForm.h"
#include "forms/CommonDialogs.h"
#include "forms/FormValue.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char *kNvNoTransport = "No connection to the devices.";

// Lowest byte first, whatever the machine's byte order: 0x0102 gives 2, 1 and then six zeros. Both
// jobs compare and store ids in this form.
std::array<uint8_t, 8> IdBytes(uint64_t id) {
  std::array<uint8_t, 8> bytes{};
  for (int i = 0; i < 8; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(id >> (8 * i));
  return bytes;
}

bool IsDigitalBlockType(int32_t type) { return IsDigitalType(type); }

/// What both dialogs share: the list of the devices and the stop at the end.
class FerrantNvDialog : public FerrantJobForm {
public:
  FerrantNvDialog(int32_t id, FerrantMainForm &main, std::vector<int> addresses)
      : FerrantJobForm(id, main, std::move(addresses)) {
    // Walks the member and not the parameter, which has been moved from by now. Rows are added in
    // address order, so a row number is also an index into addresses_.
    for (int address : addresses_) {
      char line[32];
      std::snprintf(line, sizeof line, "dev(%d)", address);
      settext(kNvList, line);
    }
  }

protected:
  // Ends the job from within a timer tick. The progress form may already be closed, hence the
  // test; closing the dialog itself lets domodal return.
  void stop() {
    running_ = false;
    if (progress_ && progress_->isopen())
      progress_->close();
    close();
  }
};

class FerrantReadNVForm : public FerrantNvDialog {
public:
  FerrantReadNVForm(FerrantMainForm &main, std::vector<int> addresses)
      : FerrantNvDialog(kFerrantReadNVDialog, main, std::move(addresses)) {
    select(kNvList, 0);
  }
  bool newselect(int32_t id, int32_t sx, int32_t) override {
    // A row outside the list leaves the former choice, so index_ stays a valid index for timer().
    if (id == kNvList && sx >= 0 && sx < static_cast<int32_t>(addresses_.size()))
      index_ = sx;
    return true;
  }
  bool Action(int32_t id) override {
    if (id == kNvStart) {
      start("Read Non-Volatiles");
      return true;
    }
    return FerrantNvDialog::Action(id);
  }
  // The whole read happens in one tick, for the one selected device, and each way out after the
  // first test ends in stop().
  void timer() override {
    if (!running_)
      return;
    const int address = addresses_[static_cast<size_t>(index_)];
    DevIdentInfo info;
    // Having no transport becomes an ordinary failed result, so it takes the same path as a device
    // that does not answer.
    StatusResult result = net_ ? DevIdentScan(*net_, address, info) : StatusResult(kRTSendError, kNvNoTransport);
    NvCapture capture;
    if (result.code == kRTOK) {
      // The id comes from the scan just made and is stored with the data, so that a later write
      // can tell which program the values belong to.
      capture.programId = IdBytes(info.programId);
      capture.time = UtcFileTimeNow();
      int count = 0;
      result = DevScanChunked(*net_, address, capture.data.data(), kNvScanDataSize, count);
      capture.length = count;
    }
    if (result.code != kRTOK) {
      main_.Log(0, "%s", result.text);
      error_ = true;
      stop();
      return;
    }
    progress_->Done();
    const std::vector<uint8_t> bytes = NvCaptureBytes(capture);
    if (WriteWholeFile(NvCaptureFilePath().c_str(), bytes.data(), bytes.size(), nullptr)) {
      main_.Log(5, "Successfully Read NV on dev(%d)", address);
    } else {
      main_.Log(0, "File Error");
      error_ = true;
    }
    stop();
  }

private:
  int index_ = 0;
};

class FerrantWriteNVForm : public FerrantNvDialog {
public:
  FerrantWriteNVForm(FerrantMainForm &main, std::vector<int> addresses)
      : FerrantNvDialog(kFerrantWriteNVDialog, main, std::move(addresses)), selected_(addresses_),
        path_(main.settings().programPath) {
    // All devices start selected, matching selected_, which the initializer list copied from
    // addresses_.
    for (size_t row = 0; row < addresses_.size(); ++row)
      select(kNvList, static_cast<int32_t>(row));
    settext(kNvPath, path_.c_str());
  }
  bool closing() override {
    // The path is kept for the next time however the dialog is left. A path longer than the field
    // is cut and still terminated.
    std::snprintf(main_.settings().programPath, sizeof main_.settings().programPath, "%s", path_.c_str());
    return true;
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kNvList && value && value->selectlist()) {
      // Rebuilt from the rows on each change, in list order: with addresses 1, 3, 5 and rows 0 and
      // 2 selected it becomes 1, 5.
      selected_.clear();
      for (size_t row = 0; row < addresses_.size(); ++row)
        if (value->selectlist()->at(static_cast<int32_t>(row)))
          selected_.push_back(addresses_[row]);
    } else if (id == kNvPath) {
      path_ = value && value->text() ? value->text() : "";
    }
    return true;
  }
  bool Action(int32_t id) override {
    switch (id) {
    case kNvBrowse: {
      const FilePath current(path_.c_str());
      std::string chosen = current.Name().empty() ? std::string() : current.Text(kPathName | kPathExtension);
      const std::string folder = current.Text(kPathDrive | kPathFolder);
      // The filter is a pair of label and pattern separated by null characters; the literal's own
      // terminator supplies the closing one. A cancelled dialog leaves path_ as it was.
      if (openfile(chosen, "Program Files (*.TXT)\0*.txt\0", folder.c_str())) {
        path_ = chosen;
        settext(kNvPath, path_.c_str());
      }
      return true;
    }
    case kNvStart:
      // The dialog stays open after a finished run, so a second Start must begin again at the
      // first selected device.
      next_ = 0;
      start("Write Non-Volatiles");
      return true;
    default:
      return FerrantNvDialog::Action(id);
    }
  }
  // Handles one device per tick. Once the list is used up, or if nothing was selected, the run
  // ends but the dialog stays open. A failed prepare() ends the whole job, since no device could
  // be written; a failure in writeDevice() only sets the error flag, and the next tick goes on
  // with the next device.
  void timer() override {
    if (!running_)
      return;
    if (next_ >= static_cast<int>(selected_.size())) {
      running_ = false;
      progress_->Done();
      return;
    }
    const int address = selected_[static_cast<size_t>(next_)];
    if (!prepare()) {
      error_ = true;
      stop();
      return;
    }
    writeDevice(address);
    ++next_;
  }

private:
  // Reads the program file and the capture again for each device and builds plan_ from them. On
  // false the reason has already been logged.
  bool prepare() {
    // An empty path counts as blank too, because the loop then finds no character to object to.
    bool blank = true;
    for (char c : path_)
      blank = blank && (c == ' ' || c == '\t');
    if (blank) {
      main_.Log(0, "No valid hex file selected.");
      return false;
    }
    std::vector<uint8_t> text, captureBytes;
    if (!ReadFileBytes(path_.c_str(), text)) {
      main_.Log(0, "Can't read QN program file %s", path_.c_str());
      return false;
    }
    if (!ReadFileBytes(NvCaptureFilePath().c_str(), captureBytes) ||
        !ReadNvCapture(captureBytes.data(), captureBytes.size(), capture_)) {
      main_.Log(0, "rawNVbuf File Error");
      return false;
    }
    const std::vector<uint8_t> image =
        ProgramTextImage(reinterpret_cast<const char *>(text.data()), text.size());
    if (image.empty()) {
      main_.Log(0, "Can't read QN program file %s", path_.c_str());
      return false;
    }
    std::string reason;
    if (!PrepareNvPlan(image, capture_, IsDigitalBlockType, plan_, reason)) {
      main_.Log(0, "%s", reason.c_str());
      return false;
    }
    return true;
  }
  // Both id checks come before the first DevSetValue, so a mismatch leaves the device untouched.
  void writeDevice(int address) {
    DevIdentInfo info;
    const StatusResult ident =
        net_ ? DevIdentScan(*net_, address, info) : StatusResult(kRTSendError, kNvNoTransport);
    if (ident.code != kRTOK) {
      main_.Log(0, "%s", ident.text);
      error_ = true;
      return;
    }
    // All eight bytes of the program ids.
    if (capture_.programId != plan_.programId) {
      main_.Log(0, "Captured NV's do not match selected program file");
      error_ = true;
      return;
    }
    if (capture_.programId != IdBytes(info.programId)) {
      main_.Log(0, " Captured NV's do not match device's program");
      error_ = true;
      return;
    }
    const int count = static_cast<int>(plan_.items.size());
    progress_->Progress(0, count);
    for (int i = 0; i < count; ++i) {
      const NvItem &item = plan_.items[static_cast<size_t>(i)];
      // The first failed value ends this device's turn. Values sent before it stay on the device;
      // nothing is rolled back.
      const StatusResult result = DevSetValue(*net_, address, item.blockIndex, item.value);
      if (result.code != kRTOK) {
        main_.Log(0, "%s", result.text);
        error_ = true;
        return;
      }
      progress_->Progress(i, count);
    }
    main_.Log(5, "Successfully Wrote NV on dev(%d)", address);
  }

  std::vector<int> selected_;
  std::string path_;
  int next_ = 0;
  NvCapture capture_;
  NvPlan plan_;
};

} // namespace

void ShowNvCaptureTime(FerrantMainForm &main) {
  struct stat info;
  // Without a capture file the button keeps its present caption.
  if (::stat(NvCaptureFilePath().c_str(), &info) != 0)
    return;
  SYSTEMTIME local;
  // st_mtime counts seconds and the conversion takes milliseconds, hence the factor of 1000.
  FileTimeToLocalSystemTime(local, UnixMsToFileTime(static_cast<double>(info.st_mtime) * 1000.0));
  const std::string caption = std::string("Write Non-Volatiles\n") + DateTimeText(3, &local);
  main.settext(kIdWriteNV, caption.c_str());
}

// False means that the job never started, for want of usable addresses. A read that ran returns
// true even when it failed; the user learns of that from the error box.
bool RunReadNV(FerrantMainForm &main) {
  main.BeginJob();
  std::vector<int> addresses;
  // JobAddresses has already reported a refused list. An empty list passes it as valid, so that
  // case is reported separately below.
  if (!main.JobAddresses("ReadNV Device", addresses))
    return false;
  if (addresses.empty()) {
    ErrorDialog("Error", "ReadNV Device failed - No valid device address specified.", &main, 0);
    main.Log(0, "No valid device address specified.");
    return false;
  }
  auto dialog = std::make_unique<FerrantReadNVForm>(main, std::move(addresses));
  dialog->domodal();
  // The flag lives in the dialog, so it is copied before reset() destroys it. The error box then
  // opens with the dialog gone.
  const bool failed = dialog->error();
  dialog.reset();
  if (failed)
    ErrorDialog("Error", "ReadNV Device Completed With Error(s).", &main, 0);
  ShowNvCaptureTime(main);
  return true;
}

// Runs like RunReadNV, but leaves the button's caption alone, since writing to devices does not
// change the capture file.
bool RunWriteNV(FerrantMainForm &main) {
  main.BeginJob();
  std::vector<int> addresses;
  if (!main.JobAddresses("WriteNV Device", addresses))
    return false;
  if (addresses.empty()) {
    ErrorDialog("Error", "WriteNV Device failed - No valid device address specified.", &main, 0);
    main.Log(0, "No valid device address specified.");
    return false;
  }
  auto dialog = std::make_unique<FerrantWriteNVForm>(main, std::move(addresses));
  dialog->domodal();
  const bool failed = dialog->error();
  dialog.reset();
  if (failed)
    ErrorDialog("Error", "WriteNV Device Completed With Error(s).", &main, 0);
  return true;
}
