/*
 * Uploads one device program to a set of devices. RunProgramUpload gathers the addresses, lets the
 * user pick file and device, reads the firmware version of the first selected device, compiles
 * once and then sends that image to each selected address in turn. The dialog loads the file into
 * the global open project, and the later steps look the device up there, so the load has to come
 * first. The sending itself runs from a form's timer, one page per tick, and a device that fails
 * does not stop the ones after it.
 */
#include "ferrantwin/FerrantUpload.h"

#include "base/FilePath.h"
#include "base/StatusResult.h"
#include "compiler/CompileDeviceProgram.h"
#include "ferrant/FerrantProgramFile.h"
#include "ferrantwin/FerrantMainForm.h"
#include "forms/CommonDialogs.h"
#include "forms/FormValue.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/QNProgrammer.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The format must take exactly one string. Results beyond 1023 characters are cut.
std::string UploadText(const char *format, const char *text) {
  char line[1024];
  std::snprintf(line, sizeof line, format, text);
  return line;
}

// Null, an empty text and one of just spaces and tabs all count as blank.
bool IsBlankPath(const char *path) {
  for (const char *c = path ? path : ""; *c; ++c)
    if (*c != ' ' && *c != '\t')
      return false;
  return true;
}

// A borrowed pointer, null while no project is open; callers test it.
ProjectMgr *OpenProject() { return theProjectMgr.get(); }

/// Select Program File (619).
class FerrantProgramFileForm : public Form {
public:
  FerrantProgramFileForm(Form *parent, const std::string &path)
      : Form(kFerrantProgramFileDialog, nullptr, parent), path_(path) {
    settext(kFileEdit, path_.c_str());
    enableLoad();
  }
  bool ok() const { return ok_; }
  const std::string &path() const { return path_; }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kFileEdit) {
      path_ = value && value->text() ? value->text() : "";
      enableLoad();
    }
    return true;
  }
  bool Action(int32_t id) override {
    switch (id) {
    case kFileBrowse:
      browse();
      return true;
    case kFileOk:
      ok_ = true;
      close();
      return true;
    default:
      return Form::Action(id);
    }
  }

private:
  void browse() {
    const FilePath current(path_.c_str());
    // The file name is offered as the starting choice and the folder is passed separately; a path
    // without a name offers none.
    std::string chosen = current.Name().empty() ? std::string() : current.Text(kPathName | kPathExtension);
    const std::string folder = current.Text(kPathDrive | kPathFolder);
    // Label and pattern are separated by null characters, and the literal's own terminator after
    // the last one ends the list.
    if (!openfile(chosen, "Bin Files (*.BIN)\0*.bin\0", folder.c_str()))
      return;
    // The path is taken over before the check, so a rejected file stays visible in the edit field
    // while "Load File" is disabled. Browsing to a file that passes enables it again.
    path_ = chosen;
    settext(kFileEdit, path_.c_str());
    std::string reason;
    ProjectMgr *project = OpenProject();
    checkFailed_ = !project || !CheckProgramFile(path_, *project, reason);
    if (checkFailed_)
      ErrorDialog("Error", reason.c_str(), this, 0);
    enableLoad();
  }
  /// "Load File" needs a path and, after a browse, a file that passed the
  /// check; typing does not undo a failed check.
  void enableLoad() { enable(kFileOk, !IsBlankPath(path_.c_str()) && !checkFailed_); }

  std::string path_;
  bool checkFailed_ = false;
  bool ok_ = false;
};

