// The block editors: the editor table's sixteen dialogs opened through the
// manager on a host form and read back, the common helper's checks, the
// generic helpers, picks, closing, help and the manager's cache and placement.
#include "progeditor/BlkEditor.h"

#include "progeditor/ProgramFixtures_test.h"
#include "progeditor/RemoteEditorHelpers.h"
#include "progeditor/TypeEditorHelpers.h"
#include "progeditor/WeatherEditorHelpers.h"

#include "base/CapturedAppLog_test.h"
#include "base/NumberText.h"
#include "base/TestPeer.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PIRFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/GateFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/STAFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"
#include "cloud/CloudWeatherClient.h"
#include "cloud/ServerHosts.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/WeatherServerKit.h"
#include "forms/CommonDialogs.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmItemType.h"
#include "forms/ControlWidgets.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "resources/quillon/blockeditors_ids.h"
#include "platform/ResourceScript.h"
#include "platform/ResourceSet.h"
#include "platform/WindowStyles.h"
#include "forms/PopupMenu.h"
#include "pages/PageFixtures_test.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceModels.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"
#include "project/ProjectMgr.h"
#include "testkit/ReviewFolder.h"

#include <QApplication>
#include <QAbstractSlider>
#include <QAbstractButton>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QClipboard>
#include <QMessageBox>
#include <QTest>
#include <QImage>
#include <QLabel>
#include <QTabBar>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

using programfixtures::ProgramDevice;
using Log = std::vector<std::string>;

namespace {

// Counts the calls by which an editor tells its page of an edit. The tests use the count to
// separate two groups: a rename, a changed source or an edited formula raises it, while scale,
// units, flags and constants are stored without a call.
class RecordingEditorParent : public BlkEditorMgrParent {
public:
  // Opening another editor does not reset this, so a test that counts from a known point sets it
  // to 0 itself.
  int edits = 0;
  void BlockEdited() override { ++edits; }
};

/// A device with sources of every kind: analog b2, A1 and a3, the digital
/// value Run, the digital input Door and the digital output Out (never listed).
struct SourceDevice : ProgramDevice {
  // The analog names mix letter cases and are added out of order, so the lists the editors show
  // prove their own sorting. Door and Out take a channel in their constructors and go in through
  // Store; the others go in by type with registers 40 to 43.
  explicit SourceDevice(int32_t model = 22) : ProgramDevice(model) {
    Add(kBlkAV, "b2", 40);
    Add(kBlkAV, "A1", 41);
    Add(kBlkAV, "a3", 42);
    Add(kBlkDV, "Run", 43);
    Store(RefHolder<FncBlkDef>(new DIFncBlkDef("Door", 0)));
    Store(RefHolder<FncBlkDef>(new DOFncBlkDef("Out", 0)));
    // Drops whatever the adds above reported, so a test that compares the reports starts from an
    // empty list.
    comm.reports.clear();
  }
  int32_t Index(const char *name) { return device->FindBlockIndex(name); }
  // The result is dereferenced unchecked, so the name must be that of a block in the device.
  FncBlkDef &Block(const char *name) { return *device->FindBlock(name); }
};

// The tests choose entries by position. Entry 0 is "--none--" in the three lists, so entry 1 of
// the digital list is Door and entry 2 is Run.
const Log kAnalogList = {"--none--", "A1", "a3", "b2"};
const Log kDigitalList = {"--none--", "Door", "Run"};
// Both kinds share one order that ignores letter case; a sort by byte value would put Door and Run
// before a3 and b2.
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
  // The members exist before this body runs, but no editor has been opened yet. The clock dialog's
  // control 1396 is made by the factory registered here, so the registration has to come before
  // the first clock editor, and the host is shown first because the editors are placed relative to
  // it.
  BlockEditorTest() {
    // Static, so the address handed to the registration stays valid after the constructor returns.
    static constexpr int32_t kTimeline = 1396;
    RegisterTimelineCtrlFactory(&kTimeline, 1); // as start-up does
    owner.showform();
  }
  // The order matters: the manager goes first, with the editors it caches, while the project and
  // the host form still exist. Then the global project is emptied so the next test starts without
  // one, and the host closes. The dialog count is read after that, since an open host alone counts
  // as 1.
  void TearDown() override {
    manager.reset();
    theProjectMgr = RefHolder<ProjectMgr>();
    owner.close();
    EXPECT_EQ(theOpenDialogList.count(), 0);
    EXPECT_EQ(harness.pending(), 0u);
    // The streamed front() is evaluated only when the expectation fails, that is, when the list
    // has an entry, so an empty list is not read.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  /// Opens the editor of the named block through the manager.
  FncBlkEditor &Open(SourceDevice &d, const char *name, bool readOnly = false) {
    // The point 600, 300 is measured from the host window; the placement test finds the editor's
    // right edge and vertical middle there. The checks below are EXPECTs because the ASSERT macros
    // need a function that returns void. The manager caches editors, so two calls for blocks of
    // one type and model return the same object, now attached to the second block.
    manager->EditBlock(600, 300, *d.device, d.Index(name), readOnly);
    FncBlkEditor *editor = manager->CurrentEditor();
    EXPECT_NE(editor, nullptr);
    EXPECT_FALSE(editor->IsHidden());
    return *editor;
  }

  /// The next message boxes are answered and their caption and text kept.
  void ExpectMessages(int count) {
    // One answer is queued per expected box, and it must be queued before the action that raises
    // the box, because a modal box returns only once it is answered. TearDown finds an answer left
    // over when fewer boxes came than the test expected. A count of 0 queues nothing.
    for (int i = 0; i < count; ++i)
      harness.answerdialog([this](QDialog &d) {
        if (auto *box = dynamic_cast<QMessageBox *>(&d))
          messages.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        // Another kind of dialog is accepted as well so that the test goes on, but it leaves no
        // entry in messages, and the comparison there shows the difference.
        d.accept();
      });
  }

  /// Replaces an edit's text as a user does, then moves the focus on so the
  /// edit reports it.
  void Retype(Form &form, int32_t id, const std::string &text, int32_t next = 1079) {
    // Ctrl+A selects the old text, so the first key typed replaces it. An ASSERT that fails here
    // leaves this helper only, not the test that called it.
    ASSERT_TRUE(harness.focus(form, id));
    ASSERT_TRUE(harness.key(form, Qt::Key_A, Qt::ControlModifier));
    // Typing an empty string would leave the selected text in place, so an empty new text is sent
    // as a backspace, which deletes the selection.
    ASSERT_TRUE(harness.type(form, id, text.empty() ? std::string("\b") : text));
    // The edit reports when it loses the focus. If the target is the edit itself, as with the
    // default 1079 when the register is being typed, the name edit 1083 takes the focus instead.
    ASSERT_TRUE(harness.focus(form, next == id ? 1083 : next));
  }

  /// Replaces an edit's text as the window system delivers it: a click into
  /// the edit, Ctrl+A, Backspace and the keys on the editor's window, then a
  /// click into next, which takes the focus, so the edit reports.
  void SystemRetype(Form &form, int32_t id, const std::string &text, int32_t next = blockeditor::kName) {
    ASSERT_TRUE(harness.systemretype(form, id, text, next));
  }
  /// A click on a control as the window system delivers it.
  bool SystemPress(Form &form, int32_t id) {
    // A control the dialog does not have gives false rather than a null access, so callers can
    // assert on the result.
    QWidget *w = harness.widget(form, id);
    return w && harness.systemclick(form, id, w->rect().center());
  }
  /// A click on the mark of a radio button or check box (a short label
  /// leaves the middle of its control empty, where a click does nothing).
  bool SystemChoose(Form &form, int32_t id) {
    QWidget *w = harness.widget(form, id);
    return w && harness.systemclick(form, id, QPoint(6, w->height() / 2));
  }

  static std::string Caption(Form &form) { return form.intl()->window()->windowTitle().toStdString(); }

  // The declaration order counts: the manager is built from the owner and the parent, so it stands
  // after both and is destroyed before them.
  FormHarness harness;
  Form owner{HostDialog(), nullptr, nullptr};
  RecordingEditorParent parent;
  std::unique_ptr<BlkEditorMgr> manager = CreateBlkEditorMgr(owner, parent);
  // Filled by the answers that ExpectMessages queues, as "caption: text" in the order the boxes
  // appear. Tests that loop over cases clear it for each case.
  Log messages;
};

// ---- the editors of the table ----

struct EditorCase {
  int32_t type;
  // The number BlockEditorDialog gives for the type; it also begins the name of the picture drawn
  // for the case.
  int32_t dialog;
  const char *caption;
  /// Source lists with the kind of blocks each lists.
  std::vector<std::pair<int32_t, int32_t>> lists;
};

// Each row gets a new device, so a block of the last row cannot show up in the next row's lists.
// The same values are stored in each block and then read back through the dialog's common
// controls, after which the source lists, the layout and the closing are checked.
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
      {kBlkAI, 119, "Analog Input Editor", {}},
      {kBlkAO, 121, "Analog Output Editor", {{1009, kBlkAnalog}}},
      {kBlkAV, 554, "Analog Value Editor", {}},
      {kBlkDV, 134, "Digital Value Editor", {}},
      {kBlkFX, 135, "f(x) Editor", {}},
      {kBlkPID, 145, "Proportional-Integral-Derivative Editor", {{1127, kBlkAnalog}, {1234, kBlkDigital}}},
      {kBlkCTR, 129, "Counter Editor", {{1076, kBlkDigital}, {1157, kBlkDigital}}},
      {kBlkSYS, 157, "System Value Editor", {}},
      {kBlkPIR, 175, "PIR Editor", {}},
      {kBlkTBL, 185, "Table Editor", {{1231, kBlkAnalog}}},
      {kBlkSNP, 539, "Snapshot Editor", {{1458, kBlkDigital}}},
      {kBlkTXT, 220, "Text Editor", {{1368, kBlkAnalog}}},
      {kBlkFXD, 534, "f(x) Editor", {}},
      {kBlkRTC, 538, "Real-Time Clock Editor", {}},
      {kBlkSCH, 569, "Schedule Editor", {}},
      {kBlkCI, 572, "Pulse Count Input Editor", {{1157, kBlkDigital}}},
      {kBlkFI, 573, "Frequency Input Editor", {}},
      {kBlkEM, 576, "Email Editor", {{1157, kBlkDigital}}},
      {kBlkCLK, 123, "Clock Editor", {}},
      {kBlkWV, 217, "Weather Value Editor", {}},
      {kBlkWFV, 218, "Weather Forecast Value Editor", {}},
      {kBlkRAV, 149, "Remote Analog Value Editor", {}},
      {kBlkRDV, 150, "Remote Digital Value Editor", {}},
      {kBlkWAV, 574, "Write Analog Value Editor", {}},
      {kBlkWDV, 575, "Write Digital Value Editor", {}},
  };
  // The editors' scripts sit beside the program's others without a clash.
  ASSERT_EQ(std::string(ProgramResources().ErrorText()), "");
  // The pictures drawn below go here. The folder is made first, since rendering into it is itself
  // an expectation.
  const std::string review = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/blockeditors";
  std::filesystem::create_directories(review);
  for (const EditorCase &c : cases) {
    SCOPED_TRACE(BlkTypeShortName(c.type));
    SourceDevice d;
    // The physical inputs and outputs are built by their own constructors because they take a
    // channel, here 1; the remaining types are made from the type code by Add.
    FncBlkDef &block = c.type == kBlkDI   ? d.Store(RefHolder<FncBlkDef>(new DIFncBlkDef("Zed", 1)))
                       : c.type == kBlkDO ? d.Store(RefHolder<FncBlkDef>(new DOFncBlkDef("Zed", 1)))
                       : c.type == kBlkAI ? d.Store(RefHolder<FncBlkDef>(new AIFncBlkDef("Zed", 1)))
                       : c.type == kBlkAO ? d.Store(RefHolder<FncBlkDef>(new AOFncBlkDef("Zed", 1)))
                       : c.type == kBlkCI ? d.Store(RefHolder<FncBlkDef>(new CIFncBlkDef("Zed", 1)))
                       : c.type == kBlkFI ? d.Store(RefHolder<FncBlkDef>(new FIFncBlkDef("Zed", 1)))
                                          : d.Add(c.type, "Zed", 77);
    block.Name = "Zed"; // the display blocks come with fixed names
    block.Register = 77;
    block.Description = "What the block is for";
    // Format index 2 is the entry "#.##" that the list 1080 shows below. The list has 15 entries
    // because the device's default model 22 offers that many; other models offer 3.
    block.Format.SetFormatIndex(2);
    EXPECT_EQ(BlockEditorDialog(c.type), c.dialog);

    FncBlkEditor &editor = Open(d, "Zed");
    EXPECT_EQ(Caption(editor), c.caption);
    EXPECT_EQ(harness.text(editor, 1083), "Zed");
    EXPECT_EQ(harness.text(editor, 1079), "77");
    EXPECT_EQ(harness.text(editor, 1464), "What the block is for");
    EXPECT_EQ(harness.entries(editor, 1080).size(), 15u);
    EXPECT_EQ(harness.text(editor, 1080), "#.##");
    // A new block holds a 16-bit integer; 1059 is the button that stores kValueInt16, as the
    // common selections test shows.
    EXPECT_TRUE(harness.checked(editor, 1059));
    EXPECT_FALSE(harness.visible(editor, 2)); // the hidden Cancel
    EXPECT_TRUE(harness.visible(editor, 1025));
    EXPECT_TRUE(harness.visible(editor, 2143));
    for (auto [list, kind] : c.lists) {
      SCOPED_TRACE(list);
      // A block may read its own value, so one of the listed kind finds itself in its list, unless
      // it is a physical output or an AO. Appending keeps the order because "Zed" sorts after the
      // other names: a digital block expects "--none--", Door, Run, Zed.
      Log expected = kind == kBlkAnalog ? kAnalogList : kDigitalList;
      if (block.TypeFlags() & kind && !(block.TypeFlags() & kBlkPhysicalOutput) && c.type != kBlkAO)
        expected.push_back("Zed");
      EXPECT_EQ(harness.entries(editor, list), expected);
      EXPECT_TRUE(harness.visible(editor, list)); // every listed input starts linked to "--none--"
      EXPECT_EQ(harness.text(editor, list), "--none--");
    }
    // The remote editors' function-code and comm columns are as narrow as
    // their moves leave them; their lists drop down wide enough.
    Log clipped = FormHarness::clipped(editor);
    // Only the two columns these four dialogs narrow are dropped from the list; any other clipped
    // control still fails the comparison below.
    if (c.type == kBlkRAV || c.type == kBlkRDV || c.type == kBlkWAV || c.type == kBlkWDV)
      std::erase_if(clipped, [](const std::string &line) {
        return line.find("(id 1155)") != std::string::npos || line.find("(id 1154)") != std::string::npos;
      });
    // Comparing with an empty list instead of asking empty() prints the clipped controls when the
    // check fails.
    EXPECT_EQ(clipped, Log());
    EXPECT_TRUE(FormHarness::render(editor, review + "/" + std::to_string(c.dialog) + "_" + BlkTypeShortName(c.type) + ".png"));
    // A weather location counts as validated, so the editor closes at once.
    if (auto *wv = dynamic_cast<WVFncBlkDef *>(&block))
      wv->Option = 1;
    if (auto *wfv = dynamic_cast<WFVFncBlkDef *>(&block))
      wfv->Option = 1;
    EXPECT_TRUE(harness.press(editor, 1025));
    EXPECT_TRUE(editor.IsHidden());
  }
}

// ---- the common helper ----

