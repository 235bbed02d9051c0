// The thermostat's icon editor with its pickers and templates, and its
// parameter dialog, driven through the forms harness over a MarloE device
// with analog, digital and text blocks, in the test's data folder.
#include "nodepages/ThermostatDialogs.h"

#include "base/FileServices.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "forms/CommonDialogs.h"
#include "forms/ControlWidgets.h"
#include "forms/Formintl.h"
#include "forms/FrmItemType.h"
#include "forms/FrmToolBarType.h"
#include "nodepages/NodePageFixtures_test.h"
#include "nodepagescore/IconTemplates.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/MarloEDisplayDef.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QImage>
#include <QListWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A named namespace: the test files build in unity batches together.
namespace thermostatdialogs_test {

// Resource ids of the dialogs. The harness answers a dialog by its id, and OpenForm finds an open
// one by it.
constexpr int32_t kIconDialog = 629;
constexpr int32_t kPickerDialog = 630;
constexpr int32_t kTemplateDialog = 637;
constexpr int32_t kPramDialog = 628;
constexpr int32_t kLine = 65536;
constexpr int32_t kInput = 1076;
constexpr int32_t kTable = 1054;
constexpr int32_t kValue = 5001;
constexpr int32_t kIcon = 5002;
// Buttons of the icon editor only. The parameter dialog uses 1088 and 1089 for other controls, so
// its tests write the plain numbers.
enum : int32_t { kMoveUp = 1091, kMoveDown = 1089, kInsert = 1090, kAppend = 1087, kDelete = 1088 };
constexpr int32_t kSelectTemplate = 1347;
constexpr int32_t kSaveTemplate = 1013;
constexpr int32_t kTemplateList = 1326;
constexpr int32_t kUseTemplate = 1112;
constexpr int32_t kDeleteTemplate = 1348;

using Pairs = std::vector<std::pair<float, int32_t>>;

// Flattens the table into pairs, which compare and print directly in an expectation.
Pairs PairsOf(const HomePageIcon &icon) {
  Pairs out;
  for (const HomePageIcon::ValueIcon &v : icon.Values)
    out.emplace_back(v.Value, v.Icon);
  return out;
}

// Writes to the slot behind the editor's back, so call it before the editor opens; an open one
// would go on showing the old lines.
void SetPairs(HomePageIcon &icon, const Pairs &pairs) {
  icon.Values.clear();
  for (const auto &[value, index] : pairs)
    icon.Values.push_back({value, index});
}

/// The bytes of the device as the project writes it.
std::string DeviceBytes(DeviceDef &device) {
  // Serialises to memory, so that two states of the device can be compared as a whole without
  // listing its fields.
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The writer has a scope of its own and is gone before the stream's data and size are read.
    pStreamWriter top(stream.get(), 0, 0);
    WriteDeviceDef(top, device);
  }
  // Built with an explicit length, since the data is binary and may contain zero bytes.
  return {reinterpret_cast<const char *>(stream->Data()), static_cast<size_t>(stream->StreamSize())};
}

RefHolder<DeviceDef> ReadBack(const std::string &bytes) {
  pStreamReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadDeviceDef(reader, true);
}

/// The form of an open dialog made from that resource, or null.
Form *OpenForm(int32_t resourceId) {
  // Finding a form does not mean that the user sees it: the pickers are hidden rather than
  // destroyed, so visibility is checked separately.
  for (Formintl *intl : theOpenDialogList.windows())
    if (intl && intl->resourceId == resourceId && intl->form)
      return intl->form;
  return nullptr;
}

// Gives each test a fresh device with analog, digital and text blocks and the built-in templates.
// The tests then drive the real dialogs on the slots of its first display page.
class ThermostatDialogTest : public nodepages::NodePageTest {
protected:
  void SetUp() override {
    std::remove(IconTemplatesFilePath().c_str());
    // The template list is global to the process and outlives a test, so it is reset here and
    // again in TearDown.
    TheIconTemplates().Replace(BuiltInIconTemplates());
    device = CreateDeviceDef(kModelMarloE, "Lobby", 5, 0);
    auto *setpoint = new AVFncBlkDef("Setpoint");
    // "degrees F" has 9 characters on purpose: it is longer than a slot's units can hold, and a
    // later test checks the cut.
    setpoint->Format.Set("degrees F", 1, 50, 90);
    device->AddBlock(RefHolder<FncBlkDef>(setpoint));
    device->AddBlock(RefHolder<FncBlkDef>(new DVFncBlkDef("Fan")));
    device->AddBlock(RefHolder<FncBlkDef>(new TXTFncBlkDef("Greeting")));
    auto *humidity = new AVFncBlkDef("Humidity");
    humidity->Format.Set("%RH", 2, 0, 100);
    device->AddBlock(RefHolder<FncBlkDef>(humidity));
    // The second text block lets the tests tell "the first text block" from "the one chosen", and
    // fixes at 2 the position where the text formats begin.
    device->AddBlock(RefHolder<FncBlkDef>(new TXTFncBlkDef("Notice")));
    HomePage &page = Page();
    page.Layout = 1;
  }
  void TearDown() override {
    std::remove(IconTemplatesFilePath().c_str());
    TheIconTemplates().Replace(BuiltInIconTemplates());
    NodePageTest::TearDown();
  }

  // The entry is made by the first call and found by later ones, so the references the tests take
  // all lead to the same page of the device.
  HomePage &Page() {
    MarloEDisplayDef &display = device->GetMarloEDisplayDef();
    display.EnsureEntry(0);
    return *display.EntryAt(0);
  }

  /// The names of the device's blocks for which keep is true, in block order.
  std::vector<std::string> Blocks(const std::function<bool(const FncBlkDef &)> &keep) {
    // Expected lists are derived from the device itself, so they also hold for blocks it has
    // besides the five added in SetUp.
    std::vector<std::string> names;
    for (int32_t i = 0; i < device->BlockCount(63); ++i)
      if (RefHolder<FncBlkDef> b = device->GetBlock(i); b.get() && keep(*b))
        names.push_back(b->GetName());
    return names;
  }

