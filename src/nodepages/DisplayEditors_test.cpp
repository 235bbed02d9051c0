// The thermostats' display editors through the forms harness: the
// segment-display editor over devices of display kinds 0 to 3, and the
// touch-thermostat editor with its template page editors over a model-31
// device; what they show, the blocks they keep in step, the list they edit,
// the changes they report and the copies they make.
#include "nodepages/ThermostatDialogs.h"

#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/qnProgParent.h"
#include "forms/Formintl.h"
#include "nodepages/NodePageFixtures_test.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"
#include "project/ProjectMgr.h"
#include "shell/ApplyMultiForm.h"
#include "shell/ProjectTree_test.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A named namespace: the test files build in unity batches together.
namespace displayeditors_test {

constexpr int32_t kSegmentDialog = 152;
constexpr int32_t kMarloEDialog = 624;
constexpr int32_t kPramDialog = 628;
constexpr int32_t kIconDialog = 629;
constexpr int32_t kLine = 65536;
enum : int32_t { kMoveUp = 1091, kMoveDown = 1089, kInsert = 1090, kAppend = 1087, kDelete = 1088 };
enum : int32_t { kBlank = 1019, kBacklight = 1020, kRotate = 1021, kLcd = 1022, kKeypad = 1023, kReturn = 1024 };
enum : int32_t { kAdminBlock = 1025, kBrightness = 1026, kAutoBar = 1200, kSpeaker = 1190, kDist = 1216 };
// Closes both list editors. The page, parameter and icon dialogs that open from the
// touch-thermostat editor are closed with control 2 instead.
constexpr int32_t kClose = 8;

/// Counts the display changes a device reports.
class RecordingParent : public DeviceDefParent {
public:
  void DeviceDefChanged(int32_t flags, int32_t, const char *) override {
    // 4 is the value the editors call kDisplayChanged. Reports with another flag value are left
    // out, so adding or removing a block does not disturb the count unless it also reports 4.
    if (flags == 4)
      ++displayChanges;
  }
  void GetDeviceCord(Cord &, DeviceDef *, const DefStamps &) override {}
  void CollectReadRefs(DeviceNameRefSet &) override {}
  void CollectRegisterRefs(DeviceRegisterRefSet &) override {}
  DeviceDef *FindDevice(int32_t) override { return nullptr; }
  NameList *GetCommNames() override { return nullptr; }
  DeviceDef *GetInternalDevice() override { return nullptr; }
  void DeviceAddressChanged(int32_t, int32_t) override {}
  // Not reset between steps. A test notes the value before an action and compares afterwards, and
  // the devices that one test makes through MakeDevice add to the same counter.
  int displayChanges = 0;
};

// Serialises the device into one string, so that two devices can be compared with a plain ==. The
// inner scope ends the writer before the stream's data and size are read.
std::string DeviceBytes(DeviceDef &device) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter top(stream.get(), 0, 0);
    WriteDeviceDef(top, device);
  }
  // The size is passed explicitly because the record is binary: a zero byte inside it must not end
  // the string.
  return {reinterpret_cast<const char *>(stream->Data()), static_cast<size_t>(stream->StreamSize())};
}

/// Written, read back and written again, the device gives the same bytes,
/// and its program compiles.
void ExpectStoredWholeAndCompiles(DeviceDef &device) {
  const std::string bytes = DeviceBytes(device);
  pStreamReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  RefHolder<DeviceDef> back = ReadDeviceDef(reader, true);
  // Compares a second writing, made from the device just read, with the first. A field that is
  // written but then lost or altered by the reader makes the two strings differ.
  EXPECT_EQ(DeviceBytes(*back), bytes);
  qnProgParentImpl parent(theProjectMgr);
  std::unique_ptr<qnHwProg> image(CompileDeviceProgram("", &device, 0, &parent, "", false));
  EXPECT_NE(image, nullptr) << "model " << device.GetModelType();
}