/// Device Program to Upload (573).
class FerrantUploadInfoForm : public Form {
public:
  // selected_ is copied from the member addresses_, since the parameter has been moved from by
  // then. This relies on addresses_ being declared before selected_.
  FerrantUploadInfoForm(FerrantMainForm &main, std::vector<int> addresses, const Cord &chosen, const char *path)
      : Form(kFerrantUploadInfoDialog, nullptr, &main), addresses_(std::move(addresses)), selected_(addresses_),
        chosen_(chosen), path_(path ? path : "") {
    for (int address : addresses_) {
      char line[32];
      std::snprintf(line, sizeof line, "  %03d", address);
      settext(kUploadAddresses, line);
    }
    // All rows start selected, in step with selected_, which starts as the full address list.
    for (size_t row = 0; row < addresses_.size(); ++row)
      select(kUploadAddresses, static_cast<int32_t>(row));
    if (IsBlankPath(path_.c_str()) || !load())
      empty();
    settext(kUploadGroup, FilePath(path_.c_str()).Name().c_str());
  }

  bool ok() const { return ok_; }
  const std::string &path() const { return path_; }
  const std::vector<int> &selected() const { return selected_; }
  const Cord &chosen() const { return chosen_; }

  // The selection is rebuilt from the whole list on each change, so it keeps the order of the
  // addresses. It may end up empty; RunProgramUpload rejects that after the dialog closes.
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    if (id == kUploadAddresses && value && value->selectlist()) {
      selected_.clear();
      for (size_t row = 0; row < addresses_.size(); ++row)
        if (value->selectlist()->at(static_cast<int32_t>(row)))
          selected_.push_back(addresses_[row]);
    } else if (id == kUploadDevices) {
      choose(sx);
    }
    return true;
  }
  bool newselect(int32_t id, int32_t sx, int32_t) override {
    if (id == kUploadDevices && choose(sx))
      enable(kUploadOk, true);
    return true;
  }
  bool Action(int32_t id) override {
    switch (id) {
    case kUploadLoad: {
      auto chooser = std::make_unique<FerrantProgramFileForm>(this, path_);
      chooser->domodal();
      const bool picked = chooser->ok();
      // The result is copied out before the chooser is destroyed, because path() returns a
      // reference into it.
      const std::string path = chooser->path();
      chooser.reset();
      if (picked) {
        path_ = path;
        if (load()) {
          settext(kUploadGroup, FilePath(path_.c_str()).Name().c_str());
          return true;
        }
      }
      // Reached both when the chooser was cancelled and when the file did not load: the device
      // list is emptied and the upload button stays disabled until a load succeeds.
      empty();
      settext(kUploadGroup, "");
      return true;
    }
    case kUploadOk:
      ok_ = true;
      close();
      return true;
    default:
      return Form::Action(id);
    }
  }

private:
  // An index outside the listed devices returns false and keeps the earlier choice.
  bool choose(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(devices_.size()))
      return false;
    chosen_ = devices_[static_cast<size_t>(index)].cord;
    return true;
  }
  /// Loads the file into the open project and lists its devices; the
  /// stored choice stays chosen when the file still offers it.
  bool load() {
    std::string reason;
    ProjectMgr *project = OpenProject();
    if (!project || !LoadProgramFile(path_, *project, reason))
      return false;
    devices_ = ProgramFileDevices(*project);
    clear(kUploadDevices);
    // The first device is the default and a match with the stored choice overrides it. With three
    // devices and a match on the third, row 2 is selected; without a match chosen_ becomes the
    // first device's cord. An empty list gives -1 and leaves the upload button disabled.
    int32_t index = devices_.empty() ? -1 : 0;
    for (size_t i = 0; i < devices_.size(); ++i) {
      settext(kUploadDevices, devices_[i].label.c_str(), kIndexAppend);
      if (devices_[i].cord.Equals(chosen_))
        index = static_cast<int32_t>(i);
    }
    if (index >= 0)
      chosen_ = devices_[static_cast<size_t>(index)].cord;
    select(kUploadDevices, index);
    enable(kUploadOk, index >= 0);
    enable(kUploadDevices, true);
    return true;
  }
  // The stored choice is left alone, so a later load can still find the same device.
  void empty() {
    devices_.clear();
    clear(kUploadDevices);
    select(kUploadDevices, -1);
    enable(kUploadDevices, false);
    enable(kUploadOk, false);
  }

  std::vector<int> addresses_;
  std::vector<int> selected_;
  std::vector<ProgramDevice> devices_;
  Cord chosen_;
  std::string path_;
  bool ok_ = false;
};