  /// Opens the icon editor on the slot; steps run inside it, then Close.
  void WithIconEditor(HomePageIcon &icon, const std::function<void(Form &)> &steps) {
    // The answer is registered first, because the call that opens the dialog returns only once it
    // is closed. A failed ASSERT in the steps leaves just that lambda, so Close is still pressed
    // and the test cannot hang in the dialog.
    harness.answer(kIconDialog, [&](Form &f) {
      steps(f);
      harness.press(f, 2);
    });
    RunMarloEIconDlg(*host, *device, icon);
  }
  void WithPramDialog(HomePageParam &param, const std::function<void(Form &)> &steps) {
    // Works like WithIconEditor: the steps run while the modal call below is waiting.
    harness.answer(kPramDialog, [&](Form &f) {
      steps(f);
      harness.press(f, 2);
    });
    RunMarloEPramDlg(*host, *device, param);
  }

  /// The bitmap a line's icon button shows: the resource id of the
  /// thermostat picture whose pixels it carries, or 0.
  int32_t ButtonBitmap(Form &f, int32_t id) {
    // A button carries pixels and not a resource id, so its picture is compared with each
    // candidate. 0 means that there is no such button, that it has no icon, or that the picture is
    // none of the thermostat's.
    auto *button = dynamic_cast<QAbstractButton *>(harness.widget(f, id));
    if (!button || button->icon().isNull())
      return 0;
    // Both sides are converted to one pixel format, since images in different formats would not
    // compare reliably.
    const QImage shown = button->icon().pixmap(button->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts at -1 to include the empty picture, which stands for indexes outside the range.
    for (int32_t index = -1; index < kThermostatIconCount; ++index) {
      const int32_t bitmap = ThermostatIconBitmap(index);
      if (ResourcePixmap(bitmap, ImageResource::kBitmap, true).toImage().convertToFormat(QImage::Format_ARGB32) == shown)
        return bitmap;
    }
    for (int32_t colour = 0; colour < 3; ++colour) {
      const int32_t bitmap = ThermostatColourBitmap(colour);
      if (ResourcePixmap(bitmap, ImageResource::kBitmap, true).toImage().convertToFormat(QImage::Format_ARGB32) == shown)
        return bitmap;
    }
    return 0;
  }

  /// Clicks a picture of the icon picker.
  bool ChoosePicture(int32_t index) {
    Form *picker = OpenForm(kPickerDialog);
    // Each toolbar of the picker holds up to ten pictures: index 31 is button 1 of the fourth bar,
    // 1025. The ids are not consecutive, hence the table.
    const int32_t rows[] = {1020, 1021, 1022, 1025};
    if (!picker)
      return false;
    auto *bar = dynamic_cast<FrmToolBarType *>(picker->intl()->item(rows[index / 10]));
    QAction *button = bar ? bar->button(index % 10) : nullptr;
    if (!button)
      return false;
    button->trigger();
    return true;
  }

  // False both when the picker was never made and when it is merely hidden.
  bool PickerShown() {
    Form *picker = OpenForm(kPickerDialog);
    return picker && picker->intl()->window()->isVisible();
  }

  RefHolder<DeviceDef> device;
};

// ---- the icon editor ----

TEST_F(ThermostatDialogTest, TheInputListHoldsEveryBlockWithTheIconsInputSelected) {
  HomePageIcon &icon = Page().Icons[0];
  // Set before the dialog opens, to see that the list starts on the slot's input and not on its
  // first entry.
  icon.Input = "Humidity";
  WithIconEditor(icon, [&](Form &f) {
    EXPECT_EQ(harness.entries(f, kInput), Blocks([](const FncBlkDef &) { return true; }));
    EXPECT_EQ(harness.text(f, kInput), "Humidity");
    const std::vector<std::string> entries = harness.entries(f, kInput);
    // The position is looked up by name, because it depends on the blocks the device has.
    const auto fan = std::find(entries.begin(), entries.end(), "Fan");
    ASSERT_NE(fan, entries.end());
    ASSERT_TRUE(harness.choose(f, kInput, static_cast<int>(fan - entries.begin())));
  });
  // Read from the slot after closing: the dialog writes into it directly.
  EXPECT_STREQ(icon.Input.Text(), "Fan");
}

TEST_F(ThermostatDialogTest, TheTableAndItsLineButtons) {
  HomePageIcon &icon = Page().Icons[0];
  SetPairs(icon, {{1, 3}, {2, 4}});
  // Kept to prove at the end that the edits reached the saved form of the device.
  const std::string before = DeviceBytes(*device);
  struct Step {
    const char *what;
    std::function<bool(Form &)> act;
    Pairs pairs;
    std::vector<bool> enabled; // Move Up, Move Down, Insert, Append, Delete
  };
  WithIconEditor(icon, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kValue), "1");
    EXPECT_EQ(ButtonBitmap(f, 1 * kLine + kIcon), ThermostatIconBitmap(4));
    EXPECT_EQ(harness.text(f, 2 * kLine + kValue), "");
    EXPECT_EQ(ButtonBitmap(f, 2 * kLine + kIcon), 1512) << "lines past the table show the empty picture";
    // The steps build on each other, each starting from the table and the selected line the
    // previous one left, so none can be moved or removed alone. The pairs are the whole table
    // after the step.
    const Step steps[] = {
        {"nothing selected", [](Form &) { return true; }, {{1, 3}, {2, 4}}, {false, false, false, false, false}},
        {"a value on line 4 appends {0, 0} up to it",
         [&](Form &g) { return harness.type(g, 4 * kLine + kValue, "12.5\n"); },
         {{1, 3}, {2, 4}, {0, 0}, {0, 0}, {12.5f, 0}},
         {true, false, true, true, true}},
        {"line 1 selected", [&](Form &g) { return harness.focus(g, 1 * kLine + kValue); },
         {{1, 3}, {2, 4}, {0, 0}, {0, 0}, {12.5f, 0}},
         {true, true, true, true, true}},
        {"Move Up", [&](Form &g) { return harness.press(g, kMoveUp); },
         {{2, 4}, {1, 3}, {0, 0}, {0, 0}, {12.5f, 0}},
         {false, true, true, true, true}},
        {"Move Down follows the pair", [&](Form &g) { return harness.press(g, kMoveDown); },
         {{1, 3}, {2, 4}, {0, 0}, {0, 0}, {12.5f, 0}},
         {true, true, true, true, true}},
        {"Delete line 1", [&](Form &g) { return harness.press(g, kDelete); },
         {{1, 3}, {0, 0}, {0, 0}, {12.5f, 0}},
         {true, true, true, true, true}},
        {"Insert before line 1", [&](Form &g) {
           return harness.type(g, 1 * kLine + kValue, "\b7\n") && harness.press(g, kInsert);
         },
         {{1, 3}, {0, 0}, {7, 0}, {0, 0}, {12.5f, 0}},
         {true, true, true, true, true}},
        {"Append selects line 2", [&](Form &g) { return harness.press(g, kAppend); },
         {{1, 3}, {0, 0}, {7, 0}, {0, 0}, {12.5f, 0}, {0, 0}},
         {true, true, true, true, true}},
        {"the last line cannot move down", [&](Form &g) { return harness.focus(g, 5 * kLine + kValue); },
         {{1, 3}, {0, 0}, {7, 0}, {0, 0}, {12.5f, 0}, {0, 0}},
         {true, false, true, true, true}},
        {"Move Down on the last line changes nothing", [&](Form &g) {
           // Sent straight to the form, since the button is disabled at this point and a press
           // would not test the handler's own check.
           g.Action(kMoveDown);
           return true;
         },
         {{1, 3}, {0, 0}, {7, 0}, {0, 0}, {12.5f, 0}, {0, 0}},
         {true, false, true, true, true}},
        {"Delete past the table changes nothing", [&](Form &g) {
           return harness.focus(g, 7 * kLine + kValue) && harness.press(g, kDelete);
         },
         {{1, 3}, {0, 0}, {7, 0}, {0, 0}, {12.5f, 0}, {0, 0}},
         {true, false, true, true, true}},
    };
    for (const Step &s : steps) {
      ASSERT_TRUE(s.act(f)) << s.what;
      EXPECT_EQ(PairsOf(icon), s.pairs) << s.what;
      // The order must match the comment on Step::enabled, as the two lists are compared position
      // by position.
      const std::vector<bool> enabled = {harness.enabled(f, kMoveUp), harness.enabled(f, kMoveDown),
                                         harness.enabled(f, kInsert), harness.enabled(f, kAppend),
                                         harness.enabled(f, kDelete)};
      EXPECT_EQ(enabled, s.enabled) << s.what;
    }
    // The selected line alone carries colour scheme 1.
    auto scheme = [&](int32_t line) {
      // Answers 1 for a selected line and 0 for a plain one. A missing control, or a value and
      // button that disagree, gives -1, which fails either expectation.
      FrmItemType *value = f.intl()->item(line * kLine + kValue);
      FrmItemType *button = f.intl()->item(line * kLine + kIcon);
      if (!value || !button)
        return -1;
      const bool one = value->colors[0] == 6 && value->colors[1] == 1 && button->colors[1] == 1;
      const bool none = value->colors[1] == 0 && button->colors[1] == 0;
      return one ? 1 : none ? 0 : -1;
    };
    ASSERT_TRUE(harness.focus(f, 2 * kLine + kValue));
    EXPECT_EQ(scheme(2), 1);
    EXPECT_EQ(scheme(3), 0);
    ASSERT_TRUE(harness.focus(f, 3 * kLine + kValue));
    EXPECT_EQ(scheme(2), 0);
    EXPECT_EQ(scheme(3), 1);
    // What the user sees: the line left has the look of a line never selected.
    auto base = [&](int32_t line) { return harness.widget(f, line * kLine + kValue)->palette().color(QPalette::Base); };
    EXPECT_EQ(base(2), base(6));
    EXPECT_NE(base(3), base(6));
  });
  // The edits reach the device's bytes and read back whole.
  const std::string after = DeviceBytes(*device);
  // Without this check, the round trip below would pass even if the edits had never been stored.
  EXPECT_NE(after, before);
  RefHolder<DeviceDef> back = ReadBack(after);
  // Writing the device that was read must give the same bytes, which covers everything the writer
  // stores and not just the icon table.
  EXPECT_EQ(DeviceBytes(*back), after);
  EXPECT_EQ(PairsOf(back->GetMarloEDisplayDef().EntryAt(0)->Icons[0]), PairsOf(icon));
}