// Google Test builds a new fixture for each test, so the report counter starts at 0 every time.
// The helpers open a real editor, run the caller's steps inside it and return after it has been
// closed.
class DisplayEditorTest : public nodepages::NodePageTest {
protected:
  // Makes a device that reports to the fixture's parent and holds two analog blocks and a digital
  // one. The names are added out of alphabetical order, which gives the sorting checks something
  // to prove. The format of "setpoint" (one decimal, 50 to 90) is what the touch-thermostat test
  // later expects to find copied into a parameter slot.
  RefHolder<DeviceDef> MakeDevice(int32_t model, const char *name = "Room") {
    RefHolder<DeviceDef> d = CreateDeviceDef(model, name, 7, 0);
    d->SetParent(&parent);
    auto *setpoint = new AVFncBlkDef("setpoint");
    setpoint->Format.Set("degrees F", 1, 50, 90);
    d->AddBlock(RefHolder<FncBlkDef>(setpoint));
    d->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Alarm")));
    d->AddBlock(RefHolder<FncBlkDef>(new DVFncBlkDef("Fan Run")));
    return d;
  }
  bool HasBlock(DeviceDef &d, const char *name) { return d.FindBlockIndex(name) >= 0; }
  // Counts instead of looking up, because FindBlockIndex answers the same for one block and for
  // two of the same name. A box that added its block twice would pass HasBlock but not this.
  int BlocksNamed(DeviceDef &d, const char *name) {
    int n = 0;
    for (int32_t i = 0; i < d.BlockCount(63); ++i)
      if (RefHolder<FncBlkDef> b = d.GetBlock(i); b.get() && std::string(b->GetName()) == name)
        ++n;
    return n;
  }
  // The answer has to be registered before the editor opens, since the harness runs it while
  // EditDeviceDisplay is still on the stack. That also keeps the captured references valid. A
  // failed ASSERT in the steps returns from the steps lambda only, so Close is still pressed and
  // the editor ends normally.
  void InSegmentEditor(DeviceDef &d, const std::function<void(Form &)> &steps) {
    harness.answer(kSegmentDialog, [&](Form &f) {
      steps(f);
      harness.press(f, kClose);
    });
    EditDeviceDisplay(d, *host);
  }
  void InMarloEEditor(DeviceDef &d, const std::function<void(Form &)> &steps) {
    harness.answer(kMarloEDialog, [&](Form &f) {
      steps(f);
      harness.press(f, kClose);
    });
    EditMarloEDisplay(d, *host);
  }
  std::string Caption(Form &f) { return f.intl()->window()->windowTitle().toStdString(); }

  // As a fixture member it outlives the devices, which are locals of the test bodies and were
  // given its address by SetParent.
  RecordingParent parent;
};

// ---- the segment-display editor ----

TEST_F(DisplayEditorTest, SegmentEditorShowsTheBoxesOfTheDisplayKind) {
  // One row per model, in the order model, display kind, box captions, then five visibility flags.
  // Models 3 and 19 are both kind 2 yet differ in the keypad box, because that box depends on the
  // model being programmable and not on the kind.
  struct Case {
    int32_t model;
    int32_t kind;
    std::vector<std::string> discretes; // the captions of the boxes shown
    bool bars, speaker, keypad, brightness, backlight;
  } cases[] = {
      {0, 0, {"Hi", "Med", "Fan", "Off", "Cool", "Heat", "Auto"}, false, false, false, false, false},
      {3, 2, {"Day", "Night", "Fan", "Fan2", "Cool", "Heat"}, false, false, false, false, true},
      {19, 2, {"Day", "Night", "Fan", "Fan2", "Cool", "Heat"}, false, false, true, false, true},
      {22, 1, {}, true, false, true, true, true},
      {30, 3, {}, false, true, true, false, true},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(DisplayEditorKind(c.model), c.kind) << c.model;
    RefHolder<DeviceDef> d = MakeDevice(c.model);
    d->GetDisplayParmList().EnsureEntry(1);
    d->GetDisplayParmList().EntryAt(0)->BlockName = "setpoint";
    std::strcpy(d->GetDisplayParmList().EntryAt(0)->Label, "SP");
    InSegmentEditor(*d, [&](Form &f) {
      std::vector<std::string> shown;
      // Walks the seven consecutive box ids and keeps the captions of the visible ones. One
      // comparison thus covers which boxes are shown, their text and their order: seven for kind
      // 0, six for kind 2, none for kinds 1 and 3.
      for (int32_t id = 1179; id <= 1185; ++id)
        if (harness.visible(f, id))
          shown.push_back(harness.text(f, id));
      EXPECT_EQ(shown, c.discretes) << c.model;
      // The box of bar n has the id 12000 - 10 * n, so 11990 is bar 1 and 11900 is bar 10.
      // Checking the two ends stands for the whole row.
      EXPECT_EQ(harness.visible(f, 11990), c.bars) << c.model;
      EXPECT_EQ(harness.visible(f, 11900), c.bars) << c.model;
      EXPECT_EQ(harness.visible(f, kAutoBar), c.bars) << c.model;
      EXPECT_EQ(harness.visible(f, kSpeaker), c.speaker) << c.model;
      EXPECT_EQ(harness.visible(f, kKeypad), c.keypad) << c.model;
      EXPECT_EQ(harness.visible(f, kBrightness), c.brightness) << c.model;
      EXPECT_EQ(harness.visible(f, kBacklight), c.backlight) << c.model;
      EXPECT_EQ(harness.text(f, 5002), "setpoint");
      EXPECT_EQ(harness.text(f, 5003), "SP");
      EXPECT_EQ(harness.text(f, 2 * kLine + 5001), "3");
      // The name carries the model as well as the kind, because two rows share kind 2 and would
      // otherwise write to the same picture.
      EXPECT_TRUE(harness.render(f, ReviewPath("display_editor_kind" + std::to_string(c.kind) + "_model" +
                                               std::to_string(c.model))));
    });
  }
}