TEST_F(BlockEditorTest, ReadOnlyLabelsAndFormatListFollowTheModel) {
  // The number of read-only boxes and the number of formats are separate properties of a model: 19
  // has a single box and yet the long list of 15 formats, while 0 and 21 have a single box and 3
  // formats.
  struct Case {
    int32_t model;
    const char *first;
    bool secondShown;
    // Null where the second box is hidden; its text is then not compared.
    const char *second;
    size_t formats;
  } const cases[] = {
      {20, "Read Only on com1", true, "Read Only on com2", 15}, {22, "Read Only on com1", true, "Read Only on com2", 15},
      {26, "Read Only TCP", true, "Read Only RS485", 15},       {31, "Read Only TCP", true, "Read Only RS485", 15},
      {19, "Read Only", false, nullptr, 15},                    {0, "Read Only", false, nullptr, 3},
      {21, "Read Only", false, nullptr, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    SourceDevice d(c.model);
    // Without a register argument the block has none, and the register edit must come up empty
    // rather than show a number.
    d.Add(kBlkLVD, "Level"); // a blank register
    FncBlkEditor &editor = Open(d, "Level");
    EXPECT_EQ(harness.text(editor, 1212), c.first);
    EXPECT_EQ(harness.visible(editor, 1213), c.secondShown);
    if (c.second)
      EXPECT_EQ(harness.text(editor, 1213), c.second);
    EXPECT_EQ(harness.entries(editor, 1080).size(), c.formats);
    EXPECT_EQ(harness.text(editor, 1079), "");
    EXPECT_TRUE(harness.enabled(editor, 1083));
    // The editor is closed before the device of this pass goes out of scope, as the next pass
    // attaches to another device.
    manager->CloseEditor();
  }

  // A block that carries a reserved name cannot be renamed from its editor.
  SourceDevice d;
  // "Day" is reserved, so typing it would be refused, yet a device can hold such a block. Its
  // editor opens with the name edit disabled.
  d.Add(kBlkAND, "Day");
  EXPECT_FALSE(harness.enabled(Open(d, "Day"), 1083));
}

// The checks run in a set order, and "9$b" shows it: the character warning comes before the one
// about the leading digit, and both appear. Names are compared without regard to case, so "run"
// meets the block Run, and "PUMP" is refused although the block itself is Pump.
TEST_F(BlockEditorTest, NameChecksWarnInOrderAndPutTheOldNameBack) {
  const std::string reserved = "Warning ...: The name '%s' is a reserved name and can not be used as a block name";
  // Takes the text by value, so the template keeps its "%s" for the next row.
  auto fill = [](std::string text, const char *name) { return text.replace(text.find("%s"), 2, name); };
  struct Case {
    // What goes into the name edit, and next to it the name the block must hold afterwards. "Pump"
    // there means the entry was refused, since the block starts with that name.
    std::string typed;
    std::string stored;
    Log warnings;
    /// The answer to the question a name longer than 15 characters asks.
    bool keepWhatFits = true;
  } const cases[] = {
      {"Fan2", "Pump", {fill(reserved, "Fan2")}},
      {"FAN2", "Pump", {fill(reserved, "FAN2")}},
      {"klock", "Pump", {fill(reserved, "klock")}},
      {"Fan3", "Fan3", {}},
      {"run", "Pump", {"Warning ...: The name 'run' is used by another block name"}},
      {"PUMP", "Pump", {"Warning ...: The name 'PUMP' is used by another block name"}},
      {"a$b", "Pump", {"Warning ...: block names cannot contain specail characters ($)"}},
      {"9$b", "Pump",
       {"Warning ...: block names cannot contain specail characters ($)",
        "Warning ...: block names cannot start with a number"}},
      {"9lives", "Pump", {"Warning ...: block names cannot start with a number"}},
      // A letter beyond ASCII is named as typed, not byte by byte.
      {"K\xc3\xa4lte", "Pump", {"Warning ...: block names cannot contain specail characters (\xc3\xa4)"}},
      {"\xe2\x82\xac" "5", "Pump", {"Warning ...: block names cannot contain specail characters (\xe2\x82\xac)"}},
      {"Hot_Water_2", "Hot_Water_2", {}},
      // Cut to the 15 characters a block keeps before it is checked, once
      // the user has been told the limit and chose to keep what fits.
      {"SupplyFanSpeed2024", "SupplyFanSpeed2", {}},
      {"LongNameOfBlockXYZ", "Pump", {"Warning ...: The name 'LongNameOfBlock' is used by another block name"}},
      // A block needs a name: readers of an unnamed block would lose it.
      {"", "Pump", {"Warning ...: A block needs a name."}},
      {"   ", "Pump", {"Warning ...: A block needs a name."}},
      {"SupplyFanSpeed2024", "Pump", {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("typed '" + c.typed + "'");
    SourceDevice d;
    d.Add(kBlkAV, "LongNameOfBlock");
    // Pump is the block under edit, LongNameOfBlock is there to collide with a name after it is
    // cut, and Reader takes its input from Pump, so its link shows whether a rename was carried
    // through.
    d.Add(kBlkLVD, "Pump");
    d.And("Reader", "Pump");
    messages.clear();
    parent.edits = 0;
    FncBlkEditor &editor = Open(d, "Pump");
    std::string asked;
    const int warnings = static_cast<int>(c.warnings.size());
    // The limit counts bytes. "SupplyFanSpeed2024" has 18 and is cut to "SupplyFanSpeed2";
    // "LongNameOfBlockXYZ" is cut to a name that is taken, so its warning comes after the
    // question. That is why the answers to the warnings are queued from inside the answer to the
    // question.
    if (c.typed.size() > 15) // the checks' warnings follow the answer
      harness.answer(kCancelDefaultDialogId, [&](Form &q) {
        // The text is copied out while the prompt is open, as the prompt closes with the button
        // press that follows.
        asked = harness.text(q, kPromptMessage);
        harness.press(q, c.keepWhatFits ? kPromptAffirm : kPromptCancel);
        ExpectMessages(warnings);
      });
    else
      ExpectMessages(warnings);
    Retype(editor, 1083, c.typed);
    EXPECT_EQ(messages, c.warnings);
    if (c.typed.size() > 15)
      EXPECT_EQ(asked.substr(0, 67), "This field holds at most 15 bytes of text; the text entered has 18.");
    // After a cancelled question the edit keeps the long text the user typed while the block keeps
    // its old name, so the two differ here on purpose.
    EXPECT_EQ(harness.text(editor, 1083), c.keepWhatFits ? c.stored : c.typed);
    EXPECT_EQ(d.device->GetBlock(d.Index(c.stored.c_str()))->GetName(), c.stored);
    // The reader's link must name the block under whatever name it ended with: the new one after a
    // rename, the old one after a refusal.
    auto &reader = dynamic_cast<GateFncBlkDef &>(d.Block("Reader"));
    EXPECT_STREQ(reader.InputA.Source.Text(), c.stored.c_str());
    // An accepted rename tells the page once; a refused one tells it nothing.
    EXPECT_EQ(parent.edits, c.stored == "Pump" ? 0 : 1);
    manager->CloseEditor();
  }
}

TEST_F(BlockEditorTest, RenameMovesLinksDisplaysAndProjectReferences) {
  // A project whose viewer page shows the block.
  theProjectMgr = RefHolder<ProjectMgr>(CreateProjectMgr());
  // The controller, the comm and the device address 3 give the path Plant.bus.3 that the page's
  // point reference below is built on.
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
  RefHolder<DeviceDef> device = CreateDeviceDef(22, "AHU", 3, 0);
  // Removes any blocks the new device comes with, so the names used here cannot meet others.
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  bus->InsertDevice(device, -1);
  plant->InsertComm(bus, -1);
  theProjectMgr->AddController(plant);
  // The plain pointer stays usable because the device holds a reference to the block for the rest
  // of the test.
  auto *tst = new TSTFncBlkDef("Mixer");
  device->AddBlock(RefHolder<FncBlkDef>(tst));
  auto *self = new TSTFncBlkDef("Self"); // reads its own value
  self->SetPoint = BlkInput("Self", true, 0);
  device->AddBlock(RefHolder<FncBlkDef>(self));
  // Written in capitals on purpose: the rename has to find the link to Self without regard to
  // letter case.
  tst->Input = BlkInput("SELF", true, 0);
  PageDef *page = theProjectMgr->NewPage("Overview");
  RefHolder<PageItemDef> item = pagefixtures::BusyItem(page, kItemNumeric);
  static_cast<PointItemDef *>(item.get())->GetPointRef().Set("Plant", "bus", "3", "Self");
  page->InsertItem(item, -1);
  auto *parm = new DisplayParm;
  // The display parameter and the home page name the block by plain text, outside any block input,
  // so the rename has to visit these lists as well.
  parm->BlockName = "self";
  device->GetDisplayParmList().Append(parm);
  auto *home = new HomePage;
  home->Params[0].Input = "Self";
  device->GetMarloEDisplayDef().Append(home);

  manager->EditBlock(600, 300, *device, device->FindBlockIndex("Self"), false);
  FncBlkEditor &editor = *manager->CurrentEditor();
  // Leaving the edit makes it report, and the rename runs inside that call; the checks that follow
  // need no closing.
  Retype(editor, 1083, "Supply");
  EXPECT_STREQ(self->GetName(), "Supply");
  EXPECT_STREQ(self->SetPoint.Source.Text(), "Supply"); // the edited block's own link
  EXPECT_STREQ(tst->Input.Source.Text(), "Supply");     // found without regard to case
  EXPECT_STREQ(parm->BlockName.Text(), "Supply");
  EXPECT_STREQ(home->Params[0].Input.Text(), "Supply");
  char path[200];
  // The whole path is rendered and searched both ways: the new name has to be in it and the old
  // one gone.
  static_cast<PointItemDef *>(item.get())->GetPointRef().ToText(path, sizeof path);
  EXPECT_NE(std::string(path).find("Supply"), std::string::npos) << path;
  EXPECT_EQ(std::string(path).find("Self"), std::string::npos) << path;
  EXPECT_EQ(parent.edits, 1);
  manager->CloseEditor();
}

// Two devices of the comm "bus" each hold a Temp; the one of device 3 is
// renamed Supply in its editor. Remote blocks and graph curves that name
// that Temp follow it wherever they are; those that name the other device's
// Temp stay.
TEST_F(BlockEditorTest, RenameReachesRemoteLinksAndGraphCurvesThatNameTheBlock) {
  // Both Temps have the same name on the same comm, so the address alone tells which one a
  // reference means. A rename that matched by name would change the references to device 5 too.
  theProjectMgr = RefHolder<ProjectMgr>(CreateProjectMgr());
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
  plant->InsertComm(bus, -1);
  theProjectMgr->AddController(plant);
  // Keyed by address, so devices[3] is the one whose Temp is renamed and devices[5] the one whose
  // Temp stays.
  std::map<int32_t, RefHolder<DeviceDef>> devices;
  for (int32_t address : {3, 5}) {
    RefHolder<DeviceDef> device = CreateDeviceDef(22, address == 3 ? "AHU" : "Room", address, 0);
    while (device->BlockCount(63) > 0)
      device->RemoveBlock(0);
    device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Temp")));
    bus->InsertDevice(device, -1);
    devices[address] = device;
  }
  // Fills in the parts that identify a remote block: comm, device address and block name, and the
  // kind of link they belong to.
  auto remote = [](RemoteSource &far, int32_t address) {
    std::snprintf(far.Comm, sizeof far.Comm, "bus");
    far.DevAddr = address;
    far.Name = "Temp";
    far.Transport = RemoteSource::kQuillonRS485;
  };
  // On device 3: one read block of each device's Temp.
  auto *ownTemp = new RAVFncBlkDef("OwnTemp");
  // A block may also reach its own device over the comm; such a link has to follow the rename like
  // one from outside.
  remote(ownTemp->Source, 3);
  auto *roomTemp = new RAVFncBlkDef("RoomTemp");
  remote(roomTemp->Source, 5);
  auto *toRoom = new WAVFncBlkDef("ToRoom");
  remote(toRoom->Source, 5);
  // The type of the list is spelled out because the three pointers have different types, from
  // which no common element type would be deduced.
  for (FncBlkDef *block : std::initializer_list<FncBlkDef *>{ownTemp, roomTemp, toRoom})
    devices[3]->AddBlock(RefHolder<FncBlkDef>(block));
  // On device 5: a read and a write block of device 3's Temp.
  auto *ahuTemp = new RAVFncBlkDef("AhuTemp");
  remote(ahuTemp->Source, 3);
  auto *toAhu = new WAVFncBlkDef("ToAhu");
  remote(toAhu->Source, 3);
  devices[5]->AddBlock(RefHolder<FncBlkDef>(ahuTemp));
  devices[5]->AddBlock(RefHolder<FncBlkDef>(toAhu));
  // A trend graph with a curve of each Temp.
  PageDef *page = theProjectMgr->NewPage("Trends");
  RefHolder<PageItemDef> graph(new GraphItemDef(page, 0, 0, 300, 200));
  // A reference into the graph item. The curves are read back through it after the rename, while
  // the holder above keeps the item alive.
  auto &curves = static_cast<GraphItemDef *>(graph.get())->GetVDef().Curves;
  curves.resize(2);
  curves[0].PointPath.Set("Plant", "bus", "3", "Temp");
  curves[1].PointPath.Set("Plant", "bus", "5", "Temp");
  page->InsertItem(graph, -1);

  manager->EditBlock(600, 300, *devices[3], devices[3]->FindBlockIndex("Temp"), false);
  Retype(*manager->CurrentEditor(), 1083, "Supply");
  // If the rename itself failed, the checks of the references below would mean nothing, so the
  // test stops here.
  ASSERT_TRUE(devices[3]->FindBlock("Supply"));
  EXPECT_STREQ(ownTemp->Source.Name.Text(), "Supply");
  EXPECT_STREQ(roomTemp->Source.Name.Text(), "Temp");
  EXPECT_STREQ(toRoom->Source.Name.Text(), "Temp");
  EXPECT_STREQ(ahuTemp->Source.Name.Text(), "Supply");
  EXPECT_STREQ(toAhu->Source.Name.Text(), "Supply");
  char path[200];
  // One buffer serves both paths; each comparison is done with it before the next call overwrites
  // it.
  EXPECT_STREQ(curves[0].PointPath.ToText(path, sizeof path), "Plant.bus.3.Supply");
  EXPECT_STREQ(curves[1].PointPath.ToText(path, sizeof path), "Plant.bus.5.Temp");
  manager->CloseEditor();
}

// A Float32 value takes two registers, so Flow at 10 covers 10 and 11: 11 is refused although no
// block has that number, and 12 is the first free one.
TEST_F(BlockEditorTest, RegisterInUseIsRefusedWithTheOtherBlocksName) {
  struct Case {
    const char *typed;
    int32_t stored;
    Log warnings;
  } const cases[] = {
      {"30", 30, {}},
      {"10", 20, {"Warning ...: ModBus regester address:(10) already used\r\nby block:(Flow)."}},
      {"11", 20, {"Warning ...: ModBus regester address:(11) already used\r\nby block:(Flow)."}}, // Float32: 10 and 11
      {"12", 12, {}},
      {"", FncBlkDef::kNoRegister, {}}, // a blank register never collides
      {"auto", FncBlkDef::kNoRegister, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    SourceDevice d;
    FncBlkDef &flow = d.Add(kBlkAV, "Flow", 10);
    flow.ValueType = FncBlkDef::kValueFloat32;
    // A second block without a register, so that clearing Level's register shows that two blanks
    // do not collide.
    d.Add(kBlkAV, "Blank"); // no register
    FncBlkDef &level = d.Add(kBlkLVD, "Level", 20);
    messages.clear();
    FncBlkEditor &editor = Open(d, "Level");
    ExpectMessages(static_cast<int>(c.warnings.size()));
    // The focus goes to the units edit 1084, which makes the register edit report. The answers to
    // the warnings are already queued by then.
    Retype(editor, 1079, c.typed, 1084);
    EXPECT_EQ(messages, c.warnings);
    EXPECT_EQ(level.Register, c.stored);
    // "auto" stores the same blank register as an empty entry; what the edit then shows is left
    // out of this check.
    if (std::string(c.typed) != "auto")
      EXPECT_EQ(harness.text(editor, 1079), c.stored < 0 ? "" : std::to_string(c.stored));
    manager->CloseEditor();
  }

  // A Float32 block at 9 would reach into Flow's first register.
  SourceDevice d;
  d.Add(kBlkAV, "Flow", 10);
  FncBlkDef &wide = d.Add(kBlkAV, "Wide", 30);
  wide.ValueType = FncBlkDef::kValueFloat32;
  ExpectMessages(1);
  EXPECT_TRUE(CheckRegisterInUse(9, wide, *d.device, owner));
  // In this device Flow holds a 16-bit value and takes register 10 alone, so a wide block at 11
  // and 12 fits, though 11 was refused above.
  EXPECT_FALSE(CheckRegisterInUse(11, wide, *d.device, owner));
  EXPECT_FALSE(CheckRegisterInUse(30, wide, *d.device, owner)); // its own registers
  // Three calls and one warning: the check shows its box only for the register that collides and
  // returns false in silence for the others.
  EXPECT_EQ(messages, Log({"Warning ...: ModBus regester address:(9) already used\r\nby block:(Flow)."}));
}

// A refused entry is replaced by the stored number as the editor writes it, such as "100.000000",
// while an accepted one stays as typed, such as "-12.5". Blanks around a number are dropped,
// trailing letters and hexadecimal are refused, and a register of 0 leaves the edit empty.
TEST_F(BlockEditorTest, NumbersTheFieldsCannotHoldAreRefusedWithTheirRange) {
  const std::string registerRange = " is not a number in the valid range 0 to 65535.";
  const std::string scaleRange = " is not a number in the valid range -16777216 to 16777216.";
  struct Case {
    // 1079 is the register, 1082 the low end of the scale and 1081 its high end.
    int32_t id;
    const char *typed;
    Log warnings;
    std::string shown; ///< in the edit afterwards
  } const cases[] = {
      {1079, "70000", {"Warning ...: '70000'" + registerRange}, "20"},
      {1079, "-5abc", {"Warning ...: '-5abc'" + registerRange}, "20"},
      {1079, "12.5", {"Warning ...: '12.5'" + registerRange}, "20"},
      {1079, "65535", {}, "65535"},
      {1079, " 31 ", {}, "31"},
      {1079, "0", {}, ""},
      {1082, "1e20", {"Warning ...: '1e20'" + scaleRange}, "0.000000"},
      {1082, "-5abc", {"Warning ...: '-5abc'" + scaleRange}, "0.000000"},
      {1082, "-12.5", {}, "-12.5"},
      {1081, "0x10", {"Warning ...: '0x10'" + scaleRange}, "100.000000"},
      {1081, "-16777216", {}, "-16777216"},
      {1081, "16777217", {"Warning ...: '16777217'" + scaleRange}, "100.000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " typed '" + c.typed + "'");
    SourceDevice d;
    FncBlkDef &level = d.Add(kBlkAV, "Level", 20);
    // A copy of the format, taken before the editor can change it.
    const ValueFormat before = level.Format;
    messages.clear();
    FncBlkEditor &editor = Open(d, "Level");
    ExpectMessages(static_cast<int>(c.warnings.size()));
    Retype(editor, c.id, c.typed, 1084);
    EXPECT_EQ(messages, c.warnings);
    EXPECT_EQ(harness.text(editor, c.id), c.shown);
    // After a refusal the block keeps its register and both ends of its scale, whichever of the
    // three edits was used.
    if (!c.warnings.empty()) {
      EXPECT_EQ(level.Register, 20);
      EXPECT_EQ(level.Format.GetMin(), before.GetMin());
      EXPECT_EQ(level.Format.GetMax(), before.GetMax());
    }
    manager->CloseEditor();
  }
}

TEST_F(BlockEditorTest, TypeFieldsRefuseTextThatIsNoNumberTheyHold) {
  const std::string floatRange = " is not a number in the valid range -16777216 to 16777216.";
  // Without points a record takes six registers: 10922 records fill the 65536.
  const std::string depthRange = " is not a number in the valid range 1 to 10922.";
  struct Case {
    int32_t type;
    int32_t id;
    const char *typed;
    std::string warning; ///< "" when taken
    // Reads the field the edit stores into, so that one loop can serve three block types with
    // fields of different types.
    std::function<double(FncBlkDef &)> field;
    double stored;
  };
  // Each reader casts to the block type it belongs to; a row that pairs a type with the wrong
  // reader throws instead of comparing a stray value.
  const auto initial = [](FncBlkDef &b) { return dynamic_cast<AVFncBlkDef &>(b).InitialValue; };
  const auto movement = [](FncBlkDef &b) { return dynamic_cast<PIRFncBlkDef &>(b).MovementRate; };
  const auto depth = [](FncBlkDef &b) { return dynamic_cast<SNPFncBlkDef &>(b).Depth; };
  const Case cases[] = {
      {kBlkAV, 1016, "21.5", "", initial, 21.5},
      {kBlkAV, 1016, "1e20", "'1e20'" + floatRange, initial, 0},
      {kBlkAV, 1016, "-5abc", "'-5abc'" + floatRange, initial, 0},
      {kBlkPIR, 1213, "2.25", "", movement, 2.25},
      {kBlkPIR, 1213, "2.25x", "'2.25x' is not a number in the valid range -1.79769313486232e+308 to "
                               "1.79769313486232e+308.",
       movement, -1},
      {kBlkSNP, 1455, "25", "", depth, 25},
      {kBlkSNP, 1455, "3000000000", "'3000000000'" + depthRange, depth, 10},
      {kBlkSNP, 1455, "2.5", "'2.5'" + depthRange, depth, 10},
  };
  // The three fields have their own ranges. The PIR rate takes any finite double, so it can be
  // refused just for its form, as with "2.25x". The snapshot depth is a whole number: 3000000000
  // is beyond a 32-bit integer and 2.5 has a fraction.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.typed);
    SourceDevice d;
    FncBlkDef &block = d.Add(c.type, "Blk");
    const double before = c.field(block);
    messages.clear();
    FncBlkEditor &editor = Open(d, "Blk");
    // The initial value's edit is hidden until its check box is set, and a hidden edit cannot take
    // the focus for typing.
    if (c.type == kBlkAV)
      ASSERT_TRUE(harness.press(editor, 1015)); // the initial value's edit shows
    ExpectMessages(c.warning.empty() ? 0 : 1);
    Retype(editor, c.id, c.typed, 1083);
    EXPECT_EQ(messages, c.warning.empty() ? Log{} : Log{"Warning ...: " + c.warning});
    EXPECT_DOUBLE_EQ(c.field(block), c.warning.empty() ? c.stored : before);
    manager->CloseEditor();
  }
}

// These edits go straight into the block, and the page's count stays 0. The closing at the end
// still reports the change to the device: telling the page and reporting to the device are
// separate ways.
TEST_F(BlockEditorTest, CommonSelectionsStoreWithoutTellingThePage) {
  SourceDevice d;
  FncBlkDef &level = d.Add(kBlkLVD, "Level");
  FncBlkEditor &editor = Open(d, "Level");
  ASSERT_TRUE(harness.press(editor, 1058));
  EXPECT_EQ(level.ValueType, FncBlkDef::kValueFloat32);
  ASSERT_TRUE(harness.press(editor, 1059));
  EXPECT_EQ(level.ValueType, FncBlkDef::kValueInt16);
  ASSERT_TRUE(harness.choose(editor, 1080, 12));
  EXPECT_EQ(level.Format.GetDecimals(), 12);
  // The last argument is 0 when an entry loses its selection. Storing on that event too would put
  // 3 in place of the 12 just chosen.
  EXPECT_TRUE(editor.newselect(1080, 3, 0)); // a deselection changes nothing
  EXPECT_EQ(level.Format.GetDecimals(), 12);
  for (int32_t id : {1210, 1211, 1212, 1213})
    ASSERT_TRUE(harness.press(editor, id));
  EXPECT_EQ(level.AcceptBroadcasts, 1);
  EXPECT_EQ(level.ManualOverride, 1);
  EXPECT_EQ(level.ReadOnly1, 1);
  EXPECT_EQ(level.ReadOnly2, 1);
  Retype(editor, 1084, "degF");
  Retype(editor, 1082, "-40");
  Retype(editor, 1081, "250.5");
  // The edit can give line ends back in its own form, so the check below looks for the second line
  // alone.
  Retype(editor, 1464, "Supply air\r\nafter the coil", 1083);
  EXPECT_STREQ(level.Format.GetUnits(), "degF");
  EXPECT_FLOAT_EQ(level.Format.GetMin(), -40);
  EXPECT_FLOAT_EQ(level.Format.GetMax(), 250.5);
  EXPECT_NE(level.Description.find("after the coil"), std::string::npos);
  EXPECT_EQ(parent.edits, 0);

  // The close box closes through the hidden Cancel and reports the change.
  d.comm.reports.clear();
  // Closing by the window's own box has to take the same way as the Close button, so exactly one
  // report is expected.
  ASSERT_TRUE(harness.closebox(editor));
  EXPECT_TRUE(editor.IsHidden());
  ASSERT_EQ(d.comm.reports.size(), 1u);
  EXPECT_EQ(d.comm.reports[0].flags, kChangeDeviceOther);
}

// The block's record is compared between showing and closing, so it is the result that counts and
// not the number of clicks: setting a flag and clearing it again reports nothing. A snapshot block
// reports kChangeBlocks where a level detector reports kChangeDeviceOther.
TEST_F(BlockEditorTest, ClosingReportsAChangeOnlyWhenTheRecordDiffers) {
  struct Case {
    const char *what;
    // Runs between showing and closing. It gets the block too, so that a row can change the record
    // directly without typing thousands of characters.
    std::function<void(FncBlkEditor &, FncBlkDef &)> edit;
    int32_t type;
    std::vector<int32_t> reports;
  } const cases[] = {
      {"nothing", [](FncBlkEditor &, FncBlkDef &) {}, kBlkLVD, {}},
      {"broadcasts", [this](FncBlkEditor &e, FncBlkDef &) { harness.press(e, 1210); }, kBlkLVD, {kChangeDeviceOther}},
      {"broadcasts twice",
       [this](FncBlkEditor &e, FncBlkDef &) {
         harness.press(e, 1210);
         harness.press(e, 1210);
       },
       kBlkLVD,
       {}},
      // Far beyond the first 8092 bytes of the record.
      {"long description", [](FncBlkEditor &, FncBlkDef &b) { b.Description = std::string(9000, 'x') + "y"; },
       kBlkLVD, {kChangeDeviceOther}},
      {"snapshot block", [this](FncBlkEditor &e, FncBlkDef &) { harness.press(e, 1210); }, kBlkSNP, {kChangeBlocks}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SourceDevice d;
    FncBlkDef &block = d.Add(c.type, "Edited");
    // Each case starts with this long text, so the row that appends one "y" differs from the start
    // at character 9001 and nowhere before.
    block.Description = std::string(9000, 'x');
    // Adding the block may have reported already; from here on the list holds what the editor
    // does.
    d.comm.reports.clear();
    // The snapshot block's own editor comes later; the common helper alone
    // on a dialog of the table serves here.
    std::vector<std::unique_ptr<EditorHelper>> helpers;
    helpers.emplace_back(new FncBlkEditorHlp);
    // Built without the manager, so the test does the manager's steps itself: attach the block,
    // show, and close at the end. The editor takes over the helpers.
    FncBlkEditor editor(141, nullptr, &owner, &parent, std::move(helpers));
    editor.AttachBlock(*d.device, d.device->GetBlock(d.Index("Edited")));
    editor.ShowEditor(false);
    c.edit(editor, block);
    ASSERT_TRUE(harness.press(editor, 1025));
    EXPECT_TRUE(editor.IsHidden());
    std::vector<int32_t> reports;
    for (auto &r : d.comm.reports)
      reports.push_back(r.flags);
    EXPECT_EQ(reports, c.reports);
    // No manager owns this editor, so it is closed here; otherwise it would still stand in the
    // list of open dialogs.
    editor.close();
  }
}

// The help path is the resource folder plus the topic of the type. Only the AND page is written to
// the temporary folder, so the OR block leads to the warning, which names the full path of the
// file.
TEST_F(BlockEditorTest, HelpOpensTheTypesPageOrWarnsOfAMissingFile) {
  TempFolder folder;
  // Points the program at the temporary folder. Being declared after the folder, it is undone
  // before the folder goes.
  ScopedEnv resources("QUILLON_RESOURCES", folder.Path().c_str());
  std::ofstream(folder.Path() + "dev_prog_func_AND.htm") << "help";
  Log opened;
  // Takes the place of the desktop, so the test sees the path and no program is started.
  SetDesktopOpener([&](const std::string &path) {
    opened.push_back(path);
    return true;
  });
  SourceDevice d;
  d.And("Gate", "Run");
  d.Add(kBlkOR, "Either");
  FncBlkEditor &gate = Open(d, "Gate");
  // The helper opens the page and still answers false, which is why the list below holds the path
  // twice: once for this call and once for the press.
  EXPECT_FALSE(gate.Action(2143)); // not taken
  ASSERT_TRUE(harness.press(gate, 2143));
  EXPECT_EQ(opened, Log({folder.Path() + "dev_prog_func_AND.htm", folder.Path() + "dev_prog_func_AND.htm"}));
  FncBlkEditor &either = Open(d, "Either");
  ExpectMessages(1);
  ASSERT_TRUE(harness.press(either, 2143));
  EXPECT_EQ(messages, Log({"Help: The help file " + folder.Path() + "dev_prog_func_OR.htm is not installed."}));
  EXPECT_EQ(opened.size(), 2u);
  // The opener refers to the local list, so it is taken out before that list goes.
  SetDesktopOpener(nullptr);
  // An empty topic stands for a type without a help page and for a code beyond the known types,
  // such as 42.
  EXPECT_STREQ(BlockHelpTopic(kBlkPIR), "");
  EXPECT_STREQ(BlockHelpTopic(kBlkSTA), "dev_prog_func_sta.htm");
  EXPECT_STREQ(BlockHelpTopic(42), "");
}

// ---- routing ----

TEST_F(BlockEditorTest, EventsGoToTheHelpersInListOrder) {
  // The scan editor's input helper comes before the common one.
  SourceDevice d;
  // A reference into the device's block; it shows what the choice stored and, later, that the
  // closed editor stored nothing.
  auto &scan = dynamic_cast<SCANFncBlkDef &>(d.Add(kBlkSCAN, "Scan"));
  FncBlkEditor &editor = Open(d, "Scan");
  // The order in this list is the order in which events are offered, so a helper further up can
  // take an event before the common one hears it.
  ASSERT_EQ(editor.HelperCount(), 5);
  EXPECT_NE(dynamic_cast<ParameterEditorHlpD *>(editor.Helper(0)), nullptr);
  EXPECT_NE(dynamic_cast<FncBlkEditorHlp *>(editor.Helper(1)), nullptr);
  ASSERT_TRUE(harness.choose(editor, 1377, 2)); // Run
  EXPECT_STREQ(scan.Input.Source.Text(), "Run");
  EXPECT_EQ(parent.edits, 1);
  // An id that no control has is offered to the helpers and comes back as not taken.
  EXPECT_FALSE(editor.Action(4711));

  // A hidden editor ignores reported values.
  manager->CloseEditor();
  // The editor object is cached by the manager and outlives its closing, so a late report can
  // still reach it; the hidden state is what stops the name from being stored.
  TextValue typed("Other");
  EXPECT_FALSE(editor.newvalue(1083, &typed, 0));
  EXPECT_STREQ(scan.GetName(), "Scan");

  // Read-only: every control is disabled, the image check boxes too, and
  // selections are refused, the unit radios' too (only controls that move
  // the view, which this editor has none of, are heard).
  auto &pwm = dynamic_cast<PWMFncBlkDef &>(d.Add(kBlkPWM, "Pwm"));
  // Remembered before opening, so the end of the test can tell that the unit was left alone.
  const int32_t unit = pwm.CycleTime.Unit;
  FncBlkEditor &ro = Open(d, "Pwm", true);
  for (int32_t id : {1083, 1464, 1079, 1210, 1084, 1082, 1081, 1080, 1212, 1148, 1149, 1343, 1226, 1370})
    EXPECT_FALSE(harness.enabled(ro, id)) << id;
  EXPECT_FALSE(harness.press(ro, 1226));
  EXPECT_FALSE(harness.press(ro, 1370));
  EXPECT_FALSE(harness.checked(ro, 1226));
  EXPECT_FALSE(harness.press(ro, 1210));
  // This call goes past the disabled control straight to the editor, so it shows that the editor
  // refuses a selection itself and does not rely on the control being greyed.
  EXPECT_FALSE(ro.newselect(1210, -1, 1));
  EXPECT_FALSE(ro.newselect(1226, -1, 1));
  EXPECT_EQ(pwm.AcceptBroadcasts, 0);
  EXPECT_EQ(pwm.OutputEdge, 0);
  EXPECT_FALSE(ro.newselect(1343, -1, 1));
  EXPECT_EQ(pwm.CycleTime.Unit, unit);
}

// ---- the generic helpers ----

TEST_F(BlockEditorTest, SourceListsOfferTheKindAndNoneEmptiesALink) {
  SourceDevice d;
  auto &out = dynamic_cast<DOFncBlkDef &>(d.Store(RefHolder<FncBlkDef>(new DOFncBlkDef("Fan", 1))));
  // The stored source is not of the digital kind the list offers. The editor notices this on
  // opening and sets the box for any kind, as the name could not be shown otherwise.
  out.Source = "a3"; // an analog source: listed with every kind
  FncBlkEditor &editor = Open(d, "Fan");
  EXPECT_TRUE(harness.checked(editor, 1388));
  EXPECT_EQ(harness.entries(editor, 1053), kEveryList);
  EXPECT_EQ(harness.text(editor, 1053), "a3");
  // Clearing the box refills the list with the digital blocks only.
  ASSERT_TRUE(harness.press(editor, 1388)); // only digital ones again
  EXPECT_EQ(harness.entries(editor, 1053), kDigitalList);
  ASSERT_TRUE(harness.choose(editor, 1053, 0));
  EXPECT_STREQ(out.Source.Text(), ""); // "--none--" empties an input link
  // One edit: the changed source counts, the change of the list's kind does not.
  EXPECT_EQ(parent.edits, 1);
  manager->CloseEditor();

  // A parameter stores "--none--" as its no-source token.
  auto &gate = dynamic_cast<GateFncBlkDef &>(d.And("Gate", "Run"));
  FncBlkEditor &g = Open(d, "Gate");
  EXPECT_EQ(harness.text(g, 1221), "Run");
  ASSERT_TRUE(harness.choose(g, 1221, 0));
  EXPECT_STREQ(gate.InputA.Source.Text(), "--none--");
  ASSERT_TRUE(harness.choose(g, 1221, 1));
  EXPECT_STREQ(gate.InputA.Source.Text(), "Door");
  ASSERT_TRUE(harness.press(g, 1382)); // any kind: stored in the input
  // For a parameter the any-kind choice is kept in the block, in Edge, so it is still there when
  // the editor opens again. The list then holds Gate itself but neither Out nor Fan, which are
  // physical outputs.
  EXPECT_EQ(gate.InputA.Edge, 1);
  EXPECT_EQ(harness.entries(g, 1221), Log({"--none--", "A1", "a3", "b2", "Door", "Gate", "Run"}));
}

TEST_F(BlockEditorTest, DynSwitchesBetweenConstantAndSource) {
  SourceDevice d;
  auto &lvd = dynamic_cast<LVDFncBlkDef &>(d.Add(kBlkLVD, "Level"));
  // A constant, so the value edit 1098 shows, while the source list 1095 and its any-kind box 1392
  // are hidden. Pressing 1096 swaps the two groups.
  lvd.Threshold = BlkInput::Constant(12.5);
  FncBlkEditor &editor = Open(d, "Level");
  EXPECT_TRUE(harness.visible(editor, 1098));
  EXPECT_FALSE(harness.visible(editor, 1095));
  EXPECT_FALSE(harness.visible(editor, 1392));
  // Compared as a number, so the way the editor writes 12.5 does not matter.
  EXPECT_EQ(std::stod(harness.text(editor, 1098)), 12.5);
  Retype(editor, 1098, "40.25");
  EXPECT_EQ(lvd.Threshold.Value, 40.25);
  // A new constant is stored without telling the page; turning the input into a link, below, does
  // tell it.
  EXPECT_EQ(parent.edits, 0);
  ASSERT_TRUE(harness.press(editor, 1096));
  EXPECT_EQ(lvd.Threshold.Dyn, 1);
  EXPECT_FALSE(harness.visible(editor, 1098));
  EXPECT_TRUE(harness.visible(editor, 1095));
  EXPECT_TRUE(harness.visible(editor, 1392));
  EXPECT_EQ(parent.edits, 1);

  // Digital: ON and OFF while not linked.
  auto &gate = dynamic_cast<GateFncBlkDef &>(d.And("Gate", "Run"));
  // For a digital input the constant is a pair of buttons, 1076 for ON and 1465 for OFF, that
  // store 1.0 and 0.0. Linking it with 1222 puts the source list 1224 in their place.
  gate.InputB = BlkInput::Constant(1);
  FncBlkEditor &g = Open(d, "Gate");
  EXPECT_TRUE(harness.checked(g, 1076));
  EXPECT_FALSE(harness.checked(g, 1465));
  ASSERT_TRUE(harness.press(g, 1465));
  EXPECT_EQ(gate.InputB.Value, 0.0);
  ASSERT_TRUE(harness.press(g, 1076));
  EXPECT_EQ(gate.InputB.Value, 1.0);
  EXPECT_FALSE(harness.visible(g, 1224));
  ASSERT_TRUE(harness.press(g, 1222));
  EXPECT_FALSE(harness.visible(g, 1076));
  EXPECT_TRUE(harness.visible(g, 1224));

  // The action parameter on one check box, with its labels while linked.
  auto &tst = dynamic_cast<TSTFncBlkDef &>(d.Add(kBlkTST, "Test"));
  // Here one check box holds the constant, set for 1 and clear for 0. Once 1142 links the action,
  // the box gives way to its two labels.
  tst.Action = BlkInput::Constant(1);
  FncBlkEditor &t = Open(d, "Test");
  EXPECT_TRUE(harness.checked(t, 1116));
  EXPECT_FALSE(harness.visible(t, 1435));
  ASSERT_TRUE(harness.press(t, 1116));
  EXPECT_EQ(tst.Action.Value, 0);
  ASSERT_TRUE(harness.press(t, 1142));
  EXPECT_TRUE(harness.visible(t, 1435));
  EXPECT_TRUE(harness.visible(t, 1436));
  EXPECT_FALSE(harness.visible(t, 1116));
}

TEST_F(BlockEditorTest, StageEnableBoxHidesItsStageAndFlagsAndUnitsStoreAsTheyCome) {
  // The boxes 1087, 1088 and 1089 switch stages 1, 2 and 3, stored in StageOption[0] to [2].
  // Setting one shows the enable controls of its stage, in the form that suits a constant or a
  // link, and clearing it hides them.
  SourceDevice d;
  auto &sta = dynamic_cast<STAFncBlkDef &>(d.Add(kBlkSTA, "Stages"));
  sta.StageOption[2] = 1;
  // A value that a conversion to hours would visibly change; it has to stay 90 below.
  sta.OffDelay.Value = 90;
  FncBlkEditor &editor = Open(d, "Stages");
  // Stage 1 is off: its enable controls are hidden; stage 3 is on.
  for (int32_t id : {1294, 1295, 1222, 1296, 1402})
    EXPECT_FALSE(harness.visible(editor, id)) << id;
  EXPECT_TRUE(harness.visible(editor, 1304));
  ASSERT_TRUE(harness.press(editor, 1087));
  EXPECT_EQ(sta.StageOption[0], 1);
  EXPECT_TRUE(harness.visible(editor, 1296));
  EXPECT_TRUE(harness.visible(editor, 1294)); // a constant enable: ON and OFF
  // The enable of stage 1 is a constant, so showing the stage brings up ON and OFF and leaves the
  // source list hidden.
  EXPECT_FALSE(harness.visible(editor, 1222));
  ASSERT_TRUE(harness.press(editor, 1089));
  EXPECT_EQ(sta.StageOption[2], 0);
  EXPECT_FALSE(harness.visible(editor, 1304));
  EXPECT_FALSE(editor.newselect(1088, -1, 1)); // stored, yet not taken
  EXPECT_EQ(sta.StageOption[1], 1);

  // Units change without converting the value.
  ASSERT_TRUE(harness.press(editor, 1361));
  // The unit buttons store nothing but the unit; the number beside them keeps its digits and so
  // means another length of time.
  EXPECT_EQ(sta.MaxStageCycle.Unit, BlkTimeInput::kMinutes);
  ASSERT_TRUE(harness.press(editor, 1362));
  EXPECT_EQ(sta.OffDelay.Unit, BlkTimeInput::kHours);
  EXPECT_EQ(sta.OffDelay.Value, 90);
  ASSERT_TRUE(harness.press(editor, 1158));
  // The same box sets the flag and clears it again, so both directions are checked.
  EXPECT_EQ(sta.ResetEdge, 1);
  ASSERT_TRUE(harness.press(editor, 1158));
  EXPECT_EQ(sta.ResetEdge, 0);
  // Stage flags, units and the reset edge are stored without telling the page.
  EXPECT_EQ(parent.edits, 0);
}

// The return value says whether the editor took the pick, not whether it used it: with a list in
// focus, a block the list cannot offer is taken and ignored. With no editor, a closed one or the
// focus elsewhere, the answer is false and the pick stays with the caller.
TEST_F(BlockEditorTest, APickReachesOnlyTheListWithTheFocus) {
  SourceDevice d;
  auto &gate = dynamic_cast<GateFncBlkDef &>(d.And("Gate", ""));
  EXPECT_FALSE(manager->BlockPicked(d.Index("Run"))); // no editor
  FncBlkEditor &editor = Open(d, "Gate");
  EXPECT_FALSE(manager->BlockPicked(d.Index("Run"))); // no list has the focus
  ASSERT_TRUE(harness.focus(editor, 1221));
  EXPECT_TRUE(manager->BlockPicked(d.Index("Out"))); // a physical output: taken, ignored
  EXPECT_TRUE(manager->BlockPicked(d.Index("A1")));  // analog: not of the kind
  // Two picks were taken and neither fits, so the input is still empty and the page has heard
  // nothing.
  EXPECT_STREQ(gate.InputA.Source.Text(), "--none--");
  EXPECT_EQ(parent.edits, 0);
  EXPECT_TRUE(manager->BlockPicked(d.Index("Run")));
  EXPECT_STREQ(gate.InputA.Source.Text(), "Run");
  EXPECT_EQ(harness.text(editor, 1221), "Run");
  EXPECT_EQ(parent.edits, 1);
  // Set in the block behind the editor's back: the next pick looks at the input itself to decide
  // which kinds fit, so the analog A1 is now accepted.
  gate.InputA.Edge = 1; // any kind
  EXPECT_TRUE(manager->BlockPicked(d.Index("A1")));
  EXPECT_STREQ(gate.InputA.Source.Text(), "A1");
  ASSERT_TRUE(harness.focus(editor, 1083));
  EXPECT_FALSE(manager->BlockPicked(d.Index("Run")));
  ASSERT_TRUE(harness.press(editor, 1025));
  EXPECT_FALSE(manager->BlockPicked(d.Index("Run"))); // closed
}

// ---- the manager ----

TEST_F(BlockEditorTest, TheManagerCachesPlacesAndShowsOneEditorAtATime) {
  // Gate and Gate2 are of one type and so share an editor, Level needs another; the three show
  // both reuse and replacement.
  SourceDevice d;
  d.And("Gate", "Run");
  d.And("Gate2", "Door");
  d.Add(kBlkLVD, "Level");
  FncBlkEditor &gate = Open(d, "Gate");
  // The right edge at the clicked point, centred on it vertically.
  EXPECT_EQ(gate.left(0), owner.left(0) + 600 - gate.width(0));
  // Half the height is taken as whole pixels, the same way the manager places the window.
  EXPECT_EQ(gate.top(0), owner.top(0) + 300 - gate.height(0) / 2);
  EXPECT_EQ(&Open(d, "Gate"), &gate); // the same block again
  EXPECT_EQ(&Open(d, "Gate2"), &gate); // cached per type and model
  EXPECT_EQ(harness.text(gate, 1083), "Gate2");
  FncBlkEditor &level = Open(d, "Level");
  EXPECT_NE(&level, &gate);
  EXPECT_TRUE(gate.IsHidden()); // never two on screen
  // Hidden by the editor's own state and gone from the screen; both are asked because the first
  // could hold without the second.
  EXPECT_FALSE(gate.intl()->window()->isVisible());

  // Near the screen's corner the editor stays on it.
  manager->EditBlock(-owner.left(0) + 10, -owner.top(0) + 10, *d.device, d.Index("Gate"), false);
  // The point passed lies 10 pixels from the screen's corner. An editor with its right edge there
  // would start left of the screen, so it is held at 0 in both directions.
  EXPECT_EQ(gate.left(0), 0);
  EXPECT_EQ(gate.top(0), 0);

  // A device of another model gets an editor of its own.
  SourceDevice other(26);
  other.And("Gate", "Run");
  // A model's editor can differ in labels, formats and helpers, so the cache is kept by type and
  // model together.
  EXPECT_NE(&Open(other, "Gate"), &gate);

  // Nothing for a missing block or a type without an editor.
  manager->EditBlock(10, 10, *d.device, 999, false);
  // A request that cannot be met leaves no current editor, so the one from the call before is not
  // handed out as if it showed the wanted block.
  EXPECT_EQ(manager->CurrentEditor(), nullptr);
  // A type code this program does not know, as a newer project file may hold.
  struct UnknownBlock : AVFncBlkDef {
    using AVFncBlkDef::AVFncBlkDef;
    // Overrides just the code; the rest behaves like an analog value, so the type is the sole
    // reason that no editor opens.
    int32_t GetType() const override { return 99; }
  };
  d.Store(RefHolder<FncBlkDef>(new UnknownBlock("Remote")));
  manager->EditBlock(10, 10, *d.device, d.Index("Remote"), false);
  EXPECT_EQ(manager->CurrentEditor(), nullptr);
  // Closing with no editor open has to do nothing.
  manager->CloseEditor();
  EXPECT_EQ(theOpenDialogList.count(), 1); // the host
}

TEST_F(BlockEditorTest, AnEditorOfADeletedBlockClosesAndWritesNothing) {
  SourceDevice d;
  d.And("Gate", "Run");
  FncBlkEditor &editor = Open(d, "Gate");
  // Keeps the block alive after the device drops it, so its name can still be read below.
  RefHolder<FncBlkDef> kept = d.device->GetBlock(d.Index("Gate"));
  d.device->RemoveBlock(d.Index("Gate"));
  d.comm.reports.clear();
  // Typing before the editor noticed: nothing reaches the dropped block.
  ASSERT_TRUE(harness.focus(editor, 1083));
  ASSERT_TRUE(harness.key(editor, Qt::Key_A, Qt::ControlModifier));
  ASSERT_TRUE(harness.type(editor, 1083, "Renamed"));
  // The focus change makes the edit report its text. The result is not asserted, since the editor
  // finds its block gone and hides during this step.
  harness.focus(editor, 1079);
  EXPECT_STREQ(kept->GetName(), "Gate");
  EXPECT_TRUE(editor.IsHidden());
  EXPECT_EQ(parent.edits, 0);
  // The typed name would have been a change, but a block that left the device has nothing to
  // report.
  EXPECT_TRUE(d.comm.reports.empty());

  // Left open, it closes on its next tick.
  d.And("Gate3", "Run");
  FncBlkEditor &again = Open(d, "Gate3");
  d.device->RemoveBlock(d.Index("Gate3"));
  d.comm.reports.clear();
  // The editor checks on its timer that its block is still in the device, so one tick is enough
  // and no input is needed.
  harness.tick();
  EXPECT_TRUE(again.IsHidden());
  // A pick right after the deletion finds the editor closed and is left to the caller.
  EXPECT_FALSE(manager->BlockPicked(d.Index("Run")));
  manager->CloseEditor();
  EXPECT_TRUE(d.comm.reports.empty());
}

// ---- the helpers of one block type ----

TEST_F(BlockEditorTest, AnalogInputTypesRangeAndFilter) {
  struct ListCase {
    // One bit for each kind the input's hardware offers, but not one list entry for each bit: bit
    // 11 alone gives three CT entries. The entries come in the list's own order, whatever the
    // order of the bits.
    int32_t mask;
    Log entries;
  } const lists[] = {
      {1 << 11, {"CT Tyrel-10A", "CT Tyrel-20A", "CT Tyrel-50A"}},
      {(1 << 0) | (1 << 9) | (1 << 1) | (1 << 10) | (1 << 11),
       {"THERM 10K Type II", "THERM 10K Type III", "CT Tyrel-10A", "CT Tyrel-20A", "CT Tyrel-50A", "4 - 20 mA",
        "Set By MODBUS"}},
      {(1 << 8) | (1 << 2), {"0 - 10 Volts", "0 - FS Counts"}},
  };
  for (const ListCase &c : lists) {
    SourceDevice d;
    d.Store(RefHolder<FncBlkDef>(new AIFncBlkDef("Temp", 1, c.mask)));
    EXPECT_EQ(harness.entries(Open(d, "Temp"), 1006), c.entries) << c.mask;
    manager->CloseEditor(); // before its device goes, as the page does
  }

  SourceDevice d;
  // Without a mask the input offers the kinds chosen further down.
  auto &ai = dynamic_cast<AIFncBlkDef &>(d.Store(RefHolder<FncBlkDef>(new AIFncBlkDef("Temp", 1))));
  FncBlkEditor &editor = Open(d, "Temp");
  EXPECT_EQ(harness.text(editor, 1006), "0 - 10 Volts");
  EXPECT_TRUE(harness.enabled(editor, 1004));
  // The label beside the low end follows the kind of input as well.
  EXPECT_EQ(harness.text(editor, 1086), "0 Volts");
  Retype(editor, 1004, "250", 1005);
  EXPECT_EQ(ai.InputHi, 250);
  const Log entries = harness.entries(editor, 1006);
  // Finds an entry's position by its text, so the test does not depend on how many kinds stand
  // before it. A text that is missing gives the size of the list, which is no valid position.
  const auto at = [&](const char *text) {
    return static_cast<int>(std::find(entries.begin(), entries.end(), text) - entries.begin());
  };
  ASSERT_TRUE(harness.choose(editor, 1006, at("CT Tyrel-20A")));
  // A kind brings its own units, decimals and range, here Amps, 1 and 0 to 20. The high end is
  // then fixed by the kind, so its edit is disabled.
  EXPECT_EQ(ai.InputKind, 13);
  EXPECT_STREQ(ai.Format.GetUnits(), "Amps");
  EXPECT_EQ(ai.Format.GetDecimals(), 1);
  EXPECT_EQ(std::stod(harness.text(editor, 1005)), 0);
  EXPECT_EQ(std::stod(harness.text(editor, 1004)), 20);
  EXPECT_FALSE(harness.enabled(editor, 1004));
  EXPECT_EQ(harness.text(editor, 1084), "Amps"); // every helper shown again
  ASSERT_TRUE(harness.choose(editor, 1006, at("THERM 10K Type II")));
  EXPECT_EQ(std::stod(harness.text(editor, 1005)), -40);
  EXPECT_EQ(std::stod(harness.text(editor, 1004)), 125);
  ASSERT_TRUE(harness.choose(editor, 1006, at("0 - FS Counts")));
  // For raw counts the edit shows words in place of a number, so it is compared as text.
  EXPECT_EQ(harness.text(editor, 1004), "FS Counts");

  // The filter text by the model.
  EXPECT_EQ(harness.text(editor, 1182), "No filter.");
  ASSERT_TRUE(harness.slide(editor, 1181, 7));
  EXPECT_EQ(ai.Filter.Value, 7);
  // On this model the average lasts as many seconds as the filter value and a quarter of that is
  // the update time: 7 / 4 = 1.75.
  EXPECT_EQ(harness.text(editor, 1182), "7s Avg /  1.75s Update");
  SourceDevice plain(0);
  auto &other = dynamic_cast<AIFncBlkDef &>(plain.Store(RefHolder<FncBlkDef>(new AIFncBlkDef("Temp", 1))));
  other.Filter.Value = 7;
  FncBlkEditor &second = Open(plain, "Temp");
  // The same 7 on model 0 counts double: the average is 14 s, and a quarter of it, 3.5 s, is the
  // update time.
  EXPECT_EQ(harness.text(second, 1182), "14s Avg / 3.5s Update");
  // Linked: the list of analog blocks in place of the track bar.
  ASSERT_TRUE(harness.press(second, 1101));
  EXPECT_EQ(other.Filter.Dyn, 1);
  EXPECT_FALSE(harness.visible(second, 1181));
  // The input is analog itself and so stands in its own list; "Temp" comes last because the order
  // ignores letter case.
  EXPECT_EQ(harness.entries(second, 1102), Log({"--none--", "A1", "a3", "b2", "Temp"}));
  ASSERT_TRUE(harness.choose(second, 1102, 2));
  EXPECT_STREQ(other.Filter.Source.Text(), "a3");
}

// A project file may hold any float as an input's filter constant: the
// track bar and the filter text take whole seconds without an undefined
// conversion, a NaN as no filter and a value beyond int as the end it passed.
TEST_F(BlockEditorTest, AFilterConstantThatIsNoNumberOrBeyondIntShowsAsWholeSeconds) {
  // The count of seconds is held inside int, so infinity, 1e30 and 3e9 all show 2147483647. The
  // update time is worked out from the stored float without that limit: 3e9 on model 0 gives 3e9 /
  // 2 = 1500000000.0. NaN and negative infinity read as no filter.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double filter;
    int32_t model;
    const char *text; // its beginning
  };
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 22, "No filter."},
      {kInf, 22, "2147483647s Avg /   infs Update"},
      {1e30, 22, "2147483647s Avg / 250000003761866554969172213760.00s Update"},
      {3e9, 0, "2147483647s Avg / 1500000000.0s Update"},
      {-kInf, 0, "No filter."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter);
    SourceDevice d(c.model);
    auto &ai = dynamic_cast<AIFncBlkDef &>(d.Store(RefHolder<FncBlkDef>(new AIFncBlkDef("Temp", 1))));
    // Narrowing comes first, so 1e30 is the nearest float to it, and a quarter of that float gives
    // the long row of digits expected above.
    ai.Filter.Value = static_cast<float>(c.filter); // as a project file stores it
    FncBlkEditor &editor = Open(d, "Temp");
    EXPECT_EQ(harness.text(editor, 1182), c.text);
    manager->CloseEditor();
  }
}

// The formula is stored on leaving the edit and checked on closing. A faulty one is neither
// dropped nor holds the editor open: the warning is shown, the editor closes, and the block keeps
// the text as typed.
TEST_F(BlockEditorTest, ClosingOnAFormulaThatDoesNotCompileOrNamesNoBlockWarnsAndKeepsIt) {
  SourceDevice d;
  auto &fx = dynamic_cast<FormulaFncBlkDef &>(d.Add(kBlkFX, "Calc"));
  fx.SetFormula("A1 + 1");
  const std::string warning = "Warning ...: Syntax error in the formula: expected identifier, number, or "
                              "(expression).\n\nThe formula is kept as it stands.";
  struct Case {
    const char *what;
    const char *formula;
    // 1025 is the Close button and 2 the hidden Cancel.
    int32_t closeWith;
    Log shown;
  };
  const Case cases[] = {
      {"a good formula, close", "A1 > 50", 1025, {}},
      {"a bad formula, close", "AI4 + + )( NOSUCH", 1025, {warning}},
      {"a bad formula, Escape", "b2 +", 2, {warning}},
      {"emptied", "", 1025, {warning}},
      // A name the device has no block of reads nothing on the device.
      {"a name of no block", "A1 > AI10_", 1025,
       {"Warning ...: Syntax error in the formula: No block is named AI10_.\n\nThe formula is kept as it stands."}},
      {"names in another letter case", "a1 * B2 + A3 + if(run, 1, 0)", 1025, {}},
  };
  for (const Case &c : cases) {
    FncBlkEditor &editor = Open(d, "Calc");
    // The answers are queued after this step, so a warning that came while typing would find none;
    // the boxes expected belong to the closing.
    Retype(editor, 1068, c.formula, 1083);
    messages.clear();
    ExpectMessages(static_cast<int>(c.shown.size()));
    // Cancel is hidden and cannot be pressed, so its command is sent to the editor directly.
    if (c.closeWith == 2)
      EXPECT_TRUE(editor.Action(2)) << c.what; // as Escape does
    else
      ASSERT_TRUE(harness.press(editor, c.closeWith)) << c.what;
    EXPECT_EQ(messages, c.shown) << c.what;
    EXPECT_TRUE(editor.IsHidden()) << c.what;
    // One block goes through the whole loop, so each case starts from the formula the case before
    // it left.
    EXPECT_STREQ(fx.GetFormula(), c.formula) << c.what << ": kept as typed";
  }
  // Unchanged since it was opened, read-only, or closed by the page as it
  // binds another device: no word.
  fx.SetFormula("(a");
  // The formula set just above is faulty, but none of the three closings below has a changed
  // formula to warn about.
  messages.clear();
  ASSERT_TRUE(harness.press(Open(d, "Calc"), 1025));
  FncBlkEditor &readOnly = Open(d, "Calc", true);
  ASSERT_TRUE(harness.press(readOnly, 1025));
  EXPECT_TRUE(readOnly.IsHidden());
  Open(d, "Calc");
  // Closing by the manager skips the check, as a page that changes its device must not be held up
  // by a question.
  manager->CloseEditor();
  EXPECT_TRUE(manager->CurrentEditor() == nullptr || manager->CurrentEditor()->IsHidden());
  EXPECT_EQ(messages, Log{});
  EXPECT_STREQ(fx.GetFormula(), "(a");
}

TEST_F(BlockEditorTest, ValueOutputAndFlagHelpersStoreTheirFields) {
  // Model 0 has a single read-only box and no programmable outputs, which two of the checks below
  // depend on.
  SourceDevice d(0);
  auto &ao = dynamic_cast<AOFncBlkDef &>(d.Store(RefHolder<FncBlkDef>(new AOFncBlkDef("Valve", 1))));
  ao.OutputKind = AOFncBlkDef::kMilliAmps4To20;
  FncBlkEditor &out = Open(d, "Valve");
  // The labels for the two ends follow the output kind; the text is compared with its leading
  // blank.
  EXPECT_EQ(harness.text(out, 1086), " 4 mA");
  EXPECT_EQ(harness.text(out, 1085), "20 mA");
  EXPECT_EQ(harness.text(out, 1451), "4 - 20 mA");
  EXPECT_FALSE(harness.enabled(out, 1451)); // not a programmable model
  Retype(out, 1010, "12.5", 1008);
  EXPECT_EQ(ao.OutputLo, 12.5);

  auto &av = dynamic_cast<AVFncBlkDef &>(d.Add(kBlkAV, "Setpoint"));
  FncBlkEditor &value = Open(d, "Setpoint");
  // The edit for the initial value shows up only with its check box, and so does the one for the
  // digital value's initial state further down.
  EXPECT_FALSE(harness.visible(value, 1016));
  ASSERT_TRUE(harness.press(value, 1015));
  EXPECT_EQ(av.UseInitial, 1);
  Retype(value, 1016, "21.5", 1084);
  EXPECT_FLOAT_EQ(av.InitialValue, 21.5f);

  FncBlkDef &dvBlock = d.Add(kBlkDV, "Mode");
  FncBlkEditor &digital = Open(d, "Mode");
  EXPECT_FALSE(harness.visible(digital, 1075));
  ASSERT_TRUE(harness.press(digital, 1061));
  ASSERT_TRUE(harness.press(digital, 1075));
  auto &dv = dynamic_cast<DVFncBlkDef &>(dvBlock);
  EXPECT_EQ(dv.UseInitial, 1);
  EXPECT_EQ(dv.InitialOn, 1);

  auto &fx = dynamic_cast<FormulaFncBlkDef &>(d.Add(kBlkFXD, "Logic"));
  FncBlkEditor &formula = Open(d, "Logic");
  // Reset here so that the formula is the one edit counted.
  parent.edits = 0;
  Retype(formula, 1068, "Run & Door", 1083);
  EXPECT_STREQ(fx.GetFormula(), "Run & Door");
  // A formula names other blocks, so changing it tells the page, as changing a source does.
  EXPECT_EQ(parent.edits, 1);
  ASSERT_TRUE(harness.press(formula, 1085));
  EXPECT_EQ(fx.NonVolatile, 1);

  auto &ctr = dynamic_cast<CTRFncBlkDef &>(d.Add(kBlkCTR, "Count"));
  ASSERT_TRUE(harness.press(Open(d, "Count"), 1087));
  EXPECT_EQ(ctr.NonVolatile, 1);

  auto &pir = dynamic_cast<PIRFncBlkDef &>(d.Add(kBlkPIR, "Motion"));
  FncBlkEditor &motion = Open(d, "Motion");
  // In this dialog 1213 is the movement rate. In the dialogs of the other types the same number is
  // the second read-only box, which in this one is 1215.
  Retype(motion, 1213, "2.25", 1214);
  EXPECT_EQ(pir.MovementRate, 2.25);
  EXPECT_TRUE(harness.visible(motion, 1213)); // the sensitivity, whatever the model
  EXPECT_FALSE(harness.visible(motion, 1215)); // model 0 has one read-only box

  auto &ci = dynamic_cast<CIFncBlkDef &>(d.Store(RefHolder<FncBlkDef>(new CIFncBlkDef("Pulses", 1))));
  Retype(Open(d, "Pulses"), 1063, "0.25", 1084);
  EXPECT_FLOAT_EQ(ci.UnitsPerPulse, 0.25f);
}

TEST_F(BlockEditorTest, PidRampTimeConvertsBetweenMinutesAndSeconds) {
  // Changing the unit converts the stored time: 90 s / 60 = 1.5 min, and back to 90.
  SourceDevice d;
  auto &pid = dynamic_cast<PIDFncBlkDef &>(d.Add(kBlkPID, "Loop"));
  pid.RampTime = 90;
  pid.RampInMinutes = 0;
  FncBlkEditor &editor = Open(d, "Loop");
  EXPECT_TRUE(harness.checked(editor, 1310));
  ASSERT_TRUE(harness.press(editor, 1309));
  EXPECT_FLOAT_EQ(pid.RampTime, 1.5f);
  EXPECT_EQ(std::stod(harness.text(editor, 1323)), 1.5);
  // Choosing the unit already in force must not convert again, or 1.5 would become 0.025. The call
  // goes to the editor directly, as pressing a button that is already set would report nothing
  // new.
  EXPECT_TRUE(editor.newselect(1309, -1, 1)); // "Min" again
  EXPECT_FLOAT_EQ(pid.RampTime, 1.5f);
  ASSERT_TRUE(harness.press(editor, 1310));
  EXPECT_FLOAT_EQ(pid.RampTime, 90);
  EXPECT_EQ(pid.RampInMinutes, 0);
}

TEST_F(BlockEditorTest, SystemValuesAndClockFieldsSetTheirFormats) {
  SourceDevice d(0);
  auto &sys = dynamic_cast<SYSFncBlkDef &>(d.Add(kBlkSYS, "Resets"));
  // An index no row of the table has. The list shows its first row then, instead of coming up with
  // nothing chosen.
  sys.SysIndex = 4711; // in no row: the first is shown
  FncBlkEditor &editor = Open(d, "Resets");
  // The expected list is built from the same table of rows the model offers, so adding a system
  // value needs no change here.
  Log names;
  for (int row : SystemValueRowsOfModel(0))
    names.push_back(SystemValueRowAt(row)->Name);
  EXPECT_EQ(harness.entries(editor, 1085), names);
  EXPECT_EQ(harness.text(editor, 1085), names.front());
  ASSERT_TRUE(harness.choose(editor, 1085, 1));
  // The list position counts within the model's rows; the row found there leads to the index that
  // is stored, and the two numbers need not agree.
  const SystemValueRow *row = SystemValueRowAt(SystemValueRowsOfModel(0)[1]);
  EXPECT_EQ(sys.SysIndex, row->SysIndex);
  EXPECT_EQ(harness.text(editor, 1084), sys.Format.GetUnits());

  auto &rtc = dynamic_cast<RTCFncBlkDef &>(d.Add(kBlkRTC, "Clock"));
  // Field 3 is "Hour". Choosing a field also replaces the format, which the last check compares
  // with the format the table gives for field 6.
  rtc.SelectRtcField(3);
  FncBlkEditor &clock = Open(d, "Clock");
  EXPECT_EQ(harness.text(clock, 1452), "Hour");
  ASSERT_TRUE(harness.choose(clock, 1452, 6));
  EXPECT_EQ(rtc.Field, 6);
  EXPECT_FLOAT_EQ(rtc.Format.GetMax(), RtcFieldFormat(6).GetMax());
}

TEST_F(BlockEditorTest, TablesTextsPointListsAndMessages) {
  SourceDevice d;
  auto &tbl = dynamic_cast<TBLFncBlkDef &>(d.Add(kBlkTBL, "Curve"));
  FncBlkEditor &table = Open(d, "Curve");
  Retype(table, 1230, "0 10\n100 20", 1083);
  // Taken from the block after the edit was left: the text is parsed into points and written back
  // in one form, and the edit has to show that form.
  const std::string normal = tbl.Points.ToText();
  EXPECT_EQ(harness.text(table, 1230), normal); // shown again as the table writes it
  EXPECT_FALSE(normal.empty());

  auto &days = dynamic_cast<TXTFncBlkDef &>(d.Add(kBlkTXT, "Weekday"));
  FncBlkEditor &text = Open(d, "Weekday");
  EXPECT_EQ(harness.entries(text, 1026), Log({"Weather Value", "High Low", "Week Days"}));
  // Choosing a default list does nothing to the block yet; the button 1012 copies it into the
  // table and into the states of the format.
  ASSERT_TRUE(harness.choose(text, 1026, 2));
  ASSERT_TRUE(harness.press(text, 1012));
  ASSERT_EQ(days.Format.GetStates().size(), 7u);
  EXPECT_EQ(days.Format.GetStates()[0].name, std::string("Monday"));
  // The seven days are numbered from 0, so Sunday's value is 6.
  EXPECT_EQ(days.Format.GetStates()[6].value, 6);
  EXPECT_EQ(std::count(days.Texts.ToText().begin(), days.Texts.ToText().end(), '\n') >= 6, true);

  auto &snp = dynamic_cast<SNPFncBlkDef &>(d.Add(kBlkSNP, "Snap"));
  FncBlkEditor &snap = Open(d, "Snap");
  parent.edits = 0;
  // Commas, blanks and line ends all part the names, and empty pieces are dropped, so this text
  // gives four names. The edit then shows them one to a line.
  Retype(snap, 1459, "a, b,c\nd", 1083);
  ASSERT_EQ(snp.Points->Count(), 4);
  EXPECT_STREQ(snp.Points->Name(0), "a");
  EXPECT_STREQ(snp.Points->Name(3), "d");
  // The point list names other blocks, so it counts as an edit the page hears of.
  EXPECT_EQ(parent.edits, 1);
  EXPECT_EQ(harness.text(snap, 1459), "a\r\nb\r\nc\r\nd\r\n");
  Retype(snap, 1455, "25", 1083);
  EXPECT_EQ(snp.Depth, 25);

  auto &em = dynamic_cast<EMFncBlkDef &>(d.Add(kBlkEM, "Mail"));
  FncBlkEditor &mail = Open(d, "Mail");
  // Long texts as the edits report them (typed key by key they would take long).
  TextValue to(std::string(300, 't')), message(std::string(4100, 'm'));
  // The texts are longer than the block's buffers and are cut to what fits: 300 characters to 255
  // and 4100 to 4045.
  EXPECT_FALSE(mail.newvalue(1077, &to, 0)); // stored, not taken
  EXPECT_FALSE(mail.newvalue(1064, &message, 0));
  EXPECT_EQ(std::strlen(em.To), 255u);
  EXPECT_EQ(std::strlen(em.Message), 4045u);
}

TEST_F(BlockEditorTest, ScheduleShowsItsRegistersAndChecksANewOne) {
  // A schedule fills 15 registers in a row: its own, seven starts and seven ends. At 100 the
  // starts are 101 to 107 and the ends 108 to 114.
  SourceDevice d;
  d.Add(kBlkAV, "Taken", 200);
  auto &sch = dynamic_cast<SCHFncBlkDef &>(d.Add(kBlkSCH, "Hours", 100));
  FncBlkEditor &editor = Open(d, "Hours");
  for (int day = 0; day < 7; ++day) {
    EXPECT_EQ(harness.text(editor, kScheduleDayIds[day].startRegister), std::to_string(101 + day));
    EXPECT_EQ(harness.text(editor, kScheduleDayIds[day].endRegister), std::to_string(108 + day));
    // The day registers follow from the block's own register and are shown for information, so
    // they cannot be typed into.
    EXPECT_FALSE(harness.enabled(editor, kScheduleDayIds[day].endRegister));
  }
  Retype(editor, kScheduleDayIds[2].start, "480", kScheduleDayIds[2].end);
  EXPECT_EQ(sch.Start[2], 480);
  // The schedule occupies 15 registers: 190 would reach the other block.
  ExpectMessages(1);
  // From 190 the 15 registers run to 204 and so cover 200, where Taken sits. The last start clear
  // of it would be 185.
  Retype(editor, 1079, "190", 1084);
  EXPECT_EQ(sch.Register, 100);
  EXPECT_EQ(messages, Log({"Warning ...: ModBus regester address:(190) already used\r\nby block:(Taken)."}));
  Retype(editor, 1079, "300", 1084);
  EXPECT_EQ(sch.Register, 300);
  // An accepted register moves the day registers on screen at once, without opening the editor
  // again.
  EXPECT_EQ(harness.text(editor, kScheduleDayIds[0].startRegister), "301");
  Retype(editor, 1079, "", 1084);
  // Without a register of its own the schedule has none for the days either, so those fields go
  // blank.
  EXPECT_EQ(harness.text(editor, kScheduleDayIds[0].startRegister), "");
}

// ---- the time line and the clock editor ----

TEST(TimelineText, SlotsReadAsTimesOfDay) {
  // A slot is a quarter of an hour: slot 30 is 30 * 15 = 450 minutes, 7:30. The second argument
  // asks for minutes and the third for am or pm.
  EXPECT_EQ(TimelineTimeText(30, true, true), "7:30am");
  EXPECT_EQ(TimelineTimeText(30, true, false), "7:30");
  EXPECT_EQ(TimelineTimeText(36, false, true), "9am");
  EXPECT_EQ(TimelineTimeText(48, false, true), "12pm");
  EXPECT_EQ(TimelineTimeText(0, false, true), "12am");
  EXPECT_EQ(TimelineTimeText(96, false, true), "12am"); // the next midnight
  EXPECT_EQ(TimelineTimeText(95, true, true), "11:45pm");
  // Without the minutes asked for, they still appear where they are not zero; on a full hour, such
  // as slot 36, they are left out.
  EXPECT_EQ(TimelineTimeText(38, false, false), "9:30");
}

/// A clock block with two records: Monday to Friday 8:00 to 17:00, and
/// Saturday 9:00 to 12:00.
CLKFncBlkDef &AddClock(SourceDevice &d) {
  // SetRange takes the first and the last slot, both included. 32 to 67 is 8:00 up to the end of
  // slot 67 at 17:00, and 36 to 47 is 9:00 to 12:00. Day 0 is Monday and day 5 Saturday.
  auto &clk = dynamic_cast<CLKFncBlkDef &>(d.Add(kBlkCLK, "Clock"));
  for (int day = 0; day < 5; ++day)
    clk.Entries[0].Days[day] = 1;
  clk.Entries[0].Schedule.SetRange(32, 67);
  clk.Entries[1].Days[5] = 1;
  clk.Entries[1].Schedule.SetRange(36, 47);
  return clk;
}

/// The time line as the clock helper holds it.
TimelineCtrl *TimelineOf(FncBlkEditor &editor) {
  // The clock helper's place in the list is not assumed; it is found by its type. Null means the
  // editor has no clock helper.
  for (int32_t i = 0; i < editor.HelperCount(); ++i)
    if (auto *clock = dynamic_cast<CLKFncBlkEditorHlp *>(editor.Helper(i)))
      return clock->Timeline();
  return nullptr;
}

TEST_F(BlockEditorTest, TheTimeLineDrawsAndEditsTheSchedule) {
  SourceDevice d;
  CLKFncBlkDef &clk = AddClock(d);
  // Emptied, so that the drag below makes the one stretch that is on.
  clk.Entries[0].Schedule = DaySchedule();
  FncBlkEditor &editor = Open(d, "Clock");
  TimelineCtrl *timeline = TimelineOf(editor);
  ASSERT_NE(timeline, nullptr);
  // Geometry: the zoom 12 hours starts at slot 0 as the editor asks.
  int32_t slot = -1;
  // The call returns whether the first slot changed and gives back the slot really used: 80 is
  // held at 72 and -5 at 0. Asking for 0 again changes nothing and returns false.
  EXPECT_TRUE(timeline->SetFirstSlot(slot, 80));
  EXPECT_EQ(slot, 72);
  EXPECT_TRUE(timeline->SetFirstSlot(slot, -5));
  EXPECT_EQ(slot, 0);
  EXPECT_FALSE(timeline->SetFirstSlot(slot, 0));
  double factor = 0;
  const int32_t pixels = timeline->PixelsPerSlot();
  // This zoom factor makes no change, so the call returns false and the width of a slot stays.
  EXPECT_FALSE(timeline->SetZoom(factor, 1.2 + 0.01));
  EXPECT_EQ(timeline->PixelsPerSlot(), pixels);
  EXPECT_EQ(timeline->SlotAt(-500), 0);
  // Positions left or right of the day are held at its ends, 0 and 96, so a drag past the edge
  // still gives a slot.
  EXPECT_EQ(timeline->SlotAt(50000), 96);
  EXPECT_EQ(timeline->SlotAt(timeline->XOf(20)), 20);

  // Dragging 8:00am to 9:30am over an off stretch makes [32, 38).
  timeline->SetFirstSlot(slot, 24);
  timeline->Redraw();
  // XOf depends on the first slot shown, so the points are worked out after the scroll and not
  // before.
  const QPoint from(timeline->XOf(32), 20), to(timeline->XOf(38), 20);
  ASSERT_TRUE(harness.drag(editor, 1396, from, {{1396, QPoint((from.x() + to.x()) / 2, 20)}, {1396, to}}));
  // A schedule is a row of stretches, off and on in turn. Run 0 is the time off before 8:00 and
  // run 1 the stretch just dragged. Its second number is the slot after the last one, so 38 - 32 =
  // 6 slots are on.
  const SlotRange run = clk.Entries[0].Schedule.Run(1);
  EXPECT_EQ(run.First(), 32);
  EXPECT_EQ(run.Second(), 38);
  EXPECT_EQ(timeline->Schedule().OnCount(), 6);
  EXPECT_EQ(parent.edits, 0);

  // Moving the pointer shows the label with the time under it; leaving hides it.
  ASSERT_TRUE(harness.mousemove(editor, 1396, QPoint(timeline->XOf(30), 20)));
  // The label has no place among the dialog's controls, so it is looked up by its object name.
  QLabel *label = editor.intl()->window()->findChild<QLabel *>("1496");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text().toStdString(), "7:30am");
  ASSERT_TRUE(harness.mouseleave(editor, 1396));
  EXPECT_FALSE(label->isVisible());
  // The strip under the arrow came back from the save-under.
  const QImage left = timeline->Picture().copy();
  // The picture above was copied, so this full redraw cannot alter it. If the strip under the
  // arrow had not been restored, the two would differ.
  timeline->Redraw();
  EXPECT_TRUE(left == timeline->Picture());
  FormHarness::render(editor, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/blockeditors/123_CLK_drawn.png");
  manager->CloseEditor();

  // Read-only: the time line is disabled and nothing changes.
  FncBlkEditor &ro = Open(d, "Clock", true);
  const int32_t before = clk.Entries[0].Schedule.OnCount();
  // The pointer to the time line is still good, because the manager hands out the cached editor
  // again. The drag fails as the control is disabled.
  EXPECT_FALSE(harness.drag(ro, 1396, QPoint(timeline->XOf(50), 20), {{1396, QPoint(timeline->XOf(56), 20)}}));
  EXPECT_EQ(clk.Entries[0].Schedule.OnCount(), before);
}

TEST_F(BlockEditorTest, ClockEditorTabsDaysZoomAndScroll) {
  SourceDevice d;
  CLKFncBlkDef &clk = AddClock(d);
  // Puts a day in record 2, so the third tab has something to show and Monday can join it.
  clk.Entries[2].Days[2] = 1; // Wednesday
  FncBlkEditor &editor = Open(d, "Clock");
  TimelineCtrl *timeline = TimelineOf(editor);
  ASSERT_NE(timeline, nullptr);
  QTabBar *tabs = qobject_cast<QTabBar *>(harness.widget(editor, 1394));
  ASSERT_NE(tabs, nullptr);
  // A run of days is written with a colon; single days are listed with commas, as the third tab
  // shows later.
  EXPECT_EQ(tabs->tabText(0).toStdString(), "Mon:Fri");
  EXPECT_EQ(tabs->tabText(1).toStdString(), "Sat");
  EXPECT_TRUE(timeline->Schedule().Equals(clk.Entries[0].Schedule));

  // Monday in record 2 leaves record 0.
  tabs->setCurrentIndex(2); // a click on the tab
  // The tab bar reports the change through the event loop, so the events are worked off before the
  // time line is compared.
  harness.settle();
  EXPECT_TRUE(timeline->Schedule().Equals(clk.Entries[2].Schedule));
  EXPECT_TRUE(editor.newselect(1395, 0, 1));
  EXPECT_EQ(clk.Entries[2].Days[0], 1);
  // A day belongs to one record at a time as far as the editor is concerned: choosing it for one
  // takes it from the record that had it, and both tab titles follow.
  EXPECT_EQ(clk.Entries[0].Days[0], 0);
  EXPECT_EQ(tabs->tabText(0).toStdString(), "Tue:Fri");
  EXPECT_EQ(tabs->tabText(2).toStdString(), "Mon, Wed");
  // Written straight into the block for the last check of the test, where the fourth tab has to
  // read "Mon, Wed:Thr".
  clk.Entries[3].Days[0] = 1;
  clk.Entries[3].Days[2] = 1;
  clk.Entries[3].Days[3] = 1;

  // Zoom and scroll: 8 hours from slot 60.
  ASSERT_TRUE(harness.press(editor, 1343));
  // The zoom keeps the middle of the view: 12 hours are 48 slots and 8 hours are 32, so the view
  // starts (48 - 32) / 2 = 8 slots later.
  EXPECT_EQ(timeline->FirstSlot(), 8); // from 12 hours at slot 0: + 8
  // Thirteen steps of 4 slots from slot 8 lead to 8 + 52 = 60, one step short of the end.
  for (int i = 0; i < 13; ++i)
    editor.Action(1024); // ">" by 4 slots
  EXPECT_EQ(timeline->FirstSlot(), 60);
  EXPECT_TRUE(harness.enabled(editor, 1024));
  editor.Action(1024);
  // With 32 slots in view, a start at 64 reaches the day's end at 96, so both buttons to the right
  // are then disabled.
  EXPECT_EQ(timeline->FirstSlot(), 64);
  EXPECT_FALSE(harness.enabled(editor, 1024));
  EXPECT_FALSE(harness.enabled(editor, 1026));
  editor.Action(1398); // "<<"
  EXPECT_EQ(timeline->FirstSlot(), 0);
  editor.Action(1026); // ">>"
  // The jump to the end goes a little further than the single steps, which stop at 64.
  EXPECT_EQ(timeline->FirstSlot(), 67);
  ASSERT_TRUE(harness.press(editor, 1345));
  EXPECT_EQ(timeline->FirstSlot(), 0);
  // With the whole day in view there is nowhere to scroll, so the four buttons are disabled.
  for (int32_t id : {1397, 1024, 1398, 1026})
    EXPECT_FALSE(harness.enabled(editor, id)) << id;
  ASSERT_TRUE(harness.press(editor, 1344));
  // From 24 hours to 12 the middle is kept again: (96 - 48) / 2 = 24. Going on to 8 hours adds 8
  // and gives 32.
  EXPECT_EQ(timeline->FirstSlot(), 24);
  ASSERT_TRUE(harness.press(editor, 1343));
  EXPECT_EQ(timeline->FirstSlot(), 32);
  FormHarness::render(editor, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/blockeditors/123_CLK_tabs.png");
  manager->CloseEditor();

  // Read-only: the zoom and the tabs still work, the days do not.
  FncBlkEditor &ro = Open(d, "Clock", true);
  ASSERT_TRUE(harness.press(ro, 1344));
  // Tabs and zoom change the view and not the block, so a read-only editor still takes them; the
  // day list in the next call but one is refused.
  EXPECT_TRUE(ro.newselect(1394, 1, 1));
  EXPECT_TRUE(timeline->Schedule().Equals(clk.Entries[1].Schedule));
  EXPECT_FALSE(ro.newselect(1395, 4, 1));
  EXPECT_EQ(clk.Entries[1].Days[4], 0);
  EXPECT_EQ(tabs->tabText(3).toStdString(), "Mon, Wed:Thr");
}

/// Writes down the values the dialog hears for a control.
class ValueSpy : public EditorHelper {
public:
  // Placed last in the list, it hears a value after the other helpers had their turn.
  ValueSpy(int32_t id, Log &values) : id_(id), values_(values) {}
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == id_)
      values_.push_back(value->text());
    // Never takes the value, so listening does not change what the editor does with it.
    return false;
  }

private:
  int32_t id_;
  // A reference to the test's own list, which therefore has to outlive the editor that owns this
  // helper.
  Log &values_;
};

TEST_F(BlockEditorTest, TheTimeLineReportsTheOnTimeAndIgnoresTheMouseWhenNotEditable) {
  SourceDevice d;
  CLKFncBlkDef &clk = AddClock(d);
  clk.Entries[0].Schedule = DaySchedule();
  Log values;
  std::vector<std::unique_ptr<EditorHelper>> helpers;
  helpers.emplace_back(new FncBlkEditorHlp);
  helpers.emplace_back(new CLKFncBlkEditorHlp);
  // Added to the usual helpers, so the editor works as it does in the program while the test
  // listens.
  helpers.emplace_back(new ValueSpy(1396, values));
  FncBlkEditor editor(BlockEditorDialog(kBlkCLK), nullptr, &owner, &parent, std::move(helpers));
  editor.AttachBlock(*d.device, d.device->GetBlock(d.Index("Clock")));
  editor.ShowEditor(false);
  TimelineCtrl *timeline = TimelineOf(editor);
  ASSERT_NE(timeline, nullptr);
  const QPoint from(timeline->XOf(32), 20), to(timeline->XOf(38), 20);
  ASSERT_TRUE(harness.drag(editor, 1396, from, {{1396, to}}));
  ASSERT_FALSE(values.empty());
  // The value is the time on in hours: 6 slots of a quarter hour are 1.5.
  EXPECT_EQ(values.back(), "1.500000");
  EXPECT_EQ(clk.Entries[0].Schedule.OnCount(), 6);

  // Not editable: the label still follows, a press changes nothing.
  timeline->SetEditable(false);
  // Clears the values of the first drag, so an empty list afterwards means the second one reported
  // nothing.
  values.clear();
  ASSERT_TRUE(harness.mousemove(editor, 1396, QPoint(timeline->XOf(30), 20)));
  QLabel *label = editor.intl()->window()->findChild<QLabel *>("1496");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "7:30am");
  // The control is still enabled here, so the drag itself goes through, unlike in a read-only
  // editor; it is the time line that ignores it.
  ASSERT_TRUE(harness.drag(editor, 1396, QPoint(timeline->XOf(50), 20), {{1396, QPoint(timeline->XOf(56), 20)}}));
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(clk.Entries[0].Schedule.OnCount(), 6);
  editor.HideEditor();
}