TEST_F(ThermostatDialogTest, ThePickerOpensBesideTheButtonAndSetsTheSelectedLine) {
  HomePageIcon &icon = Page().Icons[2];
  SetPairs(icon, {{1, 3}, {2, 4}});
  WithIconEditor(icon, [&](Form &f) {
    // With no line selected a picture has nowhere to go.
    EXPECT_TRUE(f.newselect(1020, 9005, 1));
    // The handler still answers true: the command is known, it just has no line to act on.
    EXPECT_EQ(PairsOf(icon), (Pairs{{1, 3}, {2, 4}}));

    ASSERT_TRUE(harness.press(f, 4 * kLine + kIcon));
    ASSERT_TRUE(PickerShown());
    Form *picker = OpenForm(kPickerDialog);
    ScrollInfo *info = f.getscroll(kTable);
    ASSERT_NE(info, nullptr);
    const int32_t button = 4 * kLine + kIcon;
    // The expected place is 10 right of the button's left edge. Its height is counted in lines
    // from the first visible one, so it stays right when the table is scrolled.
    EXPECT_EQ(picker->left(0), f.left(0) + f.left(button) + 10);
    EXPECT_EQ(picker->top(0), f.top(0) + f.height(button) * (4 - info->top()) + 230);
    EXPECT_TRUE(harness.render(*picker, ReviewPath("thermostat_icon_picker")));

    ASSERT_TRUE(ChoosePicture(31));
    EXPECT_EQ(PairsOf(icon), (Pairs{{1, 3}, {2, 4}, {0, 0}, {0, 0}, {0, 31}}));
    EXPECT_FALSE(PickerShown());
    EXPECT_EQ(ButtonBitmap(f, 4 * kLine + kIcon), ThermostatIconBitmap(31));

    // The command is taken modulo 38.
    EXPECT_TRUE(f.newselect(1020, 9000 + 38 + 2, 1));
    // The commands start at 9000: 9040 leaves 40, and 40 modulo 38 is picture 2.
    EXPECT_EQ(icon.Values[4].Icon, 2);
    EXPECT_TRUE(f.newselect(1020, 9007, 0)) << "a button let go changes nothing";
    // Picture 7 would have been set if the third argument were ignored.
    EXPECT_EQ(icon.Values[4].Icon, 2);

    // Any control of the editor taking the focus hides the picker.
    ASSERT_TRUE(harness.press(f, 1 * kLine + kIcon));
    // The picker was hidden by the choice above, so it has to be opened again before the focus can
    // hide it.
    ASSERT_TRUE(PickerShown());
    ASSERT_TRUE(harness.focus(f, kInput));
    EXPECT_FALSE(PickerShown());
  });
}