/// Program Upload (109): one page per tick.
class FerrantProgForm : public Form {
public:
  // The programmer and the done flag are held by reference and must outlive the form. Sending one
  // page per tick lets the dialog handle Abort between pages.
  FerrantProgForm(FerrantMainForm &main, QNProgrammer &programmer, bool &done)
      : Form(kFerrantProgFormDialog, nullptr, &main), programmer_(programmer), pages_(programmer.PageCount()),
        done_(done) {
    settext(kProgText, "");
    setnum(kProgBar, 0);
    // Left edges together, the bottom edge half a button above the upload button.
    const int32_t bottom = main.top(0) + main.top(kIdUpload) - main.height(kIdUpload) / 2;
    moveform(main.left(0), bottom - height(0));
  }
  const std::string &error() const { return error_; }

  void timer() override {
    // A tick that arrives after the form has finished or closed must not send another page.
    if (!isopen() || finished_)
      return;
    if (next_ < pages_) {
      const char *reason = nullptr;
      // The first failed page ends the upload; done_ stays false and the reason is kept for the
      // caller's log.
      if (!programmer_.SendPage(next_, &reason)) {
        error_ = UploadText("Send Program error: %s", reason ? reason : "");
        finished_ = true;
        close();
        return;
      }
      char line[64];
      std::snprintf(line, sizeof line, "Uploading Page %d of %d", next_ + 1, pages_);
      settext(kProgText, line);
      // next_ counts from zero: sending index 2 of 8 pages shows "Page 3 of 8" and 37 percent.
      // pages_ cannot be zero here, as next_ is below it.
      setnum(kProgBar, (next_ + 1) * 100 / pages_);
      ++next_;
      return;
    }
    // Success is set on the tick after the last page, so 8 pages take 9 ticks.
    done_ = true;
    finished_ = true;
    close();
  }
  bool Action(int32_t id) override {
    if (id == kProgAbort || id == 2) {
      // Once the form has finished, a page's error is not replaced by the abort text.
      if (!finished_)
        error_ = "Upload Aborted";
      finished_ = true;
      close();
      return true;
    }
    return Form::Action(id);
  }

private:
  QNProgrammer &programmer_;
  int pages_;
  int next_ = 0;
  bool &done_;
  bool finished_ = false;
  std::string error_;
};

void FailUpload(FerrantMainForm &main, const std::string &text) {
  main.Log(0, "%s", text.c_str());
  ErrorDialog("Error", text.c_str(), &main, 0);
}

} // namespace

// On success image holds the compiled program with the device's password set. On failure it is
// empty and reason says why: either no image could be made for this version or the program exceeds
// the device's capacity.
bool CompileForDevice(const std::string &programPath, DeviceDef &device, int32_t version,
                      RefHolder<qnHwProg> &image, std::string &reason) {
  const std::string projectName = FilePath(programPath.c_str()).Text(kPathName | kPathExtension);
  image = RefHolder<qnHwProg>(CompileDeviceProgram(projectName.c_str(), &device, version, nullptr, "", false));
  if (!image) {
    char display[300], text[512];
    // The address gets at least two digits, so a device named Pump at address 7 appears as
    // "Pump(07)".
    std::snprintf(display, sizeof display, "%s(%02d)", device.GetName() ? device.GetName() : "", device.GetAddress());
    std::snprintf(text, sizeof text, "HW Device %s version(%d) not supported.", display, version);
    reason = text;
    return false;
  }
  ResourceUsageRecord usage;
  image->ResourceUsage(usage);
  if (ExceedsDeviceCapacity(usage)) {
    reason = kProgramTooLargeText;
    // The oversized image is released so the caller cannot go on with it.
    image = RefHolder<qnHwProg>();
    return false;
  }
  image->SetPassword(device.GetPassword() ? device.GetPassword() : "");
  return true;
}