// ---- the weather editors ----

/// Answers the weather requests from a script.
class ScriptedWeather : public CloudWeatherClient {
public:
  // Kept apart from the client because the editor has a client made when it needs one; the answers
  // and the record of requests outlast each of them.
  struct Script {
    StatusResult location{0, "Success"};
    std::string formed = "Ottawa, ON, Canada";
    StatusResult fetch{0, "Success"};
    CloudCurrentWeather now{};
    CloudWeatherForecasts forecasts{};
    // One line per request, with the location as it was sent, in the order the requests came.
    Log asked;
  };
  explicit ScriptedWeather(Script &script) : script_(script) {}
  StatusResult CheckLocation(const char *location, char *text, int32_t size) override {
    script_.asked.push_back(std::string("location ") + location);
    // The text is written only on success, so a refused location leaves the caller's text as it
    // was.
    if (script_.location.IsSuccess())
      std::snprintf(text, static_cast<size_t>(size), "%s", script_.formed.c_str());
    return script_.location;
  }
  StatusResult GetCurrentConditions(const char *location, CloudCurrentWeather *weather) override {
    // The weather is filled in even when the scripted result is a failure, so the editor has to
    // look at the result and not at the data.
    script_.asked.push_back(std::string("current ") + location);
    *weather = script_.now;
    return script_.fetch;
  }
  StatusResult GetForecasts(const char *location, CloudWeatherForecasts *forecasts) override {
    script_.asked.push_back(std::string("forecasts ") + location);
    *forecasts = script_.forecasts;
    return script_.fetch;
  }

private:
  Script &script_;
};