TEST_F(ThermostatDialogTest, TemplatesFromTheListAndTheFile) {
  HomePageIcon &icon = Page().Icons[1];
  SetPairs(icon, {{1, 1}, {2, 2}, {3, 3}});
  const std::string file = IconTemplatesFilePath();
  // Reads the names from the list on the screen, not from the global list, so it also shows
  // whether the picker was refilled.
  auto names = [&](Form &picker) {
    std::vector<std::string> out;
    if (auto *list = dynamic_cast<QListWidget *>(harness.widget(picker, kTemplateList)))
      for (int row = 0; row < list->count(); ++row)
        out.push_back(list->item(row)->text().toStdString());
    return out;
  };
  WithIconEditor(icon, [&](Form &f) {
    // Without a file: the built-in templates.
    ASSERT_TRUE(harness.press(f, kSelectTemplate));
    // This pointer is used to the end of the test: choosing or closing hides the form, and opening
    // it again shows the same one.
    Form *picker = OpenForm(kTemplateDialog);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->left(0), f.left(0));
    EXPECT_EQ(picker->top(0), f.top(0));
    EXPECT_EQ(names(*picker), (std::vector<std::string>{"Weather Icons", "High Low Icons", "ON/OFF Icons"}));
    EXPECT_TRUE(harness.render(*picker, ReviewPath("thermostat_icon_templates")));

    // "High Low Icons" replaces the three lines by its five.
    ASSERT_TRUE(harness.choose(*picker, kTemplateList, 1));
    ASSERT_TRUE(harness.press(*picker, kUseTemplate));
    EXPECT_FALSE(picker->intl()->window()->isVisible());
    // The whole table is replaced, so none of the three earlier pairs may remain.
    EXPECT_EQ(PairsOf(icon), (Pairs{{10, 9}, {20, 10}, {40, 11}, {60, 12}, {80, 13}}));
    // The five pairs use icons 9 to 13 in order, so line n shows icon 9 + n.
    for (int line = 0; line < 5; ++line)
      EXPECT_EQ(ButtonBitmap(f, line * kLine + kIcon), ThermostatIconBitmap(9 + line)) << line;
    EXPECT_TRUE(harness.render(f, ReviewPath("thermostat_icon_editor")));

    // Saving a fourth template writes all four.
    harness.answer(kAskForStringDialogId, [&](Form &ask) {
      // Answers the prompt for a name that the save button opens, so it is registered before the
      // press.
      harness.type(ask, kPromptEdit, "Five Levels");
      harness.press(ask, 1);
    });
    ASSERT_TRUE(harness.press(f, kSaveTemplate));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(file.c_str(), bytes));
    // Checked in the file and not in memory, since saving has to write at once.
    IconTemplatesRead read = ReadIconTemplates(bytes.data(), bytes.size());
    ASSERT_EQ(read.templates.size(), 4u) << read.error;
    EXPECT_EQ(read.templates[3].name, "Five Levels");
    EXPECT_EQ(read.templates[3].count, 5);
    // The fifth and last icon of the table, which shows that the pairs were copied up to their
    // end.
    EXPECT_EQ(read.templates[3].icon[4], 13);

    // "Delete Template" removes only on "Yes".
    ASSERT_TRUE(harness.press(f, kSelectTemplate));
    EXPECT_EQ(names(*picker).size(), 4u);
    ASSERT_TRUE(harness.choose(*picker, kTemplateList, 0));
    harness.answer(kOkCancelDialogId, [&](Form &ask) {
      EXPECT_EQ(harness.text(ask, kPromptMessage), "Are you sure you want to delete this icon template?");
      // The first attempt is declined and the second agreed to, with the count checked after each.
      harness.press(ask, kPromptCancel);
    });
    ASSERT_TRUE(harness.press(*picker, kDeleteTemplate));
    EXPECT_EQ(TheIconTemplates().Count(), 4u);
    harness.answer(kOkCancelDialogId, [&](Form &ask) { harness.press(ask, kPromptAffirm); });
    ASSERT_TRUE(harness.press(*picker, kDeleteTemplate));
    EXPECT_EQ(names(*picker), (std::vector<std::string>{"High Low Icons", "ON/OFF Icons", "Five Levels"}));
    ASSERT_TRUE(ReadFileBytes(file.c_str(), bytes));
    // Deleting writes the file straight away, without a separate save.
    EXPECT_EQ(ReadIconTemplates(bytes.data(), bytes.size()).templates.size(), 3u);
    ASSERT_TRUE(harness.press(*picker, 2));

    // A file that holds no templates empties the list, built-ins included;
    // a missing file keeps the list as it is.
    const std::vector<uint8_t> none = IconTemplateBytes({});
    ASSERT_TRUE(WriteWholeFile(file.c_str(), none.data(), none.size()));
    ASSERT_TRUE(harness.press(f, kSelectTemplate));
    // A valid file with no templates is a real answer, not a failure, so it must not bring the
    // built-in ones back.
    EXPECT_EQ(names(*picker), std::vector<std::string>{});
    ASSERT_TRUE(harness.press(*picker, 2));
    std::remove(file.c_str());
    // The empty file has emptied the global list. It is filled again by hand, because a missing
    // file leaves the list as it finds it.
    TheIconTemplates().Replace(BuiltInIconTemplates());
    ASSERT_TRUE(harness.press(f, kSelectTemplate));
    EXPECT_EQ(names(*picker).size(), 3u);

    // A damaged file shows what it holds whole and says what is wrong.
    std::vector<uint8_t> damaged = IconTemplateBytes(BuiltInIconTemplates());
    // Cutting ten bytes off the end damages only the third template, so the first two must
    // survive.
    damaged.resize(damaged.size() - 10);
    ASSERT_TRUE(WriteWholeFile(file.c_str(), damaged.data(), damaged.size()));
    harness.answer(kErrorDialogId, [&](Form &error) {
      // Only the part with the numbers is compared, which leaves the rest of the message free to
      // change.
      EXPECT_NE(harness.text(error, kPromptMessage).find("1 of the 3 templates"), std::string::npos)
          << harness.text(error, kPromptMessage);
      harness.press(error, kPromptAffirm);
    });
    ASSERT_TRUE(harness.press(f, kSelectTemplate));
    EXPECT_EQ(names(*picker), (std::vector<std::string>{"Weather Icons", "High Low Icons"}));
    ASSERT_TRUE(harness.press(*picker, 2));
  });
}