TEST_F(DisplayEditorTest, SegmentEditorKeepsTheDisplayBlocksInStep) {
  RefHolder<DeviceDef> d = MakeDevice(22); // kind 1: the bars
  InSegmentEditor(*d, [&](Form &f) {
    struct Step {
      const char *what;
      std::function<bool()> act;
      const char *block;
      int count;
    };
    const Step steps[] = {
        {"LCD ticked", [&] { return harness.press(f, kLcd); }, "LCD", 1},
        {"LCD unticked", [&] { return harness.press(f, kLcd); }, "LCD", 0},
        {"Admin", [&] { return harness.press(f, kAdminBlock); }, "Admin", 1},
        {"brightness", [&] { return harness.press(f, kBrightness); }, "LBR", 1},
        {"keypad", [&] { return harness.press(f, kKeypad); }, "Klock", 1},
        {"bar 3", [&] { return harness.press(f, 12000 - 30); }, "Bar3", 1},
        {"bar 10", [&] { return harness.press(f, 12000 - 100); }, "Bar10", 1},
        {"oC/F on line 1", [&] { return harness.press(f, 1 * kLine + 5004); }, "oF", 1},
        {"oC/F on line 0 as well", [&] { return harness.press(f, 5004); }, "oF", 1},
        {"line 1 cleared, line 0 still has it", [&] { return harness.press(f, 1 * kLine + 5004); }, "oF", 1},
        {"the last one cleared", [&] { return harness.press(f, 5004); }, "oF", 0},
        {"auto bar graph deletes the bars", [&] { return harness.press(f, kAutoBar); }, "Bar3", 0},
    };
    for (const Step &s : steps) {
      ASSERT_TRUE(s.act()) << s.what;
      EXPECT_EQ(BlocksNamed(*d, s.block), s.count) << s.what;
    }
    // The table's last step looks at Bar3 only. Bar10 was made too, and has to go with it.
    EXPECT_FALSE(HasBlock(*d, "Bar10"));
    // 11970 is bar 3 (12000 - 30). While the automatic bar graph is on, its box is both cleared
    // and disabled, in agreement with the deleted block.
    EXPECT_FALSE(harness.enabled(f, 11970));
    EXPECT_FALSE(harness.checked(f, 11970));
    ASSERT_TRUE(harness.press(f, kAutoBar));
    EXPECT_TRUE(harness.enabled(f, 11970));
    EXPECT_FALSE(HasBlock(*d, "Bar3")) << "unticking recreates nothing";
    EXPECT_EQ(d->GetDisplayParmList().AutoBargraph, 0);
  });
  // A block of the name made elsewhere is the one the box stands for.
  RefHolder<DeviceDef> kind2 = MakeDevice(3);
  kind2->AddBlock(RefHolder<FncBlkDef>(new DOFncBlkDef("Night", -2)));
  InSegmentEditor(*kind2, [&](Form &f) {
    // 1180 is the "Night" box. It comes up ticked although this editor did not make the block,
    // since only the name is matched, and one press therefore deletes the block.
    EXPECT_TRUE(harness.checked(f, 1180));
    ASSERT_TRUE(harness.press(f, 1180));
    EXPECT_FALSE(HasBlock(*kind2, "Night"));
    ASSERT_TRUE(harness.press(f, 1182));
    EXPECT_EQ(BlocksNamed(*kind2, "Fan2"), 1);
    // Unticks and ticks "Fan2" again. After on, off, on there must be exactly one block, neither a
    // leftover nor a second copy.
    ASSERT_TRUE(harness.press(f, 1182));
    ASSERT_TRUE(harness.press(f, 1182));
    EXPECT_EQ(BlocksNamed(*kind2, "Fan2"), 1);
  });
  RefHolder<DeviceDef> kind3 = MakeDevice(30);
  InSegmentEditor(*kind3, [&](Form &f) { ASSERT_TRUE(harness.press(f, kSpeaker)); });
  EXPECT_TRUE(HasBlock(*kind3, "SPKR"));
  // Run after the editors have closed, on a device that still holds the Admin, LBR and Klock
  // blocks and on one with SPKR, so that blocks made by the boxes are shown to store and compile.
  ExpectStoredWholeAndCompiles(*d);
  ExpectStoredWholeAndCompiles(*kind3);
}