class WeatherEditorTest : public BlockEditorTest {
protected:
  WeatherEditorTest() {
    // A new client is made per call and given to the caller; the shared script lives in this
    // object.
    SetWeatherClientMaker([this](ConnectionsParent *, const char *) { return new ScriptedWeather(script); });
  }
  // The maker refers to this object, so it is taken out before the object goes and the next test
  // gets the usual client.
  ~WeatherEditorTest() override { SetWeatherClientMaker(nullptr); }
  ScriptedWeather::Script script;
};

TEST_F(WeatherEditorTest, QuantitiesPresetTheFormat) {
  // Choosing a quantity replaces units, range and decimals in one go, and the common controls show
  // the new ones at once: wind direction, entry 4, runs to 360 without decimals.
  SourceDevice d;
  auto &wv = dynamic_cast<WVFncBlkDef &>(d.Add(kBlkWV, "Outside"));
  FncBlkEditor &editor = Open(d, "Outside");
  EXPECT_EQ(harness.entries(editor, 1348).size(), 9u);
  ASSERT_TRUE(harness.choose(editor, 1348, 4)); // "Wind Direction"
  EXPECT_EQ(wv.Parameter, 4);
  EXPECT_STREQ(wv.Format.GetUnits(), "o");
  EXPECT_EQ(wv.Format.GetMax(), 360);
  EXPECT_EQ(wv.Format.GetDecimals(), 0);
  EXPECT_EQ(harness.text(editor, 1084), "o");
  EXPECT_EQ(std::stod(harness.text(editor, 1081)), 360);
  EXPECT_EQ(harness.text(editor, 1080), "####");
  // The common helper's selections go on past the weather helper.
  ASSERT_TRUE(harness.press(editor, 1210));
  EXPECT_EQ(wv.AcceptBroadcasts, 1);
  // A location keeps 63 characters, and the validated flag stays.
  wv.Option = 1;
  TextValue typed(std::string(80, 'x'));
  // The weather helper stores the text and leaves the event untaken. The 80 characters are cut to
  // 63, and the validated flag is not cleared by the new text.
  EXPECT_FALSE(editor.newvalue(13491, &typed, 0));
  EXPECT_EQ(std::strlen(wv.Location), 63u);
  EXPECT_EQ(wv.Option, 1);
  manager->CloseEditor();

  auto &wfv = dynamic_cast<WFVFncBlkDef &>(d.Add(kBlkWFV, "Tomorrow"));
  FncBlkEditor &forecast = Open(d, "Tomorrow");
  EXPECT_EQ(harness.entries(forecast, 1026), Log({"Hourly Forcast ", "Todays Forcast", "Tomorrows Forcast"}));
  ASSERT_TRUE(harness.choose(forecast, 1348, 3)); // "Pop"
  EXPECT_EQ(wfv.Format.GetMax(), 100);
  ASSERT_TRUE(harness.choose(forecast, 1026, 2));
  EXPECT_EQ(wfv.Day, 2);
  // Validating sets the range the service's values run in.
  std::snprintf(wfv.Location, sizeof wfv.Location, "ottawa");
  // The forecasts are stored by day, and this one is for entry 2, the day chosen above.
  script.forecasts.pop[2] = 0.35f;
  ExpectMessages(0);
  ASSERT_TRUE(harness.press(forecast, 1350));
  // The probability was preset as 0 to 100, but the service sends a fraction, so validating sets
  // the range to 0 to 1 and the value shows as 0.35.
  EXPECT_EQ(wfv.Format.GetMin(), 0);
  EXPECT_EQ(wfv.Format.GetMax(), 1);
  EXPECT_EQ(harness.text(forecast, 1450), "0.35");
  EXPECT_EQ(std::stod(harness.text(forecast, 1081)), 1);
  // Marks the location as validated, so closing at the end of the test asks nothing.
  wfv.Option = 1;
}

