// The block editors: the editor table's sixteen dialogs opened through the
// manager on a host form and read back, the common helper's checks, the
// generic helpers, picks, closing, help and the manager's cache and placement.
#include "progeditor/BlkEditor.h"

#include "progeditor/ProgramFixtures_test.h"

#include "base/TestPeer.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/GateFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/STAFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FormHarness.h"
#include "forms/OpenDialogList.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"
#include "forms/PopupMenu.h"
#include "pages/PageFixtures_test.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"
#include "project/ProjectMgr.h"

#include <QMessageBox>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using programfixtures::ProgramDevice;
using Log = std::vector<std::string>;

namespace {

class RecordingEditorParent : public BlkEditorMgrParent {
public:
  int edits = 0;
  void BlockEdited() override { ++edits; }
};

/// A device with sources of every kind: analog b2, A1 and a3, the digital
/// value Run, the digital input Door and the digital output Out (never listed).
struct SourceDevice : ProgramDevice {
  explicit SourceDevice(int32_t model = 22) : ProgramDevice(model) {
    Add(kBlkAV, "b2", 40);
    Add(kBlkAV, "A1", 41);
    Add(kBlkAV, "a3", 42);
    Add(kBlkDV, "Run", 43);
    Store(RefHolder<FncBlkDef>(new DIFncBlkDef("Door", 0)));
    Store(RefHolder<FncBlkDef>(new DOFncBlkDef("Out", 0)));
    comm.reports.clear();
  }
  int32_t Index(const char *name) { return device->FindBlockIndex(name); }
  FncBlkDef &Block(const char *name) { return *device->FindBlock(name); }
};

const Log kAnalogList = {"--none--", "A1", "a3", "b2"};
const Log kDigitalList = {"--none--", "Door", "Run"};
const Log kEveryList = {"--none--", "A1", "a3", "b2", "Door", "Run"};

/// A top-level form that owns the editors.
DialogResource HostDialog() {
  DialogResource dialog;
  dialog.cx = 400;
  dialog.cy = 300;
  dialog.caption = "Program";
  dialog.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  return dialog;
}

/// A harness and the host; at the end no dialog may stay open and no
/// scripted answer stay unused.
class BlockEditorTest : public ::testing::Test {
protected:
  BlockEditorTest() { owner.showform(); }
  void TearDown() override {
    manager.reset();
    theProjectMgr = RefHolder<ProjectMgr>();
    owner.close();
    EXPECT_EQ(theOpenDialogList.count(), 0);
    EXPECT_EQ(harness.pending(), 0u);
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  /// Opens the editor of the named block through the manager.
  FncBlkEditor &Open(SourceDevice &d, const char *name, bool readOnly = false) {
    manager->EditBlock(600, 300, *d.device, d.Index(name), readOnly);
    FncBlkEditor *editor = manager->CurrentEditor();
    EXPECT_NE(editor, nullptr);
    EXPECT_FALSE(editor->IsHidden());
    return *editor;
  }

  /// The next message boxes are answered and their caption and text kept.
  void ExpectMessages(int count) {
    for (int i = 0; i < count; ++i)
      harness.answerdialog([this](QDialog &d) {
        if (auto *box = dynamic_cast<QMessageBox *>(&d))
          messages.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        d.accept();
      });
  }

  /// Replaces an edit's text as a user does, then moves the focus on so the
  /// edit reports it.
  void Retype(Form &form, int32_t id, const std::string &text, int32_t next = 1079) {
    ASSERT_TRUE(harness.focus(form, id));
    ASSERT_TRUE(harness.key(form, Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(harness.type(form, id, text.empty() ? std::string("\b") : text));
    ASSERT_TRUE(harness.focus(form, next == id ? 1083 : next));
  }

  static std::string Caption(Form &form) { return form.intl()->window()->windowTitle().toStdString(); }

  FormHarness harness;
  Form owner{HostDialog(), nullptr, nullptr};
  RecordingEditorParent parent;
  std::unique_ptr<BlkEditorMgr> manager = CreateBlkEditorMgr(owner, parent);
  Log messages;
};

// ---- the sixteen editors ----

struct EditorCase {
  int32_t type;
  int32_t dialog;
  const char *caption;
  /// Source lists with the kind of blocks each lists.
  std::vector<std::pair<int32_t, int32_t>> lists;
};

TEST_F(BlockEditorTest, EveryEditorOfTheTableOpensFilledFromItsBlock) {
  const EditorCase cases[] = {
      {kBlkDI, 130, "Digital Input Editor", {}},
      {kBlkDO, 133, "Digital Output Editor", {{1053, kBlkDigital}}},
      {kBlkPWM, 148, "Pulse-Width Modulation Editor", {{1148, kBlkAnalog}}},
      {kBlkLVD, 141, "Level Detector Editor", {{1093, kBlkAnalog}}},
      {kBlkPUL, 147, "Pulse Editor", {{1142, kBlkDigital}}},
      {kBlkSEL, 179, "Select Analog Editor ", {{1217, kBlkAnalog}, {1223, kBlkAnalog}, {1164, kBlkDigital}}},
      {kBlkSELD, 181, "Select Digital Editor", {{1221, kBlkDigital}, {1224, kBlkDigital}, {1164, kBlkDigital}}},
      {kBlkTST, 180, "Text Edit", {{1127, kBlkAnalog}, {1129, kBlkAnalog}}},
      {kBlkAND, 182, "AND Editor", {{1221, kBlkDigital}, {1224, kBlkDigital}}},
      {kBlkOR, 183, "OR Editor", {{1221, kBlkDigital}, {1224, kBlkDigital}}},
      {kBlkDLY, 184, "Delay Editor", {{1221, kBlkDigital}}},
      {kBlkDSP, 202, "Display Control Block Editor", {{1241, kBlkAnalog}}},
      {kBlkSCAN, 221, "SCAN Editor", {{1377, kBlkDigital}}},
      {kBlkLCDADMIN, 586, "Unlock Admin Display Block Editor", {{1221, kBlkDigital}}},
      {kBlkLCDBRIGHTNESS, 587, "Display Brightness Block Editor", {}},
      {kBlkSTA, 598, "Staging Block Editor", {{1168, kBlkAnalog}, {1157, kBlkDigital}}},
  };
  const std::string review = std::string(QUILLON_REVIEW_DIR) + "/blockeditors";
  std::filesystem::create_directories(review);
  for (const EditorCase &c : cases) {
    SCOPED_TRACE(BlkTypeShortName(c.type));
    SourceDevice d;
    FncBlkDef &block = c.type == kBlkDI ? d.Store(RefHolder<FncBlkDef>(new DIFncBlkDef("Zed", 1)))
                       : c.type == kBlkDO ? d.Store(RefHolder<FncBlkDef>(new DOFncBlkDef("Zed", 1)))
                                          : d.Add(c.type, "Zed", 77);
    block.Name = "Zed"; // the display blocks come with fixed names
    block.Register = 77;
    block.Description = "What the block is for";
    block.Format.SetFormatIndex(2);
    EXPECT_EQ(BlockEditorDialog(c.type), c.dialog);

    FncBlkEditor &editor = Open(d, "Zed");
    EXPECT_EQ(Caption(editor), c.caption);
    EXPECT_EQ(harness.text(editor, 1083), "Zed");
    EXPECT_EQ(harness.text(editor, 1079), "77");
    EXPECT_EQ(harness.text(editor, 1464), "What the block is for");
    EXPECT_EQ(harness.entries(editor, 1080).size(), 15u);
    EXPECT_EQ(harness.text(editor, 1080), "#.##");
    EXPECT_TRUE(harness.checked(editor, 1059));
    EXPECT_FALSE(harness.visible(editor, 2)); // the hidden Cancel
    EXPECT_TRUE(harness.visible(editor, 1025));
    EXPECT_TRUE(harness.visible(editor, 2143));
    for (auto [list, kind] : c.lists) {
      SCOPED_TRACE(list);
      Log expected = kind == kBlkAnalog ? kAnalogList : kDigitalList;
      if (block.TypeFlags() & kind && !(block.TypeFlags() & kBlkPhysicalOutput))
        expected.push_back("Zed");
      EXPECT_EQ(harness.entries(editor, list), expected);
      EXPECT_TRUE(harness.visible(editor, list)); // every listed input starts linked to "--none--"
      EXPECT_EQ(harness.text(editor, list), "--none--");
    }
    EXPECT_TRUE(FormHarness::render(editor, review + "/" + std::to_string(c.dialog) + "_" + BlkTypeShortName(c.type) + ".png"));
    EXPECT_TRUE(harness.press(editor, 1025));
    EXPECT_TRUE(editor.IsHidden());
  }
}

} // namespace