TEST_F(DisplayEditorTest, SegmentEditorListAndItsChangeReports) {
  RefHolder<DeviceDef> d = MakeDevice(kModelRerov5A);
  DisplayParmList &list = d->GetDisplayParmList();
  // Reads the labels from the device's own list at each call, so it shows the state after every
  // step without closing the editor.
  auto codes = [&] {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.Count(); ++i)
      out.push_back(list.EntryAt(i)->Label);
    return out;
  };
  InSegmentEditor(*d, [&](Form &f) {
    const std::vector<std::string> names = harness.entries(f, 3 * kLine + 5002);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    })) << "the block names sorted without case";
    const auto at = std::find(names.begin(), names.end(), "setpoint");
    ASSERT_NE(at, names.end());
    ASSERT_NE(std::find(names.begin(), names.end(), "Alarm"), names.end());
    ASSERT_TRUE(harness.choose(f, 3 * kLine + 5002, static_cast<int>(at - names.begin())));
    EXPECT_EQ(codes(), (std::vector<std::string>{"", "", "", "setpoint"}));
    EXPECT_STREQ(list.EntryAt(3)->BlockName.Text(), "setpoint");
    EXPECT_EQ(harness.text(f, 3 * kLine + 5003), "setpoint");
    ASSERT_TRUE(harness.type(f, 2 * kLine + 5003, "Code two is long\n"));
    // The typed text has 16 characters and 15 are kept, so the final "g" is cut off.
    EXPECT_EQ(codes()[2], "Code two is lon");
    ASSERT_TRUE(harness.press(f, 1 * kLine + 5005)); // Write
    ASSERT_TRUE(harness.press(f, 1 * kLine + 5008)); // User
    EXPECT_EQ(list.EntryAt(1)->FlagA, 1);
    EXPECT_EQ(list.EntryAt(1)->FlagB, 1);
    ASSERT_TRUE(harness.press(f, 1 * kLine + 5006)); // Admin
    EXPECT_EQ(list.EntryAt(1)->FlagC, 1);

    struct Step {
      const char *what;
      std::function<bool()> act;
      std::vector<std::string> codes;
      int selected;
    };
    const Step steps[] = {
        {"Append with line 2 current", [&] { return harness.focus(f, 2 * kLine + 5003) && harness.press(f, kAppend); },
         {"", "", "Code two is lon", "", "setpoint"}, 3},
        {"Insert with line 2 current", [&] { return harness.focus(f, 2 * kLine + 5003) && harness.press(f, kInsert); },
         {"", "", "", "Code two is lon", "", "setpoint"}, 2},
        {"Delete keeps the line", [&] { return harness.press(f, kDelete); },
         {"", "", "Code two is lon", "", "setpoint"}, 2},
        {"Move Down", [&] { return harness.press(f, kMoveDown); }, {"", "", "", "Code two is lon", "setpoint"}, 3},
    };
    for (const Step &s : steps) {
      const int before = parent.displayChanges;
      ASSERT_TRUE(s.act()) << s.what;
      EXPECT_EQ(codes(), s.codes) << s.what;
      // Asks for at least one new report and not an exact number, because a step may consist of
      // more than one action, such as a focus change followed by a press.
      EXPECT_GT(parent.displayChanges, before) << s.what;
      EXPECT_EQ(harness.enabled(f, kMoveUp), s.selected > 0) << s.what;
    }
    // Move Up on line 0 and Move Down on the last line change nothing, and
    // still report the device changed.
    ASSERT_TRUE(harness.focus(f, 5003));
    int before = parent.displayChanges;
    EXPECT_TRUE(f.Action(kMoveUp));
    EXPECT_EQ(codes(), (std::vector<std::string>{"", "", "", "Code two is lon", "setpoint"}));
    EXPECT_EQ(parent.displayChanges, before + 1);
    ASSERT_TRUE(harness.focus(f, 4 * kLine + 5003));
    before = parent.displayChanges;
    EXPECT_TRUE(f.Action(kMoveDown));
    EXPECT_EQ(codes(), (std::vector<std::string>{"", "", "", "Code two is lon", "setpoint"}));
    EXPECT_EQ(parent.displayChanges, before + 1);

    // Return to default governs the time-outs, which keep their values.
    ASSERT_TRUE(harness.press(f, kBlank));
    // The backspaces clear the old seconds and the newline ends the entry, after which the value
    // is expected in the list.
    ASSERT_TRUE(harness.type(f, 1186, "\b\b\b45\n"));
    // A new list starts with this option on, so the first press turns it off. EnableTimeouts then
    // only disables the controls and writes no value, which is why 45 is still in the list and on
    // the screen.
    ASSERT_TRUE(harness.press(f, kReturn));
    for (int32_t id : std::initializer_list<int32_t>{kBlank, kRotate, 1186, 1188})
      EXPECT_FALSE(harness.enabled(f, id)) << id;
    EXPECT_EQ(list.BlankDisplay, 1);
    EXPECT_EQ(list.BlankDelay, 45);
    EXPECT_EQ(harness.text(f, 1186), "45");
    ASSERT_TRUE(harness.press(f, kReturn));
    EXPECT_TRUE(harness.enabled(f, 1186));
  });
  ExpectStoredWholeAndCompiles(*d);
}