TEST_F(WeatherEditorTest, ValidationShowsTheValueOrTheFailure) {
  struct Case {
    const char *what;
    int32_t parameter;
    // Changes just what the row is about in a script that otherwise succeeds.
    std::function<void(ScriptedWeather::Script &)> script;
    std::string shown;
    std::string location;
    // Becomes 1 only when both the location and the weather came. In the last row the location has
    // taken the service's form already, and the flag still stays 0.
    uint8_t validated;
  } const cases[] = {
      {"temperature", 0, [](auto &s) { s.now.temperature = 21.456f; }, "21.46", "Ottawa, ON, Canada", 1},
      {"condition", 3, [](auto &s) { s.now.condition = 4; }, "Rain", "Ottawa, ON, Canada", 1},
      {"condition out of range", 3, [](auto &s) { s.now.condition = 42; }, "Unknown", "Ottawa, ON, Canada", 1},
      {"wind direction", 4, [](auto &s) { s.now.windDirection = 271.9f; }, "271", "Ottawa, ON, Canada", 1},
      {"unknown location", 0, [](auto &s) { s.location = StatusResult(910, "Location not found"); },
       "Location not found", "ottawa", 0},
      // The location already took the service's form.
      {"no weather", 0, [](auto &s) { s.fetch = StatusResult(911, "No data"); }, "No data", "Ottawa, ON, Canada", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from the default answers and an empty record of requests.
    script = ScriptedWeather::Script();
    script.now.valueA = 133500000000000000ull; // a time in 2024
    c.script(script);
    SourceDevice d;
    auto &wv = dynamic_cast<WVFncBlkDef &>(d.Add(kBlkWV, "Outside"));
    wv.Parameter = c.parameter;
    std::snprintf(wv.Location, sizeof wv.Location, "ottawa");
    FncBlkEditor &editor = Open(d, "Outside");
    ASSERT_TRUE(harness.press(editor, 1350));
    // Temperatures are rounded to two decimals, 21.456 to 21.46, while the wind direction is cut
    // to a whole number, 271.9 to 271. A condition outside the table reads "Unknown".
    EXPECT_EQ(harness.text(editor, 1449), c.shown);
    EXPECT_STREQ(wv.Location, c.location.c_str());
    EXPECT_EQ(wv.Option, c.validated);
    if (c.validated) {
      EXPECT_EQ(harness.text(editor, 13491), c.location);
      // The time of the reading is shown with a " - " in it; its exact text depends on the time
      // zone and is not compared.
      EXPECT_NE(harness.text(editor, 1063).find(" - "), std::string::npos);
    }
    // The location goes out as typed and is checked before any weather is asked for.
    EXPECT_EQ(script.asked.front(), "location ottawa");
    if (c.validated)
      FormHarness::render(editor, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/blockeditors/217_WV_validated.png");
    wv.Option = 1; // closes without asking
    manager->CloseEditor();
  }
}

TEST_F(WeatherEditorTest, ClosingAnUnvalidatedLocationAsksFirst) {
  SourceDevice d;
  auto &wv = dynamic_cast<WVFncBlkDef &>(d.Add(kBlkWV, "Outside"));
  // A location is there but Option is still 0, which is the state the closing asks about.
  std::snprintf(wv.Location, sizeof wv.Location, "Nowhere");
  FncBlkEditor &editor = Open(d, "Outside");
  std::string asked;
  // The first button leads back to the editor, so it has to be still open after the press; the
  // second one closes it without validating.
  harness.answer(577, [&](Form &prompt) {
    asked = harness.text(prompt, 0) + "|" + prompt.intl()->window()->windowTitle().toStdString();
    harness.press(prompt, 5); // "Ok"
  });
  ASSERT_TRUE(harness.press(editor, 1025));
  EXPECT_FALSE(editor.IsHidden());
  EXPECT_NE(asked.find("Warnning"), std::string::npos) << asked;
  harness.answer(577, [&](Form &prompt) { harness.press(prompt, 1112); }); // "Ignore && close"
  ASSERT_TRUE(harness.press(editor, 1025));
  EXPECT_TRUE(editor.IsHidden());
  // Validated: closes at once.
  wv.Option = 1;
  Open(d, "Outside");
  // No answer is queued for this press, so a question here would be an unexpected dialog.
  ASSERT_TRUE(harness.press(editor, 1025));
  EXPECT_TRUE(editor.IsHidden());
}

TEST_F(BlockEditorTest, AValidationReachesTheWeatherServer) {
  // Runs on the plain fixture, so the real client is used: the request travels over a socket to a
  // server inside the test. The scripted client would skip that way.
  WeatherServerKit server;
  ASSERT_TRUE(server.Kit().IdentityServerUp());
  SetWeatherServerHost("127.0.0.1");
  // The weather server's port is fixed in the program, so it is redirected to the one the test
  // server got, for as long as this object lives.
  MovedServerPort port(FixedServerPort::kWeather, server.Port());
  server.SetLocationText("Oslo, Norway");
  WeatherWireCurrent now;
  now.valueA = 133500000000000000ull;
  now.humidity = 64.5f;
  server.SetCurrent(now);
  SourceDevice d;
  auto &wv = dynamic_cast<WVFncBlkDef &>(d.Add(kBlkWV, "Outside"));
  wv.Parameter = 1;
  std::snprintf(wv.Location, sizeof wv.Location, "oslo");
  FncBlkEditor &editor = Open(d, "Outside");
  ASSERT_TRUE(harness.press(editor, 1350));
  EXPECT_EQ(harness.text(editor, 1449), "64.50");
  EXPECT_STREQ(wv.Location, "Oslo, Norway");
  EXPECT_EQ(wv.Option, 1);
  const std::vector<WeatherRequest> asked = server.Requests();
  // Two requests for one press: the first carries the location as typed, the second the form the
  // server gave back for it.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].requestId, kWeatherCheckLocation);
  EXPECT_EQ(asked[0].location, "oslo");
  EXPECT_EQ(asked[1].requestId, kWeatherCurrentConditions);
  EXPECT_EQ(asked[1].location, "Oslo, Norway");
  manager->CloseEditor();
  // Lets the next test find its servers anew instead of the one set here.
  ResetServerLookups();
}

// ---- the remote value editors ----

/// A project with a network controller "Plant" (its PC network device IO at
/// 247 with the block Shared; comm "bus" with AHU 3, FCU 4, Meter 5, the PC
/// network device Gate 9 and the ESP32 device Esp2 12; comm "lan"), and the
/// ESP32 controllers Esp1 (its device IO, comm "rs485" with Flow 6 and
/// Pump 7) and Esp3. The remote blocks sit in AHU, in Plant's IO and in
/// Esp1's IO.
class RemoteEditorTest : public BlockEditorTest {
protected:
  RemoteEditorTest() {
    theProjectMgr = RefHolder<ProjectMgr>(CreateProjectMgr());
    plant = CreateControllerDef(kControllerNetwork, false, "Plant");
    RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
    ahu = Device(22, "AHU", 3);
    fcu = Device(22, "FCU", 4);
    fcu->AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkAV, "temp", 0)));
    fcu->AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkAV, "Flow", 0)));
    fcu->AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkDV, "Fan", 0)));
    fcu->AddBlock(RefHolder<FncBlkDef>(new DOFncBlkDef("Relay", 0)));
    // Meter and Gate get no blocks, so their block lists must come up empty. Gate is a PC network
    // device, which the device lists leave out.
    for (const RefHolder<DeviceDef> &d : {ahu, fcu, Device(21, "Meter", 5), Device(kModelNetDevPC, "Gate", 9),
                                          CreateDeviceWithController(26, false, "Esp2", 12)})
      bus->InsertDevice(d, -1);
    plant->InsertComm(bus, -1);
    plant->InsertComm(RefHolder<CommDef>(CreateCommDef(0, false, "lan")), -1);
    // The controller's own device; the plain pointer stays good because the fixture holds the
    // controller.
    pc = Empty(plant->GetInternalDevice());
    // Points at the id of the block Shared, which is set to a fixed value next so that the value
    // index worked out from it is known.
    shared = &pc->GetBlock(pc->AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkAV, "Shared", 0))))->BlockId;
    *shared = 0x12345678;
    theProjectMgr->AddController(plant);

    RefHolder<ControllerDef> esp1 = CreateControllerDef(kControllerESP, false, "Esp1");
    RefHolder<CommDef> rs485 = CreateCommDef(0, false, "rs485");
    RefHolder<DeviceDef> flow = Device(21, "Flow", 6);
    flow->AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkAV, "Rate", 0)));
    rs485->InsertDevice(flow, -1);
    rs485->InsertDevice(Device(21, "Pump", 7), -1);
    esp1->InsertComm(rs485, -1);
    // The local holder goes at the end of this constructor, but the project holds the controller,
    // so the pointer is good until TearDown empties the project.
    esp = Empty(esp1->GetInternalDevice());
    theProjectMgr->AddController(esp1);
    RefHolder<ControllerDef> esp3 = CreateControllerDef(kControllerESP, false, "Esp3");
    Empty(esp3->GetInternalDevice())->AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkAV, "Level", 0)));
    theProjectMgr->AddController(esp3);
  }

  static DeviceDef *Empty(DeviceDef *d) {
    // Removes the blocks a device comes with, so the lists hold nothing but what the test adds.
    // Returning the device lets the call stand inside another.
    while (d->BlockCount(63) > 0)
      d->RemoveBlock(0);
    return d;
  }
  static RefHolder<DeviceDef> Device(int32_t model, const char *name, int32_t address) {
    RefHolder<DeviceDef> d = CreateDeviceDef(model, name, address, 0);
    Empty(d.get());
    return d;
  }

  /// A remote block of the type in the device, linked by the kind.
  RemoteSource &Remote(DeviceDef &in, int32_t type, const char *name, int32_t kind) {
    // The type must be one of the four remote ones, since the source is found by casting to the
    // read or the write block. The reference returned stays good because the device holds the
    // block.
    RefHolder<FncBlkDef> block(CreateFncBlkDef(type, name, 0));
    in.AddBlock(block);
    RemoteSource *source = nullptr;
    if (auto *read = dynamic_cast<RVFncBlkDef *>(block.get()))
      source = &read->Source;
    if (auto *write = dynamic_cast<WRVFncBlkDef *>(block.get()))
      source = &write->Source;
    source->Transport = kind;
    return *source;
  }

  /// The height of a combo box with its list dropped down.
  int Dropped(FncBlkEditor &editor, int32_t id) {
    // A control that is missing or no such list gives -1, which matches no expected height.
    auto *box = dynamic_cast<FormComboBox *>(harness.widget(editor, id));
    return box ? box->droppedHeight : -1;
  }

  FncBlkEditor &Edit(DeviceDef &in, const char *name, bool readOnly = false) {
    // Opens by device instead of by SourceDevice, as the blocks here sit in three devices of one
    // project.
    manager->EditBlock(600, 300, in, in.FindBlockIndex(name), readOnly);
    return *manager->CurrentEditor();
  }

  RefHolder<ControllerDef> plant;
  RefHolder<DeviceDef> ahu, fcu;
  DeviceDef *pc = nullptr;
  DeviceDef *esp = nullptr;
  uint32_t *shared = nullptr;
};

