// The firmware update dialog of an ESP32 controller.
#include "esp32dialogs/OtaUpdateDlg.h"

#include "base/ConsoleMsgs.h"
#include "base/DirFiles.h"
#include "base/FilePath.h"
#include "base/NameList.h"
#include "base/ProgramFolders.h"
#include "base/TextUtils.h"
#include "esp32dialogs/FirmwareUploadDialog.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "project/DeviceModels.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int32_t kOtaPathMax = 255;
constexpr int32_t kMismatchFontSize = 100;
constexpr char kBinFilter[] = "Bin Files (*.BIN)\0*.BIN\0";
constexpr char kHexFilter[] = "Hex Files (*.HEX)\0*.HEX\0";

// The last file of the data folder named "*<stem>_*<extension>", or "".
std::string LastMatchingFile(const char *stem, const char *extension) {
  const std::string pattern = DataFolder() + "*" + stem + "_*" + extension;
  std::unique_ptr<NameList> files(CreateDirFiles(pattern.c_str(), kPathDrive | kPathFolder));
  if (!files || files->Count() == 0)
    return "";
  return files->Name(files->Count() - 1);
}

class OtaUpdateDlg final : public Form, public ConsoleMsgs {
public:
  OtaUpdateDlg(Form *parent, KelvarIntf *intf, int32_t model)
      : Form(kOtaUpdateDialogId, nullptr, parent, true), ConsoleMsgs("OtaUpdateDlg"), intf_(intf),
        stem_(DeviceModelShortName(model)) {
    OtaUpdateChoices &choices = OtaUpdateChoicesOfRun();
    enable(kOtaEspPick, choices.espSelected);
    enable(kOtaEspPath, choices.espSelected);
    enable(kOtaPicPick, choices.picSelected);
    enable(kOtaPicPath, choices.picSelected);
    setnum(kOtaEspCheck, choices.espSelected ? 1 : 0);
    setnum(kOtaPicCheck, choices.picSelected ? 1 : 0);
    // A model without a short name has no files of its own to propose.
    if (stem_) {
      const std::string pic = LastMatchingFile(stem_, ".hex");
      if (!pic.empty())
        choices.picPath = pic.substr(0, kOtaPathMax);
      const std::string esp = LastMatchingFile(stem_, ".bin");
      if (!esp.empty())
        choices.espPath = esp.substr(0, kOtaPathMax);
    }
    RefreshUploadButton();
    settext(kOtaEspPath, choices.espPath.c_str());
    settext(kOtaPicPath, choices.picPath.c_str());
  }

  bool Result() const { return result_ != 0; }

  bool Action(int32_t id) override {
    OtaUpdateChoices &choices = OtaUpdateChoicesOfRun();
    switch (id) {
    case kOtaEspPick:
      PickFile(choices.espPath, kBinFilter, kOtaEspPath, espAgreed_);
      break;
    case kOtaPicPick:
      PickFile(choices.picPath, kHexFilter, kOtaPicPath, picAgreed_);
      break;
    case kOtaUploadButton: {
      const std::string esp = choices.espSelected ? choices.espPath : "";
      const std::string pic = choices.picSelected ? choices.picPath : "";
      // A path kept from an earlier opening was checked against the model of
      // that opening, if at all: each file goes out only once it fits this
      // model or the user has agreed to it here.
      if (!SendableHere(esp, kBinFilter, espAgreed_) || !SendableHere(pic, kHexFilter, picAgreed_))
        break;
      Msg(kLogMsg, "Firmware update: application \"%s\", PIC \"%s\"", esp.c_str(), pic.c_str());
      result_ = RunFirmwareUpload(this, esp.c_str(), pic.c_str(), intf_) ? 1 : 0;
      close();
      break;
    }
    case 2:
    case kOtaCancelButton:
      close();
      break;
    default:
      break;
    }
    return true;
  }