TEST_F(DisplayEditorTest, EditorsReopenWithTheSizeTheyHadWhenLastResized) {
  RefHolder<DeviceDef> d = MakeDevice(kModelRerov5A);
  // Kept outside the steps because the first editor is gone by the time the second one is measured
  // against it.
  QSize size;
  InSegmentEditor(*d, [&](Form &f) {
    ASSERT_TRUE(harness.resizeby(f, 60, 40));
    size = f.intl()->window()->size();
  });
  InSegmentEditor(*d, [&](Form &f) { EXPECT_EQ(f.intl()->window()->size(), size); });
  RefHolder<DeviceDef> e = MakeDevice(kModelMarloE);
  InMarloEEditor(*e, [&](Form &f) { EXPECT_NE(f.intl()->window()->size(), size) << "each editor its own size"; });
}

// ---- the touch-thermostat editor ----

TEST_F(DisplayEditorTest, MarloELinesKindsAndBlockBindings) {
  RefHolder<DeviceDef> d = MakeDevice(kModelMarloE);
  MarloEDisplayDef &display = d->GetMarloEDisplayDef();
  InMarloEEditor(*d, [&](Form &f) {
    const std::vector<std::string> choices = harness.entries(f, 2 * kLine + 5002);
    // Six template names plus the three blocks of MakeDevice. It is an ASSERT because the lines
    // below step six places into the vector, which must not run past its end.
    ASSERT_GE(choices.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(choices.begin(), choices.begin() + 6),
              (std::vector<std::string>{"Single Parm Template", "Dual Parm Template", "Three Parm Template",
                                        "Four Parm Template", "Five Parm Template", "Seven Parm Template"}));
    for (const char *name : {"Alarm", "Fan Run", "setpoint"})
      EXPECT_NE(std::find(choices.begin() + 6, choices.end(), name), choices.end()) << name;
    EXPECT_TRUE(std::is_sorted(choices.begin() + 6, choices.end(), [](const std::string &a, const std::string &b) {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    }));
    EXPECT_FALSE(harness.enabled(f, 2 * kLine + 5003)) << "a line not set cannot be edited";

    // "Dual Parm Template" on the line whose Item reads 3.
    EXPECT_EQ(harness.text(f, 2 * kLine + 5001), "3");
    ASSERT_TRUE(harness.choose(f, 2 * kLine + 5002, 1));
    ASSERT_EQ(display.Count(), 3);
    EXPECT_EQ(display.EntryAt(0)->Layout, 7);
    EXPECT_EQ(display.EntryAt(1)->Layout, 7);
    EXPECT_EQ(display.EntryAt(2)->Layout, 2);
    EXPECT_EQ(harness.text(f, 2 * kLine + 5002), "Dual Parm Template");
    EXPECT_TRUE(harness.enabled(f, 2 * kLine + 5003));
    EXPECT_TRUE(harness.enabled(f, 2 * kLine + 5006));
    ASSERT_TRUE(harness.type(f, 2 * kLine + 5003, std::string(40, 't') + "\n"));
    // Of 40 typed characters 31 are kept, which with the closing zero makes 32 bytes.
    EXPECT_EQ(std::string(display.EntryAt(2)->Title), std::string(31, 't'));

    // A block binds parameter slot 0.
    const auto at = std::find(choices.begin(), choices.end(), "setpoint") - choices.begin();
    // The index counts from the start of the choices, templates included, so it can be passed on
    // as it is.
    ASSERT_TRUE(harness.choose(f, 0 * kLine + 5002, static_cast<int>(at)));
    const HomePage &single = *display.EntryAt(0);
    EXPECT_EQ(single.Layout, 0);
    // These values come from the block's format in MakeDevice: "degrees F", one decimal, 50 to 90.
    // The unit keeps just its first seven characters, and the label starts out as the block's
    // name.
    EXPECT_STREQ(single.Params[0].Input.Text(), "setpoint");
    EXPECT_EQ(single.Params[0].UseBlockDefinitions, 1);
    EXPECT_EQ(single.Params[0].ParamType, HomePageParam::kAnalog);
    EXPECT_EQ(single.Params[0].Minimum, 50.0f);
    EXPECT_EQ(single.Params[0].Maximum, 90.0f);
    EXPECT_EQ(single.Params[0].Decimals, 1);
    EXPECT_STREQ(single.Params[0].Units, "degrees");
    EXPECT_STREQ(single.Params[0].Label, "setpoint");
    EXPECT_EQ(harness.text(f, 5003), "setpoint");
    // Eight backspaces remove the eight letters of "setpoint". The new text is then cut to 15
    // characters, as in the segment-display editor.
    ASSERT_TRUE(harness.type(f, 5003, "\b\b\b\b\b\b\b\bSet point for the lobby\n"));
    EXPECT_STREQ(single.Params[0].Label, "Set point for t");

    // A digital block makes a digital slot; a name gone from the device
    // makes the line a single value and keeps the binding it had.
    const auto fan = std::find(choices.begin(), choices.end(), "Fan Run") - choices.begin();
    ASSERT_TRUE(harness.choose(f, 1 * kLine + 5002, static_cast<int>(fan)));
    EXPECT_EQ(display.EntryAt(1)->Params[0].ParamType, HomePageParam::kDigital);
    // The block is removed while the editor is open. The choices read earlier still include
    // "Alarm", so the test can pick a name that the device no longer has.
    d->RemoveBlock(d->FindBlockIndex("Alarm"));
    const auto alarm = std::find(choices.begin(), choices.end(), "Alarm") - choices.begin();
    ASSERT_TRUE(harness.choose(f, 1 * kLine + 5002, static_cast<int>(alarm)));
    EXPECT_EQ(display.EntryAt(1)->Layout, 0);
    EXPECT_STREQ(display.EntryAt(1)->Params[0].Input.Text(), "Fan Run");

    ASSERT_TRUE(harness.press(f, 1 * kLine + 5004)); // Admin
    ASSERT_TRUE(harness.press(f, 1 * kLine + 5005)); // User
    EXPECT_EQ(display.EntryAt(1)->PageFlag2, 1);
    EXPECT_EQ(display.EntryAt(1)->PageFlag1, 1);
    EXPECT_TRUE(harness.render(f, ReviewPath("display_editor_marloe")));
  });
  ExpectStoredWholeAndCompiles(*d);
}