TEST_F(RemoteEditorTest, LinksShowTheirKindsControlsByModelAndDirection) {
  // The manager reuses one editor for the rows with the same block type and device model, so the
  // rows also check that a kind undoes the moves and the hidden controls of the kind before it.
  enum Family { kPC, kOther, kEsp };
  struct Case {
    Family family;
    int32_t kind;
    bool write;
    const char *shown; ///< of the controls below
    int x1152, x1153, x1380, x1063, x1155; ///< client pixels; -1: not moved
  } const cases[] = {
      {kPC, 0, false, "1154 1152 1153 13496 1060 1381", 139, 256, 139, 256, -1},
      {kPC, 1, false, "1155 1154 1380 1063 1086 13496 1060 1381", 182, 256, 182, 256, 30},
      {kPC, 2, false, "1154 1152 1153 1086 1087 13496 1060 1381", 182, 256, 182, 256, 30},
      {kPC, 3, false, "1155 1154 1380 1063 1086 13496 1060 1381", 182, 256, 182, 256, 30},
      {kPC, 4, false, "1154 1294 1296 13496", 182, 256, 182, 256, 30},
      {kPC, 5, false, "1154 1153 13496 1381", 139, 256, 139, 256, -1},
      {kPC, 1, true, "1154 1380 1063 1086 13496 1060 1381", 162, 236, 162, 236, -1},
      {kPC, 3, true, "1154 1380 1063 1086 13496 1060 1381", 162, 236, 162, 236, -1},
      {kOther, 0, false, "1152 1153 13496 1060 1381", 115, 235, 110, 184, -1},
      {kOther, 1, false, "1155 1380 1063 1086 13496 1060 1381", 190, 264, 190, 264, 110},
      {kOther, 2, false, "1152 1153 1086 1087 13496 1060 1381", 115, 235, 110, 184, -1},
      {kOther, 3, false, "1155 1380 1063 1086 13496 1060 1381", 190, 264, 190, 264, 110},
      {kOther, 4, false, "1294 1296 13496", 190, 264, 190, 264, 110},
      {kOther, 5, false, "1153 13496 1381", 115, 235, 110, 184, -1},
      {kOther, 0, true, "1152 1153 13496 1060 1381", 115, 235, 110, 184, -1},
      {kOther, 1, true, "1380 1063 1086 13496 1060 1381", 130, 235, 110, 184, -1},
      {kOther, 3, true, "1380 1063 1086 13496 1060 1381", 130, 235, 110, 184, -1},
      {kOther, 4, true, "1294 1296 13496", 130, 235, 110, 184, -1},
      {kEsp, 0, false, "1152 1153 1347 1348 13493 13496 1060 1381", 115, 235, 110, 184, -1},
      {kEsp, 1, false, "1155 1380 1063 1086 1347 1348 13493 13496 1060 1381", 190, 264, 190, 264, 110},
      {kEsp, 2, false, "1152 1153 1086 1087 1347 1348 13493 13496 1060 1381", 115, 235, 110, 184, -1},
      {kEsp, 3, false, "1155 1380 1063 1382 1383 1086 1347 1348 13493 13496 1060 1381", 190, 264, 190, 264, 110},
      {kEsp, 4, false, "1294 1296 1347 1348 13493 13496", 190, 264, 190, 264, 110},
      {kEsp, 5, false, "1153 1347 1348 13493 13496 1381", 115, 235, 110, 184, -1},
  };
  // The string of shown controls is built in this order, so the rows above have to list their ids
  // in it too.
  const int32_t controls[] = {1155, 1154, 1152, 1153, 1380, 1063, 1382, 1383, 1086, 1087,
                              1294, 1296, 1347, 1348, 13493, 13496, 1060, 1381};
  // In the order of the kinds: the radio at position 0 stands for kind 0, and so on to 5. Exactly
  // the one of the link's kind may be set.
  const int32_t radios[] = {1343, 1344, 1347, 1348, 13493, 13496};
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + " kind " + std::to_string(c.kind) + (c.write ? " write" : " read"));
    DeviceDef &in = c.family == kPC ? *pc : c.family == kOther ? *ahu : *esp;
    // A number makes each name unique, as the blocks of the earlier rows stay in the device.
    const std::string name = "R" + std::to_string(n++);
    Remote(in, c.write ? kBlkWAV : kBlkRAV, name.c_str(), c.kind);
    FncBlkEditor &editor = Edit(in, name.c_str());
    std::string shown;
    for (int32_t id : controls)
      if (harness.visible(editor, id))
        shown += (shown.empty() ? "" : " ") + std::to_string(id);
    EXPECT_EQ(shown, c.shown);
    for (int32_t i = 0; i < 6; ++i)
      EXPECT_EQ(harness.checked(editor, radios[i]), i == (c.kind == 0 ? 0 : c.kind == 1 ? 1 : c.kind == 2 ? 2
                                                             : c.kind == 3 ? 3 : c.kind == 4 ? 4 : 5))
          << radios[i];
    EXPECT_EQ(harness.text(editor, 1343), "QuillonRS485");
    EXPECT_EQ(harness.text(editor, 1347), "QuillonTCP");
    // With the two Modbus kinds, 1 and 3, the label asks for a register, with the others for a
    // block name. An MQTT link has neither, so its label is hidden and not compared.
    if (c.kind != 4)
      EXPECT_EQ(harness.text(editor, 1381), c.kind == 1 || c.kind == 3 ? "Reg No." : "Block name");
    EXPECT_EQ(harness.geometry(editor, 1152).x(), c.x1152);
    EXPECT_EQ(harness.geometry(editor, 1153).x(), c.x1153);
    EXPECT_EQ(harness.geometry(editor, 1380).x(), c.x1380);
    EXPECT_EQ(harness.geometry(editor, 1063).x(), c.x1063);
    if (c.x1155 >= 0)
      EXPECT_EQ(harness.geometry(editor, 1155).x(), c.x1155);
    // The column is narrow, but its list has to drop down to a useful height whatever the kind.
    EXPECT_EQ(Dropped(editor, 1155), 200);
    if (c.kind == 0 || c.kind == 5 || c.kind == 2)
      EXPECT_EQ(Dropped(editor, 1152), c.kind == 2 ? 200 : 100);
    EXPECT_EQ(harness.entries(editor, 1155),
              Log({"(0x01) Read Coils", "(0x02) Read Discrete Inputs", "(0x03) Read Holding Registers",
                   "(0x04) Read Input Registers"}));
    // The function codes' and the comms' columns are as narrow as the moves
    // leave them; their lists drop down wide enough.
    Log clipped = FormHarness::clipped(editor);
    std::erase_if(clipped, [](const std::string &line) {
      return line.find("(id 1155)") != std::string::npos || line.find("(id 1154)") != std::string::npos;
    });
    EXPECT_EQ(clipped, Log());
    manager->CloseEditor();
  }
}