  bool newselect(int32_t id, int32_t, int32_t select) override {
    OtaUpdateChoices &choices = OtaUpdateChoicesOfRun();
    if (id == kOtaEspCheck) {
      choices.espSelected = select != 0;
      enable(kOtaEspPick, choices.espSelected);
      enable(kOtaEspPath, choices.espSelected);
    } else if (id == kOtaPicCheck) {
      choices.picSelected = select != 0;
      enable(kOtaPicPick, choices.picSelected);
      enable(kOtaPicPath, choices.picSelected);
    } else {
      return true;
    }
    RefreshUploadButton();
    return true;
  }

  // Typing into a path field changes no path: paths come from the picker.
  bool newvalue(int32_t, FormValue *, int32_t) override { return true; }

private:
  void RefreshUploadButton() {
    const OtaUpdateChoices &choices = OtaUpdateChoicesOfRun();
    enable(kOtaUploadButton, true);
    const char *text = "Upload ESP && PIC";
    if (choices.espSelected && !choices.picSelected)
      text = "Upload ESP";
    else if (!choices.espSelected && choices.picSelected)
      text = "Upload PIC";
    settext(kOtaUploadButton, text);
    if (!choices.espSelected && !choices.picSelected)
      enable(kOtaUploadButton, false);
  }

  // Whether the file's name fits the model: its name contains the model's
  // stem and its name with extension the filter's kind ("Bin", "Hex"). A
  // model without a short name takes any file.
  bool FitsModel(const FilePath &file, const char *filter) const {
    if (!stem_)
      return true;
    const std::string kind(filter, 3);
    return FindNoCase(file.Text(kPathName).c_str(), stem_) &&
           FindNoCase(file.Text(kPathName | kPathExtension).c_str(), kind.c_str());
  }

  // Asks whether to go on with a file that does not fit the model: true on Yes.
  bool AgreesToMismatch(const FilePath &file) {
    const std::string fileName = file.Text(kPathName | kPathExtension);
    std::snprintf(question_, sizeof question_,
                  "Warning The file does not correspond to the device model(%s)\r\n Continue uploading with (%s)?",
                  stem_, fileName.c_str());
    return YesNoCancelDialog(kIconError, "Device Hex miss-match", question_, this, kMismatchFontSize) == 0;
  }

  // Whether path may be sent from this opening: blank (nothing to send), a
  // fit, agreed to already, or agreed to now.
  bool SendableHere(const std::string &path, const char *filter, std::string &agreed) {
    if (path.empty() || path == agreed)
      return true;
    const FilePath file(path.c_str());
    if (FitsModel(file, filter))
      return true;
    if (!AgreesToMismatch(file))
      return false;
    agreed = path;
    return true;
  }

  // Lets the user choose a file for path (shown in edit); a file whose name
  // does not fit the model is taken only when the user says Yes, which
  // agreed remembers for the upload.
  void PickFile(std::string &path, const char *filter, int32_t edit, std::string &agreed) {
    const FilePath current(path.c_str());
    std::string chosen = current.Text(kPathName);
    const std::string folder = current.Text(kPathDrive | kPathFolder);
    if (!openfile(chosen, filter, folder.c_str()))
      return;
    const FilePath picked(chosen.c_str());
    if (!FitsModel(picked, filter) && !AgreesToMismatch(picked))
      return;
    path = chosen.substr(0, kOtaPathMax);
    agreed = path;
    settext(edit, path.c_str());
  }

  KelvarIntf *intf_;
  const char *stem_;
  char question_[256] = {};
  // The paths picked or agreed to in this opening.
  std::string espAgreed_;
  std::string picAgreed_;
  uint8_t result_ = 0;
};

} // namespace

OtaUpdateChoices &OtaUpdateChoicesOfRun() {
  static OtaUpdateChoices choices;
  return choices;
}

bool RunOtaUpdateDlg(Form *parent, KelvarIntf *intf, int32_t model) {
  auto dialog = std::make_unique<OtaUpdateDlg>(parent, intf, model);
  dialog->domodal();
  return dialog->Result();
}