TEST_F(DisplayEditorTest, MarloEEditOpensTheLinesEditorAndTheChangeCheckSeesEveryPage) {
  RefHolder<DeviceDef> d = MakeDevice(kModelMarloE);
  MarloEDisplayDef &display = d->GetMarloEDisplayDef();
  // Eight pages: their record is larger than the 8092 bytes the check once compared.
  for (int32_t i = 0; i < 8; ++i) {
    display.EnsureEntry(i);
    display.EntryAt(i)->Layout = 6;
  }
  display.EntryAt(0)->Layout = 0;
  display.EntryAt(0)->Params[0].Input = "setpoint";
  InMarloEEditor(*d, [&](Form &f) {
    // The last page's template editor, captioned with its kind's name.
    ASSERT_TRUE(f.setnum(1054, 7, -11));
    // Registered just before the press that opens the page editor. The answers nest: this one runs
    // while the list editor's own answer is still in progress.
    harness.answer(636, [&](Form &page) {
      EXPECT_EQ(Caption(page), "Seven Parm Template");
      harness.type(page, 1338, "Outdoor\n");
      harness.press(page, 2);
    });
    int before = parent.displayChanges;
    ASSERT_TRUE(harness.press(f, 7 * kLine + 5006));
    EXPECT_STREQ(display.EntryAt(7)->Title, "Outdoor");
    EXPECT_EQ(harness.text(f, 7 * kLine + 5003), "Outdoor");
    // Exactly one report is expected for the whole visit to the page editor, not one for each
    // field or for the opening.
    EXPECT_EQ(parent.displayChanges, before + 1) << "a change in the eighth page is reported";

    // Kind 0 opens the parameter dialog; a temperature there makes "oF".
    harness.answer(kPramDialog, [&](Form &pram) {
      // Control ids belong to their dialog: 1089 here is a control of the parameter dialog,
      // although the list editor uses the same number for Move Down.
      harness.press(pram, 1089);
      harness.press(pram, 2);
    });
    ASSERT_TRUE(harness.focus(f, 5003));
    ASSERT_TRUE(harness.press(f, 5006));
    EXPECT_TRUE(HasBlock(*d, "oF"));
    EXPECT_EQ(harness.text(f, 5003), "");

    // Move Up on line 0 and Move Down on the last line report nothing.
    before = parent.displayChanges;
    ASSERT_TRUE(harness.focus(f, 5003));
    EXPECT_TRUE(f.Action(kMoveUp));
    ASSERT_TRUE(f.setnum(1054, 7, -11));
    EXPECT_TRUE(f.Action(kMoveDown));
    EXPECT_EQ(parent.displayChanges, before);
    ASSERT_TRUE(harness.press(f, kMoveUp));
    EXPECT_EQ(parent.displayChanges, before + 1);
    EXPECT_STREQ(display.EntryAt(6)->Title, "Outdoor");
    ASSERT_TRUE(harness.press(f, kDelete));
    EXPECT_EQ(display.Count(), 7);
  });
  ExpectStoredWholeAndCompiles(*d);
}