TEST_F(ThermostatDialogTest, SavingNeverWritesOverTheFilesTemplatesOrCutsATable) {
  HomePageIcon &icon = Page().Icons[0];
  // A file from an earlier run; the picker has not shown in this one.
  IconTemplateList earlier;
  // Saved through a list of its own, so the global one knows nothing of "Earlier" and saving has
  // to read the file to keep it.
  IconTemplate own;
  own.name = "Earlier";
  own.count = 1;
  earlier.Replace({own});
  ASSERT_TRUE(earlier.SaveFile(IconTemplatesFilePath()));
  // One pair more than a template can hold. The remainder keeps the icons within 0 to 37, so pair
  // 64 gets icon 26.
  Pairs long65;
  for (int i = 0; i < 65; ++i)
    long65.emplace_back(static_cast<float>(i), i % 38);
  SetPairs(icon, long65);
  WithIconEditor(icon, [&](Form &f) {
    // Two dialogs follow one press, first the name and then the refusal, and each has its answer
    // ready.
    harness.answer(kAskForStringDialogId, [&](Form &ask) {
      harness.type(ask, kPromptEdit, "Too Long");
      harness.press(ask, 1);
    });
    harness.answer(kErrorDialogId, [&](Form &error) {
      EXPECT_EQ(harness.text(error, kPromptMessage),
                "A template holds at most 64 icons; this table has 65. Delete some lines to save it as a template.");
      harness.press(error, kPromptAffirm);
    });
    ASSERT_TRUE(harness.press(f, kSaveTemplate));
    f.setnum(kTable, 64, -11);
    ASSERT_TRUE(harness.press(f, kDelete));
    harness.answer(kAskForStringDialogId, [&](Form &ask) {
      harness.type(ask, kPromptEdit, "Sixty Four");
      harness.press(ask, 1);
    });
    ASSERT_TRUE(harness.press(f, kSaveTemplate));
  });
  IconTemplateList saved;
  ASSERT_EQ(saved.LoadFile(IconTemplatesFilePath()), IconTemplateList::LoadResult::kLoaded);
  // "Earlier" and the new one: the refused "Too Long" left nothing behind, and the built-in
  // templates were not mixed into the file.
  ASSERT_EQ(saved.Count(), 2u);
  EXPECT_EQ(saved.Templates()[0].name, "Earlier");
  EXPECT_EQ(saved.Templates()[1].name, "Sixty Four");
  EXPECT_EQ(saved.Templates()[1].count, 64);
}