bool RunProgForm(FerrantMainForm &main, QNProgrammer &programmer) {
  const char *reason = nullptr;
  // The device is checked before the dialog opens; a refusal goes to the log without a message
  // box.
  if (!programmer.CheckDevice(&reason)) {
    main.Log(0, "%s", reason ? reason : "");
    return false;
  }
  bool done = false;
  auto form = std::make_unique<FerrantProgForm>(main, programmer, done);
  form->domodal();
  // The error is copied before the form that owns it is destroyed. done lives in this function, so
  // it can be read afterwards.
  const std::string error = form->error();
  form.reset();
  if (done)
    return true;
  main.Log(0, "%s", error.c_str());
  return false;
}

bool RunProgramUpload(FerrantMainForm &main) {
  main.BeginJob();
  FerrantSettings &settings = main.settings();
  std::vector<int> addresses;
  if (!main.JobAddresses("Upload Program", addresses))
    return false;
  if (addresses.empty()) {
    main.Log(0, "No valid device address specified.");
    return false;
  }
  auto info = std::make_unique<FerrantUploadInfoForm>(main, addresses, settings.programDevice, settings.programPath);
  info->domodal();
  if (!info->ok())
    return false;
  // The choices are stored as soon as the dialog is confirmed, so they are offered again next time
  // even if a later step fails.
  std::snprintf(settings.programPath, sizeof settings.programPath, "%s", info->path().c_str());
  settings.programDevice = info->chosen();
  const std::vector<int> selected = info->selected();
  info.reset();
  if (selected.empty()) {
    FailUpload(main, "No valid device address selected.");
    return false;
  }
  if (IsBlankPath(settings.programPath)) {
    FailUpload(main, "No valid hex file selected.");
    return false;
  }
  ProjectMgr *project = OpenProject();
  DeviceDef *device = project ? project->GetDeviceByCord(settings.programDevice) : nullptr;
  if (!device) {
    FailUpload(main, "Error:Could not load device def from file, Starting program upload");
    return false;
  }
  qnNet *net = main.current();
  DevPreConfigInfo preConfig;
  // Only the first selected device is asked, and the image compiled for its firmware version goes
  // to all selected devices.
  StatusResult status = net ? PreConfig(*net, selected.front(), preConfig)
                            : StatusResult(kRTSendError, "No connection to the devices.");
  if (status.code != kRTOK) {
    const std::string reason = UploadText("%s, Getting Device Preconfig", status.text);
    FailUpload(main, UploadText("Error:%s, Starting program upload", reason.c_str()));
    return false;
  }
  RefHolder<qnHwProg> image;
  std::string reason;
  if (!CompileForDevice(settings.programPath, *device, preConfig.firmwareVersion, image, reason)) {
    FailUpload(main, UploadText("Error:%s, Starting program upload", reason.c_str()));
    return false;
  }
  // One programmer serves all devices, with SetAddress pointing it at the next one. image is
  // declared earlier and so is destroyed after it.
  std::unique_ptr<QNProgrammer> programmer(CreateQNProgrammer(net, selected.front()));
  programmer->SetProgram(*image);
  bool failed = false;
  for (int address : selected) {
    main.Log(5, "Uploading Device(%d) with %s", address, settings.programPath);
    programmer->SetAddress(address);
    // Only a device whose upload went through is reported complete.
    if (RunProgForm(main, *programmer))
      main.Log(5, "Upload Complete");
    else
      failed = true;
  }
  if (failed)
    ErrorDialog("Upload Error", "Uploads Completed With Error(s).", &main, 0);
  // True means the uploads were attempted, even if some failed; false means the job stopped before
  // the first one.
  return true;
}