TEST_F(DisplayEditorTest, TemplatePageEditorsOpenTheirSlots) {
  RefHolder<DeviceDef> d = MakeDevice(kModelMarloE);
  for (int i = 0; i < 7; ++i)
    d->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("S" + std::to_string(i)).c_str())));
  // A page of its own, not an entry of the device's list. The editors work on it directly, so what
  // they change can be read here afterwards. Every slot gets a text with its own number, which
  // lets an opened dialog tell which slot it was given.
  HomePage page;
  for (int i = 0; i < 7; ++i) {
    page.Params[i].Input = "setpoint";
    std::snprintf(page.Params[i].Label, sizeof page.Params[i].Label, "P%d", i);
    page.Icons[i].Input = ("S" + std::to_string(i)).c_str();
  }
  struct Case {
    int32_t kind, dialog;
    // Pairs of button id and slot index. A button opens the same slot in every kind that has it,
    // but the ids do not follow the slots: 1044 is parameter slot 1 and 1043 slot 2, while 1327 is
    // icon slot 5 and 1322 slot 0.
    std::vector<std::pair<int32_t, int>> parameters, icons;
  } cases[] = {
      {1, 632, {{1042, 0}, {1044, 1}}, {{1327, 5}, {1322, 0}, {1324, 1}, {1323, 2}, {1325, 3}, {1326, 4}}},
      {2, 631, {{1042, 0}, {1044, 1}, {1043, 2}, {1045, 3}}, {{1322, 0}, {1324, 1}}},
      {3, 633, {{1042, 0}, {1044, 1}, {1043, 2}}, {{1323, 2}}},
      {4, 634, {{1043, 2}, {1045, 3}}, {{1326, 4}}},
      {5, 635, {{1046, 4}}, {{1325, 3}}},
      {6, 636, {{1042, 0}, {1047, 5}, {1048, 6}}, {}},
  };
  for (const Case &c : cases) {
    harness.answer(c.dialog, [&](Form &f) {
      for (const auto &entry : c.parameters) {
        // Plain locals that the inner answer captures by reference. They stay valid because the
        // dialog opens and closes within the press below.
        const int32_t button = entry.first;
        const int slot = entry.second;
        harness.answer(kPramDialog, [&](Form &pram) {
          EXPECT_EQ(harness.text(pram, 1233), "P" + std::to_string(slot)) << c.kind << " " << button;
          harness.press(pram, 2);
        });
        EXPECT_TRUE(harness.press(f, button)) << c.kind << " " << button;
      }
      for (const auto &entry : c.icons) {
        const int32_t button = entry.first;
        const int slot = entry.second;
        harness.answer(kIconDialog, [&](Form &icon) {
          EXPECT_EQ(harness.text(icon, 1076), "S" + std::to_string(slot)) << c.kind << " " << button;
          harness.press(icon, 2);
        });
        EXPECT_TRUE(harness.press(f, button)) << c.kind << " " << button;
      }
      EXPECT_TRUE(harness.render(f, ReviewPath("template_page_editor_" + std::to_string(c.kind))));
      harness.press(f, 2);
    });
    RunMarloEHomeDisp(c.kind, *host, *d, page);
  }
  // The title box: unticked hides the title, ticked shows it again.
  std::strcpy(page.Title, "Lobby");
  harness.answer(631, [&](Form &f) {
    EXPECT_EQ(harness.text(f, 1338), "Lobby");
    ASSERT_TRUE(harness.press(f, 1086));
    EXPECT_EQ(page.TitleHidden, 1);
    EXPECT_EQ(harness.text(f, 1338), "");
    EXPECT_FALSE(harness.enabled(f, 1338));
    ASSERT_TRUE(harness.press(f, 1086));
    EXPECT_EQ(page.TitleHidden, 0);
    EXPECT_TRUE(harness.enabled(f, 1338));
    // Five backspaces take away the five letters of "Lobby". The 40 characters after them are cut
    // to 31, which is checked once the editor has closed.
    ASSERT_TRUE(harness.type(f, 1338, "\b\b\b\b\b" + std::string(40, 'x') + "\n"));
    harness.press(f, 2);
  });
  RunMarloEHomeDisp(2, *host, *d, page);
  EXPECT_EQ(std::string(page.Title), std::string(31, 'x'));
}