TEST_F(ThermostatDialogTest, SavingOverADamagedFileAsksFirstAndKeepsItOnCancel) {
  HomePageIcon &icon = Page().Icons[0];
  SetPairs(icon, {{1, 1}, {2, 2}});
  // One good template, then one that claims 70 pairs.
  IconTemplate good, claims70;
  good.name = "Good";
  good.count = 1;
  claims70.name = "Seventy";
  // Written with a valid count first, so the record has its full size; only the number is
  // falsified afterwards.
  claims70.count = 64;
  std::vector<uint8_t> bytes = IconTemplateBytes({good, claims70});
  // A file with the first template alone ends exactly where the second record starts in the longer
  // one.
  const size_t second = IconTemplateBytes({good}).size(); // the second record starts here
  const int32_t seventy = 70;
  // Copied bytewise, since the position in the buffer need not be aligned for an integer.
  std::memcpy(bytes.data() + second + 24, &seventy, sizeof seventy); // past both record headers
  // Makes sure that the damage is the intended one, with the good template still readable, before
  // the dialogs are tested on it.
  ASSERT_EQ(ReadIconTemplates(bytes.data(), bytes.size()).templates.size(), 1u);
  const std::string file = IconTemplatesFilePath();
  ASSERT_TRUE(WriteWholeFile(file.c_str(), bytes.data(), bytes.size()));
  // Reads the file anew on every call, so each comparison sees what is on disk at that moment.
  auto fileBytes = [&] {
    std::vector<uint8_t> now;
    EXPECT_TRUE(ReadFileBytes(file.c_str(), now));
    return now;
  };

  WithIconEditor(icon, [&](Form &f) {
    // Saves under a name and returns the text of the question about the damaged file, or an empty
    // string if none was asked. The result is ready on return, because the press runs the dialogs
    // to their end.
    auto save = [&](const char *name, bool agree) {
      harness.answer(kAskForStringDialogId, [&, name](Form &ask) {
        harness.type(ask, kPromptEdit, name);
        harness.press(ask, 1);
      });
      std::string asked;
      harness.answer(kOkCancelDialogId, [&, agree](Form &ask) {
        asked = harness.text(ask, kPromptMessage);
        harness.press(ask, agree ? kPromptAffirm : kPromptCancel);
      });
      EXPECT_TRUE(harness.press(f, kSaveTemplate));
      return asked;
    };
    // Deleting from the picker asks the same before it writes.
    harness.answer(kErrorDialogId, [&](Form &error) { harness.press(error, kPromptAffirm); });
    ASSERT_TRUE(harness.press(f, kSelectTemplate));
    Form *picker = OpenForm(kTemplateDialog);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(harness.choose(*picker, kTemplateList, 0));
    // Two questions come from the same dialog, and the answers are used in the order given: yes to
    // deleting, then no to writing over the damaged file.
    harness.answer(kOkCancelDialogId, [&](Form &ask) { harness.press(ask, kPromptAffirm); });
    std::string deleting;
    harness.answer(kOkCancelDialogId, [&](Form &ask) {
      deleting = harness.text(ask, kPromptMessage);
      harness.press(ask, kPromptCancel);
    });
    ASSERT_TRUE(harness.press(*picker, kDeleteTemplate));
    EXPECT_NE(deleting.find("is damaged"), std::string::npos) << deleting;
    EXPECT_EQ(fileBytes(), bytes);
    // The refusal undoes the deletion in memory too, so the list and the file still agree.
    EXPECT_EQ(TheIconTemplates().Count(), 1u) << "nothing deleted";
    ASSERT_TRUE(harness.press(*picker, 2));

    // Cancel: the file stays byte for byte.
    const std::string asked = save("Mine", false);
    EXPECT_NE(asked.find("is damaged"), std::string::npos) << asked;
    // The user is told how many templates would survive, here only "Good".
    EXPECT_NE(asked.find("anew with the 1 template it holds whole"), std::string::npos) << asked;
    EXPECT_EQ(fileBytes(), bytes);

    // Agreed: the file is written anew, whole, with the new template.
    save("Mine", true);
    const std::vector<uint8_t> now = fileBytes();
    const IconTemplatesRead read = ReadIconTemplates(now.data(), now.size());
    EXPECT_TRUE(read.error.empty()) << read.error;
    // "Good" and the new one. The record that claimed 70 pairs is gone, as the question had
    // announced.
    ASSERT_EQ(read.templates.size(), 2u);
    EXPECT_EQ(read.templates[0].name, "Good");
    EXPECT_EQ(read.templates[1].name, "Mine");
    EXPECT_EQ(read.templates[1].count, 2);

    // The file is whole now: saving again asks nothing.
    harness.answer(kAskForStringDialogId, [&](Form &ask) {
      // Only the name is answered this time; no answer is prepared for a question about damage.
      harness.type(ask, kPromptEdit, "Again");
      harness.press(ask, 1);
    });
    EXPECT_TRUE(harness.press(f, kSaveTemplate));
  });
  IconTemplateList saved;
  ASSERT_EQ(saved.LoadFile(file), IconTemplateList::LoadResult::kLoaded);
  // "Good", "Mine" and "Again".
  EXPECT_EQ(saved.Count(), 3u);
}

// ---- the parameter dialog ----

TEST_F(ThermostatDialogTest, ANewSlotOpensAsAnalogWithBlockDefinitionsAndBlankLimits) {
  HomePageParam &param = Page().Params[0];
  WithPramDialog(param, [&](Form &f) {
    // 1059 is the radio button of the analog type and 1086 the "Use Block Defs" box; both are on
    // for an untouched slot.
    EXPECT_TRUE(harness.checked(f, 1059));
    EXPECT_TRUE(harness.checked(f, 1086));
    // With the block's definitions in use, the fields they fill are closed to the user.
    for (int32_t id : {1084, 1252, 1066, 1253})
      EXPECT_FALSE(harness.enabled(f, id)) << id;
    // A limit that is not set is stored as a special value, which must appear as an empty field
    // and not as a number.
    for (int32_t id : {1064, 1063})
      EXPECT_EQ(harness.text(f, id), "") << id;
    EXPECT_TRUE(harness.visible(f, 1246));
    EXPECT_FALSE(harness.visible(f, 1347));
    // The position in this list is the number of decimals, so "##.#" at position 1 means one.
    EXPECT_EQ(harness.entries(f, 1253), (std::vector<std::string>{"####", "##.#", "#.##"}));
    EXPECT_EQ(ButtonBitmap(f, 1243), 1514);
    EXPECT_TRUE(harness.render(f, ReviewPath("thermostat_parameter_new")));
    // A limit typed and emptied again reads back as not set.
    ASSERT_TRUE(harness.type(f, 1064, "5\n"));
    // Checked halfway, so that the "not set" at the end is known to come from emptying the field
    // and not from the initial state.
    EXPECT_EQ(param.LimitLow, 5.0f);
    ASSERT_TRUE(harness.type(f, 1064, "\b\n"));
  });
  EXPECT_EQ(param.LimitLow, HomePageParam::kLimitNotSet);
  EXPECT_EQ(param.LimitHigh, HomePageParam::kLimitNotSet);
  EXPECT_EQ(param.ParamType, HomePageParam::kAnalog);
}

