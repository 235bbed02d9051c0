// Test helpers of the item dialogs: the open project with a controller whose
// own device holds an analog and a digital block, items on one of its pages,
// the child forms of an open dialog found by their resource, an editor that
// records every item change as the stored bytes, and picture files drawn by
// Pillow and named by sha256sum.
#pragma once

#include "blocks/AVFncBlkDef.h"
#include "base/NameList.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/OwnerFormTest_test.h"
#include "pageeditor/ItemDialogs.h"
#include "pages/PageFixtures_test.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "shell/ProjectTree_test.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace itemdialogtest {

using pagefixtures::Bytes;

/// The child form of an open dialog made from that resource (the last one).
inline Form *SubFormOf(int32_t resourceId) {
  Form *found = nullptr;
  for (int i = 0; i < theOpenDialogList.count(); ++i)
    if (theOpenDialogList.at(i)->resourceId == resourceId)
      found = theOpenDialogList.at(i)->form;
  return found;
}
/// Whether the form's window is shown within its parent.
inline bool Shown(Form *form) { return form && !form->intl()->window()->isHidden(); }
inline std::string Caption(Form &f) { return f.intl()->window()->windowTitle().toStdString(); }

/// Records every change an item dialog reports, as the bytes the item would
/// be stored as then.
class RecordingEditor : public ItemEditorParent {
public:
  explicit RecordingEditor(std::function<Bytes()> snapshot = {}) : snapshot_(std::move(snapshot)) {}
  void ItemChanged() override {
    ++changes;
    if (snapshot_)
      writes.push_back(snapshot_());
  }
  int changes = 0;
  std::vector<Bytes> writes;

private:
  std::function<Bytes()> snapshot_;
};

/// A form that records the actions its child forms send it.
class RecordingForm : public Form {
public:
  explicit RecordingForm(Form *parent) : Form(101, nullptr, parent) {}
  bool Action(int32_t id) override {
    actions.push_back(id);
    return true;
  }
  std::vector<int32_t> actions;
};

/// Pillow draws a picture of width × height into path (its kind from the
/// extension); false when it could not.
inline bool DrawPicture(const std::string &path, int width, int height, const char *colour = "red") {
  const std::string command = "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (" +
                              std::to_string(width) + ", " + std::to_string(height) + "), '" + colour +
                              "').save('" + path + "')\"";
  return std::system(command.c_str()) == 0;
}

/// sha256sum's digest of the file, in upper case.
inline std::string Sha256SumUpper(const std::string &path) {
  std::string digest;
  if (FILE *pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
    char line[256] = {};
    if (std::fgets(line, sizeof line, pipe))
      digest.assign(line, 64);
    ::pclose(pipe);
  }
  for (char &c : digest)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digest;
}

/// The open project with the model controller "Esp" whose own device holds
/// "Temp" (analog, "degC-over-fifteen" from -10 to 500, format 2) and "Run"
/// (digital), and the page "Lobby".
class ItemDialogTest : public OwnerFormTest {
protected:
  void SetUp() override {
    esp = projecttree::AddModelController(*project);
    own = esp->GetInternalDevice();
    auto *temp = new AVFncBlkDef("Temp");
    temp->Format.Set("degC-over-fifteen", 2, -10, 500);
    temp->Description = "supply air temperature";
    own->AddBlock(RefHolder<FncBlkDef>(temp));
    own->AddBlock(RefHolder<FncBlkDef>(new DVFncBlkDef("Run")));
    page = project->NewPage("Lobby");
    ImageItemFolder() = dir.path().toStdString();
  }
  void TearDown() override { OwnerFormTest::TearDown(); }

  FncBlkDef *Block(const char *name) { return own->FindBlock(name).get(); }
  /// The point path of a block of the own device.
  ItemPointPath PathOf(const char *name) {
    Cord cord;
    own->GetBlockCord(cord, own->FindBlockIndex(name));
    ItemPointPath path;
    path.SetByAddress(cord.GetControllerName(), cord.GetCommName(), cord.GetDevAddr(), cord.GetBlockName());
    return path;
  }
  /// A busy item of the kind on the page; the page keeps it.
  PageItemDef *AddItem(int32_t kind) {
    RefHolder<PageItemDef> item = pagefixtures::BusyItem(page, kind);
    page->InsertItem(item, -1);
    return item.get();
  }
  std::string File(const std::string &name) const { return dir.path().toStdString() + "/" + name; }
  /// The open dialog's next file dialog chooses path ("" cancels).
  void AnswerFile(const std::string &path, std::string *proposed = nullptr) {
    harness.answerdialog([path, proposed](QDialog &d) {
      if (proposed) {
        auto *files = dynamic_cast<QFileDialog *>(&d);
        if (files && !files->selectedFiles().isEmpty())
          *proposed = files->selectedFiles().front().toStdString();
      }
      if (path.empty())
        d.reject();
      else
        FormHarness::choosefiles(d, {path});
    });
  }
  int32_t BlobCount() {
    int32_t count = 0;
    std::unique_ptr<MutableNameList> names(project->GetBlobNames());
    count = names ? names->Count() : 0;
    return count;
  }

  projecttree::ScopedProject project;
  ControllerDef *esp = nullptr;
  DeviceDef *own = nullptr;
  PageDef *page = nullptr;
  QTemporaryDir dir;
};

} // namespace itemdialogtest