TEST_F(RemoteEditorTest, FunctionCodesKindChangesAndPorts) {
  // A stored 0 shows the block's kind of register; a choice stores 1 to 4.
  RemoteSource &analog = Remote(*ahu, kBlkRAV, "Ain", RemoteSource::kModbusRS485);
  FncBlkEditor &editor = Edit(*ahu, "Ain");
  // The stored code is 0, which stands for the usual one of the block's kind: 3 for an analog
  // block and, as below, 2 for a digital one. The list counts from 0 and the codes from 1, so
  // entry 0 stores 1.
  EXPECT_EQ(harness.text(editor, 1155), "(0x03) Read Holding Registers");
  ASSERT_TRUE(harness.choose(editor, 1155, 0));
  EXPECT_EQ(analog.FuncCode, 1);
  manager->CloseEditor();
  Remote(*ahu, kBlkRDV, "Din", RemoteSource::kModbusRS485);
  EXPECT_EQ(harness.text(Edit(*ahu, "Din"), 1155), "(0x02) Read Discrete Inputs");
  manager->CloseEditor();

  // On an ESP32 device: TCP with the default port becomes Modbus's 502,
  // back to the controller link always 5002.
  RemoteSource &link = Remote(*esp, kBlkRAV, "Far", RemoteSource::kQuillonTCP);
  EXPECT_EQ(link.TcpPort, 5002);
  FncBlkEditor &far = Edit(*esp, "Far");
  ASSERT_TRUE(harness.press(far, 1348));
  EXPECT_EQ(link.Transport, RemoteSource::kModbusTCP);
  // The port changes along with the kind because it still had the controller link's default 5002.
  EXPECT_EQ(link.TcpPort, 502);
  EXPECT_TRUE(harness.visible(far, 1382));
  EXPECT_TRUE(
      FormHarness::render(far, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/blockeditors/149_RAV_modbus_tcp.png"));
  Retype(far, 1383, "1502");
  EXPECT_EQ(link.TcpPort, 1502);
  ASSERT_TRUE(harness.press(far, 1347));
  EXPECT_EQ(link.Transport, RemoteSource::kQuillonTCP);
  // Going back to the controller link sets 5002 in any case, even over the 1502 typed before.
  EXPECT_EQ(link.TcpPort, 5002);
  link.TcpPort = 1502;
  ASSERT_TRUE(harness.press(far, 1348));
  // A port that is not the default counts as the user's choice, so changing to Modbus leaves it.
  EXPECT_EQ(link.TcpPort, 1502); // a port of its own stays
  ASSERT_TRUE(harness.press(far, 1344));
  EXPECT_EQ(link.Transport, RemoteSource::kModbusRS485);
  EXPECT_FALSE(harness.visible(far, 1382));
  Retype(far, 1380, "17");
  Retype(far, 1063, "40001");
  EXPECT_EQ(link.DevAddr, 17);
  EXPECT_EQ(link.Register, 40001);
  ASSERT_TRUE(harness.press(far, 1086));
  EXPECT_EQ(link.DropScanOnError, 1);
  manager->CloseEditor();

  // Read-only: nothing can be chosen.
  FncBlkEditor &locked = Edit(*esp, "Far", true);
  for (int32_t id : {1155, 1152, 1153, 1343, 1344, 1347, 1348, 13493, 1380, 1063})
    EXPECT_FALSE(harness.enabled(locked, id)) << id;
  manager->CloseEditor();
  // Without a controller the controller's own radio cannot be chosen.
  SourceDevice loose;
  // A device outside any project has no controller whose link could be used.
  loose.Add(kBlkRAV, "Alone");
  EXPECT_FALSE(harness.enabled(Open(loose, "Alone"), 1343));
}

TEST_F(RemoteEditorTest, ListsOfCommsDevicesControllersAndBlocks) {
  // A read block of AHU: the controller first, then bus's devices but
  // AHU and the PC network device, by their display texts.
  RemoteSource &read = Remote(*ahu, kBlkRAV, "Rin", RemoteSource::kQuillonRS485);
  // The link names comm and address 4, so the editor opens on FCU and lists its blocks at once.
  std::snprintf(read.Comm, sizeof read.Comm, "bus");
  read.DevAddr = 4;
  FncBlkEditor &editor = Edit(*ahu, "Rin");
  // The controller stands first and the devices follow by name with their addresses. Esp2 is among
  // them because it sits on the same comm.
  EXPECT_EQ(harness.entries(editor, 1152), Log({"Plant", "Esp2(12)", "FCU(04)", "Meter(05)"}));
  EXPECT_EQ(harness.text(editor, 1152), "FCU(04)");
  EXPECT_EQ(harness.entries(editor, 1153), Log({"Flow", "temp"})); // no output, no "--none--"
  ASSERT_TRUE(harness.choose(editor, 1153, 1));
  EXPECT_STREQ(read.Name.Text(), "temp");
  // The controller's own device goes through "InternalComm"; a block of it
  // gives the value index.
  ASSERT_TRUE(harness.choose(editor, 1152, 0));
  // The controller's own device is not on the comm "bus", so the choice changes the comm as well
  // as the address.
  EXPECT_STREQ(read.Comm, "InternalComm");
  EXPECT_EQ(read.DevAddr, pc->GetAddress());
  EXPECT_EQ(harness.entries(editor, 1153), Log({"Shared"}));
  ASSERT_TRUE(harness.choose(editor, 1153, 0));
  // For a block of the controller's own device the field for the function code holds the block's
  // value index, its 32-bit id folded to 16 bits.
  EXPECT_EQ(read.FuncCode, static_cast<int32_t>(Fold16(0x12345678) & 0xFFFF));
  // Another device: back on AHU's own comm.
  ASSERT_TRUE(harness.choose(editor, 1152, 3));
  EXPECT_STREQ(read.Comm, "bus");
  EXPECT_EQ(read.DevAddr, 5);
  // Meter has no blocks, so the list of the device chosen before must be gone.
  EXPECT_EQ(harness.entries(editor, 1153), Log());
  manager->CloseEditor();

  // A write block lists no controller.
  RemoteSource &write = Remote(*ahu, kBlkWAV, "Wout", RemoteSource::kQuillonRS485);
  std::snprintf(write.Comm, sizeof write.Comm, "bus");
  // Without the controller in front, the positions in this list are one less than in the read
  // block's.
  EXPECT_EQ(harness.entries(Edit(*ahu, "Wout"), 1152), Log({"Esp2(12)", "FCU(04)", "Meter(05)"}));
  manager->CloseEditor();

  // The PC network device picks among the comms but the first; a comm
  // refills the devices.
  RemoteSource &pcLink = Remote(*pc, kBlkRAV, "Pin", RemoteSource::kQuillonRS485);
  std::snprintf(pcLink.Comm, sizeof pcLink.Comm, "bus");
  FncBlkEditor &pcEditor = Edit(*pc, "Pin");
  EXPECT_EQ(harness.entries(pcEditor, 1154), Log({"bus", "lan"}));
  EXPECT_EQ(harness.entries(pcEditor, 1152), Log({"AHU(03)", "Esp2(12)", "FCU(04)", "Meter(05)"}));
  ASSERT_TRUE(harness.choose(pcEditor, 1154, 1));
  EXPECT_STREQ(pcLink.Comm, "lan");
  // The comm "lan" has no devices; the list must not keep those of "bus".
  EXPECT_EQ(harness.entries(pcEditor, 1152), Log());
  manager->CloseEditor();

  // Kind 2 on an ESP32 device lists the other ESP32 controllers; a choice
  // links through "InternalComm" to the controller's own device.
  RemoteSource &far = Remote(*esp, kBlkRAV, "Far", RemoteSource::kQuillonTCP);
  FncBlkEditor &farEditor = Edit(*esp, "Far");
  // Esp2 is a device on Plant's comm and Esp3 a controller of its own, and both can be reached
  // over the network. Esp1, where this block sits, is not offered.
  EXPECT_EQ(harness.entries(farEditor, 1152), Log({"Esp2", "Esp3"}));
  ASSERT_TRUE(harness.choose(farEditor, 1152, 1));
  // The controller's name is kept in ExtraText, while comm and address point at the device inside
  // it.
  EXPECT_STREQ(far.ExtraText, "Esp3");
  EXPECT_STREQ(far.Comm, "InternalComm");
  EXPECT_EQ(far.DevAddr, 247);
  EXPECT_EQ(harness.entries(farEditor, 1153), Log({"Level"}));
  manager->CloseEditor();
  // Kind 0 on the ESP32 device goes through the controller's second comm.
  RemoteSource &near = Remote(*esp, kBlkRAV, "Near", RemoteSource::kQuillonRS485);
  near.DevAddr = 6;
  FncBlkEditor &nearEditor = Edit(*esp, "Near");
  // The block was created without this comm; opening the editor puts the link on it.
  EXPECT_STREQ(near.Comm, "rs485");
  EXPECT_EQ(harness.entries(nearEditor, 1152), Log({"Esp1", "Flow(06)", "Pump(07)"}));
  EXPECT_EQ(harness.entries(nearEditor, 1153), Log({"Rate"}));
  // Kind 5: the device's own blocks of the kind.
  ASSERT_TRUE(harness.press(nearEditor, 13496));
  // Both remote blocks are analog values of this device and are therefore offered, the one under
  // edit included.
  EXPECT_EQ(harness.entries(nearEditor, 1153), Log({"Far", "Near"}));
  manager->CloseEditor();
}

TEST_F(RemoteEditorTest, MqttSettingsKeepTheirLengthsAndThePasswordStaysMaskedAndUnlogged) {
  // Started before the editor opens, so it holds every line logged while the password is typed,
  // stored and shown again.
  ScopedCapturedLog log;
  RemoteSource &link = Remote(*esp, kBlkRAV, "Cloud", RemoteSource::kMqtt);
  FncBlkEditor &editor = Edit(*esp, "Cloud");
  auto *password = dynamic_cast<QLineEdit *>(harness.widget(editor, 1296));
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  // The focus moves on to 1297, as the default target 1079 would leave the link's own fields.
  Retype(editor, 1296, "s3cret-Word", 1297);
  EXPECT_STREQ(link.Password, "s3cret-Word");
  Retype(editor, 1294, "broker.example", 1297);
  Retype(editor, 1295, "operator", 1297);
  // A longer topic than the link keeps: the limit is told, and what fits
  // is kept once the user says so.
  std::string asked;
  // The typed topic has 140 bytes and the link keeps 127, so the question comes when the edit is
  // left, and the affirming button stores the cut text.
  harness.answer(kCancelDefaultDialogId, [&](Form &q) {
    asked = harness.text(q, kPromptMessage);
    harness.press(q, kPromptAffirm);
  });
  Retype(editor, 1297, std::string(140, 't'), 1294);
  EXPECT_EQ(asked.substr(0, 69), "This field holds at most 127 bytes of text; the text entered has 140.");
  EXPECT_EQ(std::strlen(link.Topic), 127u);
  // The edit shows what was stored, not what was typed.
  EXPECT_EQ(harness.text(editor, 1297), std::string(127, 't'));
  EXPECT_STREQ(link.Broker, "broker.example");
  EXPECT_STREQ(link.Username, "operator");
  // The JSON item is there only while its box is checked.
  EXPECT_FALSE(harness.enabled(editor, 1298));
  ASSERT_TRUE(harness.press(editor, 1088));
  EXPECT_EQ(link.JsonItemOn, 1);
  Retype(editor, 1298, "value.temp", 1294);
  EXPECT_STREQ(link.JsonItem, "value.temp");
  EXPECT_TRUE(
      FormHarness::render(editor, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/blockeditors/149_RAV_mqtt.png"));
  ASSERT_TRUE(harness.press(editor, 1088));
  EXPECT_EQ(link.JsonItemOn, 0);
  EXPECT_FALSE(harness.enabled(editor, 1298));
  // Clearing the box disables the item's edit and empties it, so no text stands there that is not
  // in use.
  EXPECT_EQ(harness.text(editor, 1298), "");
  ASSERT_TRUE(harness.press(editor, 1025));
  // Shown again from the block.
  Edit(*esp, "Cloud");
  EXPECT_STREQ(link.Password, "s3cret-Word");
  manager->CloseEditor();
  // Just the first part of the password is searched for, so a line holding a cut form of it would
  // be found as well.
  for (const std::string &line : log.Log().Lines())
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(RemoteEditorTest, WriteBlocksOnTheEspFamilyTakeTheSmallerHelper) {
  RemoteSource &there = Remote(*esp, kBlkWAV, "Wesp", RemoteSource::kModbusRS485);
  Remote(*ahu, kBlkWAV, "Wahu", RemoteSource::kModbusRS485);
  FncBlkEditor &small = Edit(*esp, "Wesp");
  // Kept to compare addresses: the rows below have to get this cached editor again, and the block
  // on the other model a different one.
  FncBlkEditor *smallPtr = &small;
  EXPECT_NE(dynamic_cast<NetParmVEXOWAV_EditorHlp *>(small.Helper(5)), nullptr);
  struct Case {
    int32_t kind;
    const char *shown;
  } const cases[] = {
      {RemoteSource::kQuillonRS485, "1152 1153 1060 1381 1348"},
      {RemoteSource::kModbusRS485, "1380 1063 1060 1381 1348"},
      {RemoteSource::kModbusTCP, "1380 1063 1382 1383 1350 1076 1060 1381 1348"},
      {RemoteSource::kLocalBlock, "1153 1381 1348"},
  };
  const int32_t controls[] = {1155, 1154, 1152, 1153, 1380, 1063, 1382, 1383, 1350, 1076, 1060, 1381, 1347, 1348};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    // The kind is set in the block while the editor is closed, so the rows check what opening
    // shows, not what pressing a radio does.
    there.Transport = c.kind;
    there.DevAddr = 6;
    FncBlkEditor &editor = Edit(*esp, "Wesp");
    EXPECT_EQ(&editor, smallPtr);
    std::string shown;
    for (int32_t id : controls)
      if (harness.visible(editor, id))
        shown += (shown.empty() ? "" : " ") + std::to_string(id);
    EXPECT_EQ(shown, c.shown);
    // This helper writes the label with a capital N, the full helper without.
    EXPECT_EQ(harness.text(editor, 1381), c.kind == 1 || c.kind == 3 ? "Reg No." : "Block Name");
    manager->CloseEditor();
  }
  there.Transport = RemoteSource::kQuillonRS485;
  FncBlkEditor &editor = Edit(*esp, "Wesp");
  EXPECT_EQ(harness.entries(editor, 1152), Log({"Flow(06)", "Pump(07)"}));
  EXPECT_EQ(harness.entries(editor, 1153), Log({"Rate"}));
  ASSERT_TRUE(harness.choose(editor, 1152, 1));
  EXPECT_EQ(there.DevAddr, 7);
  EXPECT_EQ(harness.entries(editor, 1153), Log());
  there.TcpPort = 5002;
  // The port follows the kind here as in the full helper: 5002 gives way to 502.
  ASSERT_TRUE(harness.press(editor, 1348));
  EXPECT_EQ(there.TcpPort, 502);
  ASSERT_TRUE(harness.press(editor, 13496));
  EXPECT_EQ(there.Transport, RemoteSource::kLocalBlock);
  // A local link points at the device the block sits in, so the address is taken from it and
  // replaces the 7 chosen before.
  EXPECT_EQ(there.DevAddr, esp->GetAddress());
  EXPECT_EQ(harness.entries(editor, 1153), Log({"Wesp"}));
  manager->CloseEditor();

  // The same type elsewhere is another editor with the full helper.
  FncBlkEditor &full = Edit(*ahu, "Wahu");
  EXPECT_NE(&full, smallPtr);
  // The full helper stands at the same place in the list as the small one, so only the class tells
  // them apart.
  EXPECT_NE(dynamic_cast<NetParmEditorHlp *>(full.Helper(5)), nullptr);
  manager->CloseEditor();
}

TEST_F(RemoteEditorTest, EveryTypeOpensAnEditorOnEveryModelFamily) {
  // Every type's editor opens on a PC network device, a Modbus device, a
  // plain I/O device and an ESP32-family device; the remote helpers' controls
  // are in their dialogs but for the ones these dialogs lack.
  const std::string review = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/blockeditors";
  std::filesystem::create_directories(review);
  // The casts give the list one element type.
  for (int32_t model : {int32_t(kModelNetDevPC), 21, 22, 26}) {
    ProgramDevice d(model, "Dev");
    // The known type codes run from 1 to 41 without a gap, so the loop needs no list of its own.
    for (int32_t type = 1; type <= 41; ++type) {
      SCOPED_TRACE(std::to_string(model) + " " + BlkTypeShortName(type));
      // The physical points come on a channel.
      RefHolder<FncBlkDef> block(type == kBlkAI   ? new AIFncBlkDef("Zed", 1)
                                 : type == kBlkAO ? new AOFncBlkDef("Zed", 1)
                                 : type == kBlkDI ? new DIFncBlkDef("Zed", 1)
                                 : type == kBlkDO ? new DOFncBlkDef("Zed", 1)
                                 : type == kBlkCI ? new CIFncBlkDef("Zed", 1)
                                 : type == kBlkFI ? new FIFncBlkDef("Zed", 1)
                                                  : CreateFncBlkDef(type, "Zed", 0));
      ASSERT_TRUE(block);
      block->Name = "Zed";
      // A weather block whose location is not validated would ask before closing, and no answer is
      // queued here.
      if (auto *wv = dynamic_cast<WVFncBlkDef *>(block.get()))
        wv->Option = 1;
      if (auto *wfv = dynamic_cast<WFVFncBlkDef *>(block.get()))
        wfv->Option = 1;
      d.device->AddBlock(block);
      manager->EditBlock(600, 300, *d.device, d.device->FindBlockIndex("Zed"), false);
      FncBlkEditor *editor = manager->CurrentEditor();
      ASSERT_NE(editor, nullptr);
      EXPECT_FALSE(editor->IsHidden());
      // The cached editor has to be attached to this very block, not to the one of an earlier
      // pass.
      EXPECT_EQ(editor->AttachedBlock(), block.get());
      for (int32_t i = 0; i < editor->HelperCount(); ++i)
        if (auto *net = dynamic_cast<NetParmEditorHlp *>(editor->Helper(i))) {
          // The helper knows its controls by the ids in this record, which differ between the
          // dialogs, so checking them shows that helper and dialog belong together.
          const NetParmControls &c = net->Controls();
          // The digital read editor has no MQTT and no local block; the
          // write editors have neither the time-out nor the default edit.
          std::vector<int32_t> absent;
          if (type == kBlkRDV)
            absent = {c.defaultValue, c.broker, c.mqttPort, c.user, c.password, c.topic, c.jsonItem, c.mqtt, c.local};
          else if (type != kBlkRAV)
            absent = {c.timeOut, c.defaultValue};
          for (int32_t id : {c.funcLabel, c.funcList, c.commList, c.deviceList, c.blockList, c.timeOut,
                             c.defaultValue, c.modbusRs485, c.quillonRs485, c.modbusTcp, c.quillonTcp, c.ip, c.reg,
                             c.devAddr, c.commLabel, c.devAddrLabel, c.blockLabel, c.dropScan, c.ipLabel,
                             c.portLabel, c.port, c.broker, c.mqttPort, c.user, c.password, c.topic, c.jsonItem,
                             c.mqtt, c.local, c.cloud}) {
            // Checked in both directions: a control that is listed as absent must really be
            // missing, and any other must exist.
            const bool lacked = std::find(absent.begin(), absent.end(), id) != absent.end();
            EXPECT_EQ(harness.widget(*editor, id) == nullptr, lacked)
                << id;
          }
        }
      // The place of the common helper depends on the type: second for scan and schedule, which
      // have one of their own before it; behind the weather helper for the two weather types;
      // first for the rest.
      if (type == kBlkSCAN || type == kBlkSCH)
        EXPECT_NE(dynamic_cast<FncBlkEditorHlp *>(editor->Helper(1)), nullptr);
      else if (type == kBlkWV || type == kBlkWFV)
        EXPECT_NE(dynamic_cast<WeatherEditorHlp *>(editor->Helper(0)), nullptr);
      else
        EXPECT_NE(dynamic_cast<FncBlkEditorHlp *>(editor->Helper(0)), nullptr);
      if (model == 22 && (type == kBlkRAV || type == kBlkRDV || type == kBlkWAV || type == kBlkWDV))
        EXPECT_TRUE(FormHarness::render(*editor, review + "/" + std::to_string(BlockEditorDialog(type)) + "_" +
                                                     BlkTypeShortName(type) + ".png"));
      EXPECT_TRUE(harness.press(*editor, 1025));
      EXPECT_TRUE(editor->IsHidden());
      // The next type uses the same name, so this block goes before the next one comes.
      d.device->RemoveBlock(d.device->FindBlockIndex("Zed"));
    }
  }
}

// ---- what an edit stores is what it shows ----

TEST_F(RemoteEditorTest, AnEmptiedNumberIsRefusedAndTheStoredOneShowsAgain) {
  using namespace blockeditor;
  const std::string intRange = " is not a number in the valid range -2147483648 to 2147483647.";
  const std::string portRange = " is not a number in the valid range 0 to 65535.";
  struct Case {
    const char *what;
    bool write;
    int32_t kind;
    int32_t id;
    // A pointer to the field the edit stores into, so that one loop covers fields of the same type
    // in the link.
    int32_t RemoteSource::*field;
    std::string range;
  } const cases[] = {
      {"read register", false, RemoteSource::kModbusTCP, kNetRegister, &RemoteSource::Register, intRange},
      {"read address", false, RemoteSource::kModbusTCP, kNetDevAddr, &RemoteSource::DevAddr, intRange},
      {"read TCP port", false, RemoteSource::kModbusTCP, kNetPort, &RemoteSource::TcpPort, portRange},
      {"read MQTT port", false, RemoteSource::kMqtt, kMqttPort, &RemoteSource::MqttPort, portRange},
      {"write register", true, RemoteSource::kModbusTCP, kVxRegister, &RemoteSource::Register, intRange},
      {"write address", true, RemoteSource::kModbusTCP, kVxDevAddr, &RemoteSource::DevAddr, intRange},
      {"write TCP port", true, RemoteSource::kModbusTCP, kVxPort, &RemoteSource::TcpPort, portRange},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "E" + std::to_string(n++);
    RemoteSource &link = Remote(*esp, c.write ? kBlkWAV : kBlkRAV, name.c_str(), c.kind);
    // Set directly, as the value an emptied edit has to bring back.
    link.*c.field = 1502;
    FncBlkEditor &editor = Edit(*esp, name.c_str());
    ASSERT_EQ(harness.text(editor, c.id), "1502");
    // The write editor's MQTT password edit lies over its register and
    // address edits, where a click cannot reach them: the harness types
    // into those.
    const auto retype = [&](const std::string &text) {
      if (c.write)
        Retype(editor, c.id, text, kName);
      else
        SystemRetype(editor, c.id, text);
    };
    // One answer for the empty entry. The number typed afterwards has none queued, so a warning
    // there would show.
    messages.clear();
    ExpectMessages(1);
    retype("");
    EXPECT_EQ(messages, Log{"Warning ...: An empty entry" + c.range});
    EXPECT_EQ(link.*c.field, 1502);
    EXPECT_EQ(harness.text(editor, c.id), "1502");
    // A number is taken as typed.
    retype("1503");
    EXPECT_EQ(link.*c.field, 1503);
    manager->CloseEditor();
    // Opened again, the editor reads the value from the block, which shows that it was stored and
    // not just left in the edit.
    EXPECT_EQ(harness.text(Edit(*esp, name.c_str()), c.id), "1503");
    manager->CloseEditor();
  }
}

TEST_F(RemoteEditorTest, AModbusLinkReadsWithTheCodeItsListShows) {
  // A link to a block of the controller's own device holds the block's
  // value index where a Modbus link holds its function code.
  RemoteSource &read = Remote(*ahu, kBlkRAV, "Rin", RemoteSource::kQuillonRS485);
  std::snprintf(read.Comm, sizeof read.Comm, "bus");
  read.DevAddr = 4;
  FncBlkEditor &editor = Edit(*ahu, "Rin");
  ASSERT_TRUE(harness.choose(editor, 1152, 0));
  ASSERT_TRUE(harness.choose(editor, 1153, 0));
  // The precondition of the test: the field now holds a value index, which is no function code.
  ASSERT_EQ(read.FuncCode, static_cast<int32_t>(Fold16(0x12345678) & 0xFFFF));
  // Goes to Modbus, back to the controller link and then meets 1348, so the first change starts
  // from a value index.
  for (int32_t radio : {1344, 1343, 1348}) {
    SCOPED_TRACE(radio);
    if (radio == 1348)
      continue; // AHU offers no TCP
    ASSERT_TRUE(SystemPress(editor, radio));
    if (radio == 1343) {
      ASSERT_TRUE(harness.choose(editor, 1153, 0)); // the value index again
      continue;
    }
    EXPECT_EQ(read.Transport, RemoteSource::kModbusRS485);
    EXPECT_EQ(harness.text(editor, 1155), "(0x03) Read Holding Registers");
    // The code a reader of the link uses has to agree with the entry the list shows: both say 3
    // for an analog block, though the field held an index a moment before.
    EXPECT_EQ(read.ReadFunctionCode(kBlkAnalog), 3);
  }
  manager->CloseEditor();

  // A Modbus link holding a code the list lacks shows none of the list's.
  read.FuncCode = 55682;
  // No entry is chosen, so the user does not read a code there that the link does not have.
  EXPECT_EQ(harness.text(Edit(*ahu, "Rin"), 1155), "");
  manager->CloseEditor();
  // Opening and closing leaves the odd value as it was; only a choice in the list would replace
  // it.
  EXPECT_EQ(read.FuncCode, 55682);
}

TEST_F(RemoteEditorTest, AReadOnlyLookLeavesTheLinkAsItIs) {
  // A link of the ESP32 device to a device of its own comm: an editable
  // editor moves it onto the controller's second comm, a look does not.
  RemoteSource &near = Remote(*esp, kBlkRAV, "Near", RemoteSource::kQuillonRS485);
  near.DevAddr = 6;
  // A comm the controller does not have, so that a change made by merely looking would show.
  std::snprintf(near.Comm, sizeof near.Comm, "old");
  RemoteSource &far = Remote(*esp, kBlkRAV, "Far", RemoteSource::kQuillonTCP);
  std::snprintf(far.ExtraText, sizeof far.ExtraText, "Esp3");
  std::snprintf(far.Comm, sizeof far.Comm, "other");
  RemoteSource &blank = Remote(*ahu, kBlkRAV, "Blank", RemoteSource::kQuillonRS485);
  blank.Comm[0] = 0;
  // Looked at twice, because the second time the manager hands out an editor that has already
  // shown another link.
  for (int look = 0; look < 2; ++look) {
    FncBlkEditor &editor = Edit(*esp, "Near", true);
    EXPECT_FALSE(harness.enabled(editor, 1152));
    manager->CloseEditor();
    Edit(*esp, "Far", true);
    manager->CloseEditor();
    Edit(*ahu, "Blank", true);
    manager->CloseEditor();
  }
  EXPECT_STREQ(near.Comm, "old");
  EXPECT_STREQ(far.Comm, "other");
  EXPECT_STREQ(blank.Comm, "");
  // Editable, the editor puts the link on the comm it goes through.
  Edit(*esp, "Near");
  manager->CloseEditor();
  // The counterpart of the looks above: with editing allowed, the same link is moved, so the check
  // before it does not pass for want of any such step.
  EXPECT_STREQ(near.Comm, "rs485");
}

TEST_F(BlockEditorTest, AReadOnlyTextEditorKeepsItsTable) {
  using namespace blockeditor;
  SourceDevice d;
  auto &txt = dynamic_cast<TXTFncBlkDef &>(d.Add(kBlkTXT, "Words"));
  // One line that is in none of the default lists' places, so a filled table could not be mistaken
  // for it: it would have more entries.
  txt.Texts.Parse("1,One");
  txt.Format.SetStatesFromText(txt.Texts.ToText().c_str());
  FncBlkEditor &editor = Open(d, "Words", true);
  for (int32_t id : {kTxtTexts, kTxtDefaultList, kTxtUseDefault})
    EXPECT_FALSE(harness.enabled(editor, id)) << id;
  // The result is left open, since a click on a disabled button may or may not count as delivered.
  // The next call sends the command itself, so the helper has to refuse it too.
  SystemPress(editor, kTxtUseDefault);
  editor.Action(kTxtUseDefault); // as a button the window system would still press
  ASSERT_EQ(txt.Texts.Entries.size(), 1u);
  EXPECT_STREQ(txt.Texts.Entries[0].Text, "One");
  ASSERT_EQ(txt.Format.GetStates().size(), 1u);
  manager->CloseEditor();
  // Editable, the button fills the table.
  FncBlkEditor &open = Open(d, "Words");
  EXPECT_TRUE(harness.enabled(open, kTxtUseDefault));
  ASSERT_TRUE(SystemPress(open, kTxtUseDefault));
  // Nothing was chosen in the list of defaults, so the button fills the table from its first
  // entry, which has ten lines.
  EXPECT_EQ(txt.Texts.Entries.size(), 10u);
}

TEST_F(BlockEditorTest, ARefusedNumberPutsTheStoredOneBackInItsEdit) {
  using namespace blockeditor;
  const auto ramp = [](FncBlkDef &b) { return double(dynamic_cast<PIDFncBlkDef &>(b).RampTime); };
  // Both readers give a double, so whole numbers and fractions go through the same comparison.
  const auto depth = [](FncBlkDef &b) { return double(dynamic_cast<SNPFncBlkDef &>(b).Depth); };
  const std::string rampRange = " is not a number in the valid range -16777216 to 16777216.";
  // Four points take ten registers a record: 6553 records fill the 65536.
  const std::string depthRange = " is not a number in the valid range 1 to 6553.";
  struct Case {
    int32_t type;
    int32_t id;
    const char *typed;
    std::string warning; ///< "" when taken
    std::function<double(FncBlkDef &)> field;
    double stored;
    std::string shown;
  };
  const Case cases[] = {
      {kBlkPID, kPidRampTime, "12x", "'12x'" + rampRange, ramp, 90, "90"},
      {kBlkPID, kPidRampTime, "", "An empty entry" + rampRange, ramp, 90, "90"},
      {kBlkPID, kPidRampTime, "12.5", "", ramp, 12.5, "12.5"},
      {kBlkSNP, kSnpMaxRecords, "", "An empty entry" + depthRange, depth, 10, "10"},
      {kBlkSNP, kSnpMaxRecords, "0", "'0'" + depthRange, depth, 10, "10"},
      {kBlkSNP, kSnpMaxRecords, "6554", "'6554'" + depthRange, depth, 10, "10"},
      {kBlkSNP, kSnpMaxRecords, "6553", "", depth, 6553, "6553"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " '" + c.typed + "'");
    SourceDevice d;
    FncBlkDef &block = d.Add(c.type, "Blk");
    // Sets the starting value the refusals have to bring back. The unit is seconds, so no
    // conversion to minutes comes in between.
    if (auto *pid = dynamic_cast<PIDFncBlkDef *>(&block)) {
      pid->RampTime = 90;
      pid->RampInMinutes = 0;
    }
    if (auto *snp = dynamic_cast<SNPFncBlkDef *>(&block)) {
      // The list is filled first and handed to the block afterwards. Its four names make a record
      // of six registers plus one for each point, ten in all, and 65536 / 10 gives 6553.
      MutableNameList *points = CreateMutableNameList();
      for (const char *name : {"a", "b", "c", "d"})
        points->Add(name);
      snp->Points = RefHolder<NameList>(points);
    }
    messages.clear();
    FncBlkEditor &editor = Open(d, "Blk");
    ExpectMessages(c.warning.empty() ? 0 : 1);
    SystemRetype(editor, c.id, c.typed);
    EXPECT_EQ(messages, c.warning.empty() ? Log{} : Log{"Warning ...: " + c.warning});
    EXPECT_DOUBLE_EQ(c.field(block), c.stored);
    // Both sides are read as numbers, so "90" and "90.000000" count as equal.
    EXPECT_DOUBLE_EQ(std::stod(harness.text(editor, c.id)), std::stod(c.shown));
    manager->CloseEditor();
    // A second look at the block through a fresh showing: a refused text must not come back.
    EXPECT_DOUBLE_EQ(std::stod(harness.text(Open(d, "Blk"), c.id)), std::stod(c.shown));
    manager->CloseEditor();
  }
}

TEST_F(BlockEditorTest, AStateTableTakesOnlyLinesItCanHold) {
  using namespace blockeditor;
  const std::string holds = " is not a line of the table: each line is a number, a comma and its text.";
  struct Case {
    const char *typed;
    std::string warning; ///< "" when taken
    // The states the format must have afterwards. For a refused text that is the one state it
    // started with, because a single bad line refuses the whole table, as "2,Two" with the line
    // "3" shows.
    std::vector<std::pair<float, std::string>> states;
  };
  const std::vector<std::pair<float, std::string>> kept = {{1, "One"}};
  const Case cases[] = {
      {"e5,Foo", "'e5,Foo'" + holds, kept},
      {"0x10,Foo", "'0x10,Foo'" + holds, kept},
      {"inf,Foo", "'inf,Foo'" + holds, kept},
      {"nan,Foo", "'nan,Foo'" + holds, kept},
      {"1e40,Foo", "'1e40,Foo'" + holds, kept},
      {"2,Two\n3", "'3'" + holds, kept},
      {" 2.5e1 , Foo\n\n-3,Minus", "", {{-3, "Minus"}, {25, "Foo"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    SourceDevice d;
    auto &txt = dynamic_cast<TXTFncBlkDef &>(d.Add(kBlkTXT, "Words"));
    txt.Texts.Parse("1,One");
    // The format keeps its own copy of the states, so it is set from the table as the editor would
    // do it.
    txt.Format.SetStatesFromText(txt.Texts.ToText().c_str());
    const std::string before = txt.Texts.ToText();
    messages.clear();
    FncBlkEditor &editor = Open(d, "Words");
    ExpectMessages(c.warning.empty() ? 0 : 1);
    SystemRetype(editor, kTxtTexts, c.typed);
    EXPECT_EQ(messages, c.warning.empty() ? Log{} : Log{"Warning ...: " + c.warning});
    // Copied into pairs for one comparison. The accepted row shows the rules: blanks around number
    // and text are dropped, an empty line is skipped, and the states are ordered by value, so -3
    // comes before 25.
    std::vector<std::pair<float, std::string>> states;
    for (const NamedState &state : txt.Format.GetStates())
      states.emplace_back(state.value, state.name);
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(harness.text(editor, kTxtTexts), txt.Texts.ToText()); // the edit shows the table
    if (!c.warning.empty())
      EXPECT_EQ(txt.Texts.ToText(), before);
    manager->CloseEditor();
  }
}

// ---- what the editors show is what they do ----

/// The shown controls of the form that overlap or cross a group's frame
/// (whether an edit's longest number fits is no matter here).
Log Overlapping(Form &form) {
  // Picks two sorts of complaint out of what the harness finds, by the words in its text.
  Log out;
  for (const std::string &why : FormHarness::crowded(form))
    if (why.find(" overlaps ") != std::string::npos || why.find(" crosses ") != std::string::npos)
      out.push_back(why);
  return out;
}

/// True when a click at the middle of the control lands in it (no other
/// control lies over it there).
bool TakesAClickAtItsMiddle(FormHarness &harness, Form &form, int32_t id) {
  QWidget *field = harness.widget(form, id);
  if (!field || !field->isVisible())
    return false;
  // The point is taken in the parent's coordinates, as childAt expects. A control made of several
  // widgets, such as a list with its button, counts as hit when one of its inner widgets is.
  QWidget *hit = field->parentWidget()->childAt(field->geometry().center());
  return hit == field || field->isAncestorOf(hit);
}

TEST_F(BlockEditorTest, AnEspWriteEditorShowsEachFieldOfItsKindWhereAClickReachesIt) {
  // A MARLOE's write blocks: the user picks each kind on its radio; every
  // field the kind uses is shown clear of the others and takes the click
  // at its middle; the MQTT controls, which this editor does not make, never
  // show.
  using namespace blockeditor;
  SourceDevice d(kModelMarloE);
  // References into the device's blocks; they stay good while the device holds the blocks.
  RemoteSource &analog = dynamic_cast<WRVFncBlkDef &>(d.Add(kBlkWAV, "Wout")).Source;
  RemoteSource &digital = dynamic_cast<WRVFncBlkDef &>(d.Add(kBlkWDV, "Dout")).Source;
  const struct {
    // The radio that is clicked, the kind it has to store and the fields that kind uses. The last
    // row is Modbus over RS485, because the typing after the loop needs its register and address
    // fields in view.
    int32_t radio, kind;
    std::vector<int32_t> fields;
  } kinds[] = {
      {kVxModbusTcp, RemoteSource::kModbusTCP, {kVxDevAddr, kVxRegister, kVxIP, kVxPort}},
      {kVxQuillonRs485, RemoteSource::kQuillonRS485, {kVxDeviceList, kVxBlockList}},
      {kVxLocal, RemoteSource::kLocalBlock, {kVxBlockList}},
      {kVxModbusRs485, RemoteSource::kModbusRS485, {kVxDevAddr, kVxRegister}},
  };
  const int32_t others[] = {kNetMqtt,    kNetDropScan, kNetCloud,  kJsonCheck,       kMqttBroker,
                            kMqttPort,   kMqttUser,    kMqttTopic, kMqttPassword,    kMqttItem,
                            kMqttBrokerLabel, kMqttUserLabel, kMqttPasswordLabel};
  for (auto [name, link] : {std::pair<const char *, RemoteSource *>{"Wout", &analog}, {"Dout", &digital}}) {
    SCOPED_TRACE(name);
    // Given a value beforehand, so a text that went into the wrong edit would show up as a change.
    std::snprintf(link->Broker, sizeof link->Broker, "broker.local");
    FncBlkEditor &editor = Open(d, name);
    for (const auto &k : kinds) {
      SCOPED_TRACE(k.kind);
      ASSERT_TRUE(SystemChoose(editor, k.radio));
      EXPECT_EQ(link->Transport, k.kind);
      for (int32_t id : others)
        EXPECT_FALSE(harness.visible(editor, id)) << id;
      for (int32_t id : k.fields)
        EXPECT_TRUE(TakesAClickAtItsMiddle(harness, editor, id)) << id;
      // Run for each kind, since fields that share a place are harmless only while one of them is
      // hidden.
      EXPECT_EQ(Overlapping(editor), Log());
      EXPECT_TRUE(FormHarness::render(editor, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/blockeditors/" +
                                                  std::to_string(BlockEditorDialog(d.Block(name).GetType())) + "_" +
                                                  name + "_marloe_kind" + std::to_string(k.kind) + ".png"));
    }
    // Reg No. and Dev Addr take what is typed into them, and nothing else does.
    SystemRetype(editor, kVxRegister, "40");
    SystemRetype(editor, kVxDevAddr, "7");
    EXPECT_EQ(link->Register, 40);
    EXPECT_EQ(link->DevAddr, 7);
    EXPECT_STREQ(link->Broker, "broker.local");
    EXPECT_STREQ(link->Username, "");
    // The last of three MQTT fields that must not have received the digits typed for register and
    // address.
    EXPECT_STREQ(link->Password, "");
    manager->CloseEditor();
  }

  // The read block's editor on the same device makes MQTT links too: the
  // MQTT fields show for that kind only, in place of the register fields,
  // and go again when the kind changes back.
  RemoteSource &read = dynamic_cast<RVFncBlkDef &>(d.Add(kBlkRAV, "Rin")).Source;
  FncBlkEditor &editor = Open(d, "Rin");
  const int32_t mqtt[] = {kMqttBroker, kMqttPort, kMqttUser, kMqttPassword, kMqttTopic, kJsonCheck, kMqttItem};
  const struct {
    int32_t radio, kind;
    std::vector<int32_t> fields;
  } readKinds[] = {
      {kNetModbusRs485, RemoteSource::kModbusRS485, {kNetDevAddr, kNetRegister, kNetFuncList}},
      {kNetMqtt, RemoteSource::kMqtt, {kMqttBroker, kMqttPort, kMqttUser, kMqttPassword, kMqttTopic}},
      {kNetModbusTcp, RemoteSource::kModbusTCP, {kNetDevAddr, kNetRegister, kNetIP, kNetPort, kNetFuncList}},
      {kNetLocal, RemoteSource::kLocalBlock, {kNetBlockList}},
  };
  // The kinds are taken in an order that goes into MQTT and out again, so the hiding is checked as
  // well as the showing.
  for (const auto &k : readKinds) {
    SCOPED_TRACE(k.kind);
    ASSERT_TRUE(SystemChoose(editor, k.radio));
    EXPECT_EQ(read.Transport, k.kind);
    for (int32_t id : mqtt)
      EXPECT_EQ(harness.visible(editor, id), k.kind == RemoteSource::kMqtt) << id;
    for (int32_t id : k.fields)
      EXPECT_TRUE(TakesAClickAtItsMiddle(harness, editor, id)) << id;
    EXPECT_EQ(Overlapping(editor), Log());
  }
  manager->CloseEditor();
}

TEST_F(BlockEditorTest, AReadOnlyEditorShowsEveryInputDisabledAndTakesNoClick) {
  // Opened in Run Mode, an editor of any kind leaves usable only what
  // closes it, opens its help or moves its view (the clock's tabs, scroll
  // buttons and zoom); the rest is disabled and greyed, coloured boxes and
  // picture boxes too, and a click on it changes nothing.
  using namespace blockeditor;
  SourceDevice d(kModelMarloE);
  d.Add(kBlkAV, "Value");
  d.Add(kBlkPID, "Loop");
  d.Store(RefHolder<FncBlkDef>(new DOFncBlkDef("Valve", 1)));
  d.Add(kBlkPWM, "Pulses");
  d.AnalogIn("Probe", 1);
  d.Add(kBlkWAV, "Wout");
  // A network link, so that the MQTT radio among the clicks below is not the one already set.
  dynamic_cast<RVFncBlkDef &>(d.Add(kBlkRAV, "Rin")).Source.Transport = RemoteSource::kQuillonTCP;
  d.Add(kBlkCLK, "Clock");
  const std::vector<int32_t> always = {2, kClose, kHelp};
  const struct {
    // A case names the block, what stays usable in its editor besides the ids above, and the
    // controls that are clicked to show that nothing changes.
    const char *name;
    std::vector<int32_t> view; ///< usable besides closing and help
    std::vector<int32_t> clicks; ///< tried through the window
  } cases[] = {
      {"Value", {}, {kManual, kFloat32, kBroadcasts}},
      {"Loop", {}, {kManual, kFloat32, kPidPVDyn, kPidPVAnyKind}},
      {"Valve", {}, {kManual, kDoSourceAnyKind}},
      {"Pulses", {}, {kManual, kOutputBox, kPwmInputAnyKind, kPwmCycleTimeHours}},
      {"Probe", {}, {kManual, kFloat32}},
      {"Wout", {}, {kManual, kWavInputDyn, kWavInputAnyKind, kVxModbusTcp, kVxLocal}},
      {"Rin", {}, {kManual, kNetMqtt, kNetDropScan, kNetCloud, kRavTimeOutDyn}},
      {"Clock", {kBack, kForward, kFirst, kLast, kZoom8, kZoom12, kZoom24}, {kManual}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    d.comm.reports.clear();
    FncBlkEditor &editor = Open(d, c.name, true);
    QWidget *client = editor.intl()->client();
    int inputs = 0;
    for (const auto &item : client->findChildren<QWidget *>()) {
      // A control may hold widgets of its own, such as the edit in a list. Those lead to the
      // wrapper of the whole control, whose window is not the widget itself, and are passed over.
      FrmItemType *wrapper = editor.intl()->wrapperof(item);
      if (!wrapper || wrapper->window != item || !item->isVisibleTo(client))
        continue;
      // What a user can change: edits, lists, buttons and sliders. A scroll bar is a slider to Qt
      // but merely moves a view, so it is left out.
      const bool input = qobject_cast<QLineEdit *>(item) || qobject_cast<QPlainTextEdit *>(item) ||
                         qobject_cast<QComboBox *>(item) || qobject_cast<QAbstractButton *>(item) ||
                         (qobject_cast<QAbstractSlider *>(item) && !qobject_cast<QScrollBar *>(item));
      const int32_t id = wrapper->id;
      if (!input || std::count(always.begin(), always.end(), id) || std::count(c.view.begin(), c.view.end(), id))
        continue;
      ++inputs;
      EXPECT_FALSE(item->isEnabled()) << id << " " << harness.text(editor, id);
      // A control with colours of its own would still look usable when disabled, so its disabled
      // colours have to be those of the dialog.
      for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        EXPECT_EQ(item->palette().color(QPalette::Disabled, role), client->palette().color(QPalette::Disabled, role))
            << id << " " << harness.text(editor, id);
    }
    // Guards the loop itself: if the search found no controls, the checks inside it would pass
    // without having looked at anything.
    EXPECT_GT(inputs, 10);
    EXPECT_TRUE(FormHarness::render(editor, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/blockeditors/" +
                                                std::to_string(BlockEditorDialog(d.Block(c.name).GetType())) +
                                                "_" + c.name + "_read_only.png"));
    // Cancel is hidden and need not be enabled, so a control counts only if it shows.
    for (int32_t id : always)
      EXPECT_TRUE(!harness.visible(editor, id) || harness.enabled(editor, id)) << id;
    if (!c.view.empty())
      EXPECT_TRUE(harness.enabled(editor, kZoom8));
    // Clicks through the window change neither a box nor the block.
    std::map<int32_t, bool> before;
    // The state before the clicks, as some boxes are set and others clear.
    for (int32_t id : c.clicks)
      before[id] = harness.checked(editor, id);
    for (int32_t id : c.clicks) {
      ASSERT_TRUE(harness.visible(editor, id)) << id;
      // The click is delivered and has no effect; an undelivered one would prove nothing, hence
      // the assertion.
      ASSERT_TRUE(SystemChoose(editor, id)) << id;
      EXPECT_EQ(harness.checked(editor, id), before[id]) << id;
    }
    ASSERT_TRUE(SystemPress(editor, kClose));
    EXPECT_TRUE(editor.IsHidden());
    EXPECT_TRUE(d.comm.reports.empty());
    // The same editor opened to edit takes the clicks again.
    FncBlkEditor &editable = Open(d, c.name);
    // The cached editor is the same object that was read-only a moment ago, so the disabling has
    // to be undone for each control.
    EXPECT_EQ(&editable, &editor);
    for (int32_t id : {kName, kManual, kDescription})
      EXPECT_TRUE(harness.enabled(editor, id)) << id;
    for (int32_t id : c.clicks)
      if (harness.visible(editor, id))
        EXPECT_TRUE(harness.enabled(editor, id)) << id;
    manager->CloseEditor();
  }
  // The clicks went to the kinds Modbus TCP and local, and to the manual box; the blocks
  // themselves show that none got through.
  EXPECT_FALSE(dynamic_cast<WRVFncBlkDef &>(d.Block("Wout")).Source.Transport == RemoteSource::kModbusTCP);
  EXPECT_EQ(d.Block("Value").ManualOverride, 0);
}

TEST_F(BlockEditorTest, ADescriptionLongerThanTheFieldTakesIsToldBeforeItIsStored) {
  // 8,302 bytes of "Grüße " pasted into a block's description: the field
  // names its limit; Cancel keeps the stored description and the pasted
  // text in the edit, OK stores the start that fits whole and shows it.
  using namespace blockeditor;
  SourceDevice d;
  FncBlkDef &block = d.Add(kBlkAV, "Value");
  block.Description = "Supply air";
  // Two leading bytes shift the eight-byte word that follows, so the limit falls inside a two-byte
  // letter instead of between two.
  std::string pasted = "xx";
  while (pasted.size() < 8302)
    pasted += "Gr\xC3\xBC\xC3\x9F" "e ";
  // 8298 bytes are the two leading ones and 1037 whole words, so the cut breaks no letter, and the
  // four bytes added next bring the length to 8302.
  pasted.resize(8302 - 4);
  pasted += "Ende";
  FncBlkEditor &editor = Open(d, "Value");
  std::vector<std::string> asked;
  auto answer = [&](int32_t button) {
    // The button is copied because the answer runs later, when the call that queued it is over.
    // What is taken by reference lives until the end of the test.
    harness.answer(kCancelDefaultDialogId, [&, button](Form &q) {
      asked.push_back(harness.text(q, kPromptMessage));
      harness.press(q, button);
    });
  };
  auto paste = [&] {
    QWidget *edit = harness.widget(editor, kDescription);
    // Keys sent by the window system go to the active window, so the test waits for that before it
    // clicks and types.
    edit->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(edit->window()));
    ASSERT_TRUE(harness.systemclick(editor, kDescription, edit->rect().center()));
    ASSERT_TRUE(harness.systemkey(editor, Qt::Key_A, Qt::ControlModifier));
    QApplication::clipboard()->setText(QString::fromStdString(pasted));
    ASSERT_TRUE(harness.systemkey(editor, Qt::Key_V, Qt::ControlModifier));
    // The click into the name edit takes the focus from the description, and that is when the
    // question comes.
    ASSERT_TRUE(SystemPress(editor, kName));
    harness.settle();
  };
  answer(kPromptCancel);
  paste();
  const std::string question = "This field holds at most 8191 bytes of text; the text entered has 8302.";
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].substr(0, question.size()), question);
  EXPECT_EQ(block.Description, "Supply air");
  // After Cancel the user still has the whole text in front of him and can shorten it.
  EXPECT_EQ(harness.text(editor, kDescription).size(), 8302u);
  answer(kPromptAffirm);
  paste();
  ASSERT_EQ(asked.size(), 2u);
  const std::string kept = pasted.substr(0, 8190); // the "ü" across the limit left out whole
  // Compared with == under EXPECT_TRUE, so a failure prints the length and not two texts of 8 KB.
  // The kept part is 2 + 1023 * 8 = 8186 bytes of whole words and 4 bytes more; the next letter
  // needs two bytes, and one was left.
  EXPECT_TRUE(block.Description == kept) << block.Description.size();
  EXPECT_TRUE(harness.text(editor, kDescription) == kept);
  manager->CloseEditor();
}

} // namespace

namespace {

// The scale's numbers show whole in their fields: the widest of the usual
// ones, -100.000000 and 100.000000 as the editor writes them, keep every
// digit in sight, on every editor's common part (the AV's, a remote write
// block's and an input's stand for them all).
TEST_F(BlockEditorTest, TheScaleShowsItsNumbersWhole) {
  using namespace blockeditor;
  SourceDevice d(kModelMarloE);
  // Three types whose editors hold the same common part in dialogs of their own.
  d.Add(kBlkAV, "Level");
  d.Add(kBlkWAV, "Wout");
  d.AnalogIn("Temp", 1);
  for (const char *name : {"Level", "Wout", "Temp"}) {
    SCOPED_TRACE(name);
    FncBlkEditor &editor = Open(d, name);
    for (int32_t id : {kScaleMin, kScaleMax}) {
      for (const char *number : {"-100.000000", "100.000000"}) {
        // Put into the edit directly, since the width is what matters here and nothing has to be
        // stored.
        editor.settext(id, number);
        harness.settle();
        for (const std::string &why : FormHarness::crowded(editor))
          EXPECT_EQ(why.find("(id " + std::to_string(id) + ") needs"), std::string::npos) << why;
      }
    }
    EXPECT_EQ(Overlapping(editor), Log());
  }
}

} // namespace