TEST_F(ThermostatDialogTest, TheInputListFollowsTheType) {
  HomePageParam &param = Page().Params[1];
  const auto isText = [](const FncBlkDef &b) { return b.GetType() == kBlkTXT; };
  // The three filters split the blocks without overlap: digital, text, and analog for all that is
  // neither.
  const std::vector<std::string> analog = Blocks([&](const FncBlkDef &b) { return !b.IsDigital() && !isText(b); });
  const std::vector<std::string> digital = Blocks([](const FncBlkDef &b) { return b.IsDigital(); });
  std::vector<std::string> text = Blocks(isText);
  EXPECT_EQ(text, (std::vector<std::string>{"Greeting", "Notice"}));
  // The formats follow the text blocks, so their positions shift with the number of those blocks.
  for (const char *format :
       {"Time: HH:MM PM", "Date: 2017-01-25", "Date: 01/25/2017", "Date: 25-Jan-2017", "IP: ###.###.###.###"})
    text.push_back(format);
  // The lists are computed from the same device, so these checks make sure that the comparisons
  // are not between empty ones.
  ASSERT_NE(std::find(analog.begin(), analog.end(), "Setpoint"), analog.end());
  ASSERT_NE(std::find(digital.begin(), digital.end(), "Fan"), digital.end());
  // Cleared beforehand, so that the switch to text can be seen to set it.
  param.ReadOnly = 0;
  WithPramDialog(param, [&](Form &f) {
    // The steps refer to the lists above without copying them. Analog comes last, to show that its
    // limits return after being hidden for the other two types.
    struct Step {
      int32_t radio;
      const std::vector<std::string> &entries;
      bool styles, limits;
    } steps[] = {{1058, digital, true, false}, {1060, text, false, false}, {1059, analog, false, true}};
    EXPECT_EQ(harness.entries(f, kInput), analog);
    for (const Step &s : steps) {
      ASSERT_TRUE(harness.press(f, s.radio));
      EXPECT_EQ(harness.entries(f, kInput), s.entries) << s.radio;
      EXPECT_EQ(harness.visible(f, 1347), s.styles) << s.radio;
      EXPECT_EQ(harness.visible(f, 11085), s.styles) << s.radio;
      EXPECT_EQ(harness.visible(f, 1246), s.limits) << s.radio;
      EXPECT_EQ(harness.visible(f, 1086), s.limits) << s.radio;
      if (s.radio == 1058)
        EXPECT_TRUE(harness.render(f, ReviewPath("thermostat_parameter_digital")));
      if (s.radio == 1060) {
        EXPECT_EQ(param.ReadOnly, 1) << "Text sets Read Only";
        EXPECT_TRUE(harness.render(f, ReviewPath("thermostat_parameter_text")));
      }
    }
  });
}

TEST_F(ThermostatDialogTest, ABlockBringsItsDefinitionsAndTheLabelFollowsUntilTyped) {
  HomePageParam &param = Page().Params[0];
  // Chooses an input by name and answers false if the present type does not list it, so a wrong
  // list fails the assertion at the call.
  auto choose = [&](Form &f, const char *name) {
    const std::vector<std::string> entries = harness.entries(f, kInput);
    const auto at = std::find(entries.begin(), entries.end(), name);
    return at != entries.end() && harness.choose(f, kInput, static_cast<int>(at - entries.begin()));
  };
  WithPramDialog(param, [&](Form &f) {
    ASSERT_TRUE(choose(f, "Setpoint"));
    // The block says "degrees F", and the first 7 characters are "degrees".
    EXPECT_STREQ(param.Units, "degrees") << "units keep 7 characters";
    EXPECT_EQ(param.Minimum, 50.0f);
    EXPECT_EQ(param.Maximum, 90.0f);
    EXPECT_EQ(param.Decimals, 1);
    // The slot had no label yet, so it takes the name of the block.
    EXPECT_STREQ(param.Label, "Setpoint");
    EXPECT_EQ(harness.text(f, 1233), "Setpoint");
    EXPECT_EQ(harness.text(f, 1065), "50");
    // One decimal, as the block's format says.
    EXPECT_EQ(harness.text(f, 1253), "##.#");
    EXPECT_TRUE(harness.render(f, ReviewPath("thermostat_parameter_analog")));

    // A label that equals the previous input follows the new one.
    ASSERT_TRUE(choose(f, "Humidity"));
    // "Setpoint" was the name of the previous input, so it does not count as the user's own text.
    EXPECT_STREQ(param.Label, "Humidity");
    EXPECT_STREQ(param.Units, "%RH");
    EXPECT_EQ(param.Decimals, 2);

    // A label the user typed stays; it keeps 15 characters.
    ASSERT_TRUE(harness.type(f, 1233, "\b\b\b\b\b\b\b\bRelative humidity indoors\n"));
    // Eight backspaces remove "Humidity". Of the new text 15 characters fit: "Relative", the space
    // and "humidi".
    EXPECT_STREQ(param.Label, "Relative humidi");
    EXPECT_TRUE(f.isopen() && f.intl()->window()->isVisible()) << "Enter takes the value and leaves the dialog open";
    ASSERT_TRUE(choose(f, "Setpoint"));
    // The label now differs from the previous input, "Humidity", so the new choice leaves it
    // alone.
    EXPECT_STREQ(param.Label, "Relative humidi");

    // In this dialog 1089 chooses the temperature unit and 1088 switches Read Only, which was on
    // until now.
    ASSERT_TRUE(harness.press(f, 1089));
    EXPECT_EQ(param.TemperatureUnit, 1);
    ASSERT_TRUE(harness.press(f, 1088));
    EXPECT_EQ(param.ReadOnly, 0);

    // With "Use Block Defs" clear the fields are the user's and stay.
    ASSERT_TRUE(harness.press(f, 1086));
    EXPECT_EQ(param.UseBlockDefinitions, 0);
    for (int32_t id : {1084, 1252, 1066, 1253})
      EXPECT_TRUE(harness.enabled(f, id)) << id;
    // Units keep 7 bytes; a cut never splits a character, so the field
    // stays UTF-8 ("\xC2\xB0" "F\xC2\xB7h" and half a dot would read as
    // Windows-1252).
    ASSERT_TRUE(harness.type(f, 1084, "\b\b\b\b\b\b\b\xC2\xB0" "F\xC2\xB7h\xC2\xB7m\xC2\xB2\n"));
    // The degree sign takes 2 bytes, F 1, the dot 2 and h 1, which makes 6. The next dot would
    // need bytes 7 and 8, so it is dropped whole and the seventh byte stays unused.
    EXPECT_STREQ(param.Units, "\xC2\xB0" "F\xC2\xB7h");
    ASSERT_TRUE(harness.type(f, 1084, "\b\b\b\b\b\b\bFahrenheit\n"));
    // Plain letters take one byte each, so here all 7 are used.
    EXPECT_STREQ(param.Units, "Fahrenh");
    ASSERT_TRUE(harness.type(f, 1252, "\b\b60\n"));
    EXPECT_EQ(param.Minimum, 60.0f);
    ASSERT_TRUE(harness.choose(f, 1253, 2));
    EXPECT_EQ(param.Decimals, 2);
    // Humidity would bring "%RH" and a minimum of 0; the user's entries must win over both.
    ASSERT_TRUE(choose(f, "Humidity"));
    EXPECT_STREQ(param.Units, "Fahrenh");
    EXPECT_EQ(param.Minimum, 60.0f);
    EXPECT_EQ(param.Decimals, 2);

    // The digital type lists digital blocks; the type follows the block.
    ASSERT_TRUE(harness.press(f, 1058));
    ASSERT_TRUE(choose(f, "Fan"));
    // The press on 1058 only changed what is listed; after the choice, the stored type must agree
    // with the block.
    EXPECT_EQ(param.ParamType, HomePageParam::kDigital);
    EXPECT_EQ(param.ValueKind, 1);
    ASSERT_TRUE(harness.press(f, 1341));
    EXPECT_EQ(param.DisplayStyle, 2);
    EXPECT_FALSE(harness.visible(f, 1089)) << "the value format is an analog value's";
  });
  // Taken after the dialog has closed, so it holds the sum of all the edits above.
  const std::string bytes = DeviceBytes(*device);
  RefHolder<DeviceDef> back = ReadBack(bytes);
  EXPECT_EQ(DeviceBytes(*back), bytes);
  // A reference into the device that was read, so back has to stay alive while it is used.
  const HomePageParam &read = back->GetMarloEDisplayDef().EntryAt(0)->Params[0];
  EXPECT_STREQ(read.Input.Text(), "Fan");
  // Units and style were set in different stages of the test, and both must have been saved.
  EXPECT_STREQ(read.Units, "Fahrenh");
  EXPECT_EQ(read.DisplayStyle, 2);
}