TEST_F(DisplayEditorTest, MarloEShowsEveryOptionAndOffersEveryBlockOfALargeDevice) {
  RefHolder<DeviceDef> d = MakeDevice(kModelMarloE);
  // More blocks than the table of the original could hold.
  for (int i = 0; i < 1250; ++i)
    d->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("V" + std::to_string(i)).c_str())));
  // Counted from the device and not assumed to be 1253, so the comparison with the choices also
  // holds if a new device brings blocks of its own.
  const size_t blocks = static_cast<size_t>(d->BlockCount(63));
  InMarloEEditor(*d, [&](Form &f) {
    for (int32_t id : std::initializer_list<int32_t>{kBacklight, 1187, 1209, kKeypad, kBrightness, kLcd, kAdminBlock})
      EXPECT_TRUE(harness.visible(f, id)) << id;
    const std::vector<std::string> choices = harness.entries(f, 5002);
    EXPECT_EQ(choices.size(), 6 + blocks);
    EXPECT_NE(std::find(choices.begin(), choices.end(), "V1249"), choices.end());
    ASSERT_TRUE(harness.press(f, kReturn));
    EXPECT_FALSE(harness.enabled(f, kBlank));
    EXPECT_FALSE(harness.enabled(f, 1187));
    // The delay keeps its value although its edit was just disabled along with the other
    // time-outs.
    EXPECT_EQ(d->GetMarloEDisplayDef().BacklightDelay, 10);
  });
}

// ---- both editors: copies to other devices ----

TEST_F(DisplayEditorTest, DistCopiesTheListAndOptionsToTheChosenDevices) {
  projecttree::ScopedProject project;
  ControllerDef *plant = projecttree::AddPlant(*project);
  ASSERT_NE(plant, nullptr);
  CommDef *radio = plant->GetComm(2);
  DeviceDef *lobby = projecttree::AddDevice(*radio, kModelMarloE, "Lobby", 11);
  DeviceDef *hall = projecttree::AddDevice(*radio, kModelMarloE, "Hall", 12);
  // Both names matter. OtherProjectDevices leaves out a device only when its comm is
  // "InternalComm" and the controller is "DefaultController", so "Hidden" has to sit under exactly
  // this pair.
  RefHolder<ControllerDef> fallback = CreateControllerDef(kControllerNetwork, false, "DefaultController");
  RefHolder<CommDef> internal = CreateCommDef(0, false, "InternalComm");
  fallback->InsertComm(internal, 0);
  projecttree::AddDevice(*internal, kModelMarloE, "Hidden", 40);
  project->AddController(fallback);

  MarloEDisplayDef &source = lobby->GetMarloEDisplayDef();
  // The argument is an index, so this makes entries 0 and 1. The copy is therefore expected to
  // hold two.
  source.EnsureEntry(1);
  source.EntryAt(1)->Layout = 3;
  std::strcpy(source.EntryAt(1)->Title, "Three");
  source.AutoBargraph = 1;
  source.RotatePeriod = 12;
  const int blocksBefore = hall->BlockCount(63);
  InMarloEEditor(*lobby, [&](Form &f) {
    // Ticked before the copy is made. It adds the LCD block to Lobby and sets DisplayControlBlock,
    // and so separates the two effects: Hall must receive the option but not the block.
    ASSERT_TRUE(harness.press(f, kLcd));
    harness.answer(kApplyMultiDialogId, [&](Form &pick) {
      auto *list = dynamic_cast<QListWidget *>(harness.widget(pick, kApplyMultiList));
      ASSERT_NE(list, nullptr);
      std::vector<std::string> rows;
      for (int r = 0; r < list->count(); ++r)
        rows.push_back(list->item(r)->text().toStdString());
      // rfind with position 0 is a "starts with" test, so a row may carry more text after the
      // device name. Lobby is missing because it is the source, Hidden because of its comm.
      EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string &r) { return r.rfind("Lobby", 0) == 0; }),
                0);
      EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string &r) { return r.rfind("Hidden", 0) == 0; }),
                0);
      const auto hallRow = std::find_if(rows.begin(), rows.end(), [](const std::string &r) { return r.rfind("Hall", 0) == 0; });
      ASSERT_NE(hallRow, rows.end());
      ASSERT_TRUE(harness.choose(pick, kApplyMultiList, static_cast<int>(hallRow - rows.begin())));
      harness.press(pick, kApplyMultiApply);
    });
    ASSERT_TRUE(harness.press(f, kDist));
  });
  MarloEDisplayDef &copy = hall->GetMarloEDisplayDef();
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_STREQ(copy.EntryAt(1)->Title, "Three");
  EXPECT_EQ(copy.AutoBargraph, 1);
  EXPECT_EQ(copy.RotatePeriod, 12);
  EXPECT_EQ(copy.DisplayControlBlock, 1);
  EXPECT_EQ(hall->BlockCount(63), blocksBefore) << "no block is added or removed there";
  EXPECT_NE(copy.EntryAt(1).get(), source.EntryAt(1).get()) << "independent copies";
  // Changing the source after the copy shows that the title text itself is separate, which the
  // differing entry pointers alone would not prove.
  std::strcpy(source.EntryAt(1)->Title, "Changed");
  EXPECT_STREQ(copy.EntryAt(1)->Title, "Three");
}

} // namespace displayeditors_test