TEST_F(ThermostatDialogTest, TextParametersColoursAndReopening) {
  HomePageParam &param = Page().Params[3];
  WithPramDialog(param, [&](Form &f) {
    ASSERT_TRUE(harness.press(f, 1060));
    ASSERT_TRUE(harness.choose(f, kInput, 2 + 2)); // after the two text blocks
    // The first two entries are the text blocks, so position 4 is the third format, the date with
    // slashes.
    EXPECT_EQ(param.ValueKind, 4) << "Date: 01/25/2017";
    EXPECT_EQ(param.ParamType, HomePageParam::kText);
    // A text value has no units, range, decimals or temperature unit, and it can only be read, so
    // these controls are closed.
    for (int32_t id : {1084, 1252, 1066, 1253, 1088, 1089, 1086})
      EXPECT_FALSE(harness.enabled(f, id)) << id;
    EXPECT_TRUE(harness.enabled(f, kInput));
    EXPECT_TRUE(harness.enabled(f, 1233));
  });
  // Opened again on the same slot: the dialog must find the list entry from what was stored, for a
  // format here and for a block further down.
  WithPramDialog(param, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kInput), "Date: 01/25/2017");
    // Position 1 is the second text block, "Notice"; this moves the slot from a built-in format to
    // a block.
    ASSERT_TRUE(harness.choose(f, kInput, 1));
  });
  EXPECT_EQ(param.ValueKind, 7);
  EXPECT_STREQ(param.Input.Text(), "Notice");
  WithPramDialog(param, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kInput), "Notice");
    EXPECT_TRUE(harness.checked(f, 1060));
  });

  // The colour buttons cycle 0, 1, 2 and back, each showing its bitmap.
  HomePageParam &analog = Page().Params[4];
  WithPramDialog(analog, [&](Form &f) {
    // The bitmaps of the colour indexes 0, 1 and 2, and then the first again.
    const std::vector<int32_t> cycle = {1514, 244, 243, 1514};
    std::vector<int32_t> shown;
    // Three presses from colour 0 go through 1 and 2 and end at 0, so the wrap-around is covered.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(harness.press(f, 1023));
      shown.push_back(ButtonBitmap(f, 1023));
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{244, 243, 1514}));
    // A single press stops at colour 1, which tells this button's colour from those of its
    // neighbours.
    ASSERT_TRUE(harness.press(f, 1024));
    EXPECT_EQ(ButtonBitmap(f, 1024), 244);
    EXPECT_EQ(ButtonBitmap(f, 1243), cycle[0]);
  });
  // Each button changes its own entry only: the first was never pressed, the second went full
  // circle and the third stands at 1.
  EXPECT_EQ(analog.Colours[0], 0u);
  EXPECT_EQ(analog.Colours[1], 0u);
  EXPECT_EQ(analog.Colours[2], 1u);
}

} // namespace thermostatdialogs_test
