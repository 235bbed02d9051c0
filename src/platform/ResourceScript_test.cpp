/*
 * Feeds small scripts to the parser and to the set that collects them, then checks the resources
 * or the error text that come back. The parser tests go through one helper that fixes the script
 * name, so expected error prefixes and joined file names start with the same folder. Files named
 * by those scripts come from a map in memory. The tests of the set call it directly, and one of
 * them works on a real temporary folder to cover reading from disk.
 */
#include "platform/ResourceScript.h"
#include "platform/ResourceSet.h"
#include "platform/WindowStyles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace winstyle;

namespace {

/// Files a script may name, served from memory.
struct FakeFiles {
  // Keys are names as the parser asks for them, already joined to the script's folder: "oem.txt"
  // in dir/test.rc is looked up as "dir/oem.txt".
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  // The returned function holds a pointer to this object, so the object must outlive each parse
  // that uses the reader.
  ResourceScript::FileReader reader() {
    return [this](const std::string &name, std::vector<uint8_t> &bytes) {
      asked.push_back(name);
      auto it = files.find(name);
      // An unknown name answers false, which the parser turns into its "cannot read" error.
      if (it == files.end())
        return false;
      bytes.assign(it->second.begin(), it->second.end());
      return true;
    };
  }
};

// The script name is fixed because the expectations depend on it: errors begin with "dir/test.rc:"
// and file names are resolved against "dir/". A null reader will do for scripts that name no
// files.
bool Parse(ResourceScript &script, const std::string &text, const ResourceScript::FileReader &reader = nullptr) {
  return script.Parse(text.data(), text.size(), "dir/test.rc", reader);
}

const char kScript[] = R"(// A dialog of every kind of line
#define IDC_NAME   1001
#define IDC_LIST   (IDC_NAME + 1)
#define MENU_MAIN  2094

100 DIALOGEX 10, 20, 200, 120
STYLE DS_MODALFRAME | WS_POPUP | WS_SYSMENU | WS_THICKFRAME
CAPTION "Settings ""A"""
FONT 9, "MS Shell Dlg", 700, 1, 0
MENU MENU_MAIN
BEGIN
    LTEXT           "&Name:", IDC_STATIC, 7, 9, 40, 8
    EDITTEXT        IDC_NAME, 50, 7, 100, 14, ES_AUTOHSCROLL | NOT WS_TABSTOP
    DEFPUSHBUTTON   "OK", IDOK, 90, 100, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 145, 100, 50, 14, WS_DISABLED
    CONTROL         "", IDC_LIST, "SysListView32", LVS_REPORT | WS_BORDER, 7, 30, 186, 60, WS_EX_CLIENTEDGE
    AUTORADIOBUTTON "One", 1010, 7, 95, 30, 10, WS_GROUP
    ICON            2050, 1203, 160, 5
    GROUPBOX        "Box", -1, 2, 2, 196, 116
    COMBOBOX        1020, 7, 80, 60, 50, CBS_DROPDOWNLIST
END

MENU_MAIN MENU
BEGIN
    POPUP "&Project"
    BEGIN
        MENUITEM "&New\tCtrl+N",   2001
        MENUITEM SEPARATOR
        MENUITEM "E&xit",          2002, GRAYED, CHECKED
    END
    MENUITEM "&Help", 2003
END

STRINGTABLE
BEGIN
    101, "First"
    102  "Second\tline"
END

2050 ICON "images/device.png"
124 RCDATA "oem.txt"
125 RCDATA
BEGIN
    "ab", 0x4443, "\0"
END
)";

// Parses one script holding every supported resource type except BITMAP and checks each result
// field by field. The parse is asserted first, since the lookups below mean nothing after a
// failure.
TEST(ResourceScriptTest, ReadsDialogsMenusStringsImagesAndData) {
  FakeFiles files;
  files.files["dir/images/device.png"] = "PNGDATA";
  files.files["dir/oem.txt"] = "ApplicationName=Quillon\r\n";
  ResourceScript script;
  ASSERT_TRUE(Parse(script, kScript, files.reader())) << script.ErrorText();

  // A define may use an earlier one: IDC_LIST is (IDC_NAME + 1), so 1001 + 1 = 1002.
  EXPECT_EQ(script.defines.at("IDC_LIST"), 1002);
  const DialogResource *d = script.FindDialog(100);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->line, 6);
  EXPECT_EQ(d->file, "dir/test.rc");
  EXPECT_EQ((std::vector<int>{d->x, d->y, d->cx, d->cy}), (std::vector<int>{10, 20, 200, 120}));
  // The doubled quotes in the script each stand for one quote character.
  EXPECT_EQ(d->caption, "Settings \"A\"");
  // The STYLE line names neither WS_CAPTION nor DS_SETFONT; the CAPTION and FONT lines add them.
  EXPECT_EQ(d->style, uint32_t(DS_MODALFRAME | WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_CAPTION | DS_SETFONT));
  EXPECT_EQ(d->fontSize, 9);
  EXPECT_EQ(d->fontFace, "MS Shell Dlg");
  EXPECT_EQ(d->fontWeight, 700);
  EXPECT_TRUE(d->fontItalic);
  EXPECT_EQ(d->menuId, 2094);
  ASSERT_EQ(d->controls.size(), 9u);

  const ControlResource &label = d->controls[0];
  EXPECT_EQ(label.className, "static");
  EXPECT_EQ(label.text, "&Name:");
  // IDC_STATIC is not defined in the script, so the parser has to know the name itself.
  EXPECT_EQ(label.id, -1);
  // LTEXT gives no style here, so these are the defaults for that keyword alone.
  EXPECT_EQ(label.style, uint32_t(WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP));
  EXPECT_EQ(label.line, 12);

  const ControlResource &edit = d->controls[1];
  EXPECT_EQ(edit.className, "edit");
  EXPECT_EQ(edit.id, 1001);
  EXPECT_EQ(edit.style, uint32_t(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL)); // NOT removed the tab stop
  EXPECT_EQ((std::vector<int>{edit.x, edit.y, edit.cx, edit.cy}), (std::vector<int>{50, 7, 100, 14}));

  // Button kinds are numbers in the low bits, not separate flags, so they are compared after
  // masking with BS_TYPEMASK.
  EXPECT_EQ(d->controls[2].style & BS_TYPEMASK, uint32_t(BS_DEFPUSHBUTTON));
  EXPECT_EQ(d->controls[2].id, 1);
  EXPECT_TRUE(d->controls[3].style & WS_DISABLED);

  const ControlResource &list = d->controls[4];
  EXPECT_EQ(list.className, "SysListView32");
  // CONTROL adds only WS_CHILD and WS_VISIBLE to the written style; unlike the button and edit
  // keywords it implies no tab stop. The value after the size goes to exStyle.
  EXPECT_EQ(list.style, uint32_t(WS_CHILD | WS_VISIBLE | LVS_REPORT | WS_BORDER));
  EXPECT_EQ(list.exStyle, uint32_t(WS_EX_CLIENTEDGE));

  EXPECT_EQ(d->controls[5].style & BS_TYPEMASK, uint32_t(BS_AUTORADIOBUTTON));
  EXPECT_TRUE(d->controls[5].style & WS_GROUP);
  EXPECT_EQ(d->controls[6].text, "2050"); // an icon named by its number
  // The ICON line stops after its position, so the size stays at zero instead of being an error.
  EXPECT_EQ(d->controls[6].cx, 0);
  EXPECT_EQ(d->controls[7].style & BS_TYPEMASK, uint32_t(BS_GROUPBOX));
  EXPECT_EQ(d->controls[8].className, "ComboBox");
  EXPECT_EQ(d->controls[8].style & 3, uint32_t(CBS_DROPDOWNLIST));

  const MenuResource *m = script.FindMenu(2094);
  ASSERT_NE(m, nullptr);
  // Only the top level counts here: the pop-up and "&Help". The three entries inside the pop-up
  // belong to its own items.
  ASSERT_EQ(m->items.size(), 2u);
  const MenuItemResource &popup = m->items[0];
  EXPECT_TRUE(popup.flags & MenuItemResource::kPopup);
  ASSERT_EQ(popup.items.size(), 3u);
  EXPECT_EQ(popup.items[0].text, "&New\tCtrl+N");
  EXPECT_EQ(popup.items[0].id, 2001);
  // Equality, not a bit test, shows that a separator carries no other flag.
  EXPECT_EQ(popup.items[1].flags, uint32_t(MenuItemResource::kSeparator));
  EXPECT_EQ(popup.items[2].flags, uint32_t(MenuItemResource::kGrayed | MenuItemResource::kChecked));
  EXPECT_EQ(m->items[1].id, 2003);

  ASSERT_NE(script.FindString(102), nullptr);
  // String 101 has a comma after its number and 102 has none; both forms are accepted.
  EXPECT_EQ(*script.FindString(102), "Second\tline");
  EXPECT_EQ(script.FindString(103), nullptr);

  const ImageResource *icon = script.FindImage(2050, ImageResource::kIcon);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(std::string(icon->bytes.begin(), icon->bytes.end()), "PNGDATA");
  // Images are looked up by number and kind together, so an icon does not answer for a bitmap with
  // the same number.
  EXPECT_EQ(script.FindImage(2050, ImageResource::kBitmap), nullptr);

  const RcDataResource *oem = script.FindRcData(124);
  ASSERT_NE(oem, nullptr);
  EXPECT_EQ(std::string(oem->bytes.begin(), oem->bytes.end()), "ApplicationName=Quillon\r\n");
  const RcDataResource *inline_ = script.FindRcData(125);
  ASSERT_NE(inline_, nullptr);
  // Inline strings are stored without a terminator and numbers as 16-bit words, low byte first:
  // "ab" gives two bytes, 0x4443 gives 0x43 then 0x44, and the escaped "\0" gives the single final
  // zero.
  EXPECT_EQ(inline_->bytes, (std::vector<uint8_t>{'a', 'b', 0x43, 0x44, 0}));
}

TEST(ResourceScriptTest, MalformedScriptsNameTheFileAndLine) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\n  PUSHBUTTON \"OK\", IDOK, 1, 2, 3\nEND\n",
       "dir/test.rc:4: expected ','"},
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\n  EDITTEXT IDC_NOPE, 1, 2, 3, 4\nEND\n", "dir/test.rc:3: unknown name 'IDC_NOPE'"},
      {"100 DIALOGEX 0, 0, 10, 10\nCAPTION \"open\nBEGIN\nEND\n", "dir/test.rc:2: string not closed on its line"},
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 5, 5\n", "dir/test.rc:1: dialog 100 is not closed with END"},
      {"/* never closed\n\n", "dir/test.rc:1: comment not closed"},
      {"100 ACCELERATORS\nBEGIN\nEND\n", "dir/test.rc:1: resource type 'ACCELERATORS' is not supported"},
      {"#include \"resource.h\"\n", "dir/test.rc:1: only #define is supported"},
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 1, 99999, 0, 5, 5\nEND\n", "dir/test.rc:3: x 99999 is out of range"},
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n100 DIALOG 0, 0, 5, 5\nBEGIN\nEND\n", "dir/test.rc:4: dialog 100 is defined twice"},
      {"1 ICON \"missing.png\"\n", "dir/test.rc:1: cannot read \"dir/missing.png\""},
      {"1 ICON \"../secret.png\"\n", "dir/test.rc:1: file name \"../secret.png\" must be relative"},
      {"1 BITMAP \"/etc/passwd\"\n", "dir/test.rc:1: file name \"/etc/passwd\" must be relative"},
      {"1 MENU\nBEGIN\n  MENUITEM \"a\" 5\nEND\n", "dir/test.rc:3: expected ','"},
      {"STRINGTABLE\nBEGIN\n 1 \"a\"\n 1 \"b\"\nEND\n", "dir/test.rc:4: string 1 is defined twice"},
      {"100 DIALOGEX 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 0x1FFFFFFFF, 0, 0, 5, 5\nEND\n",
       "dir/test.rc:3: number does not fit in 32 bits"},
      {"100 DIALOGEX 0, 0, 10, 10 @\n", "dir/test.rc:1: unexpected character '@'"},
  };
  // The map stays empty, so a file name that reaches the reader yields "cannot read". The "must be
  // relative" cases therefore show that such names are refused before that error can arise.
  FakeFiles files;
  for (const Case &c : cases) {
    // A new script for each case keeps the resources and error text of one case out of the next.
    ResourceScript script;
    EXPECT_FALSE(Parse(script, c.text, files.reader())) << c.text;
    EXPECT_NE(std::strstr(script.ErrorText(), c.error), nullptr)
        << "script:\n" << c.text << "\nerror: " << script.ErrorText() << "\nwanted: " << c.error;
  }
}

TEST(ResourceScriptTest, ToleratesTheFamiliarExtras) {
  // Options the familiar syntax allows are read and passed over.
  const char text[] = "LANGUAGE 9, 1\n"
                      "#pragma code_page(65001)\n"
                      "100 DIALOGEX DISCARDABLE 0, 0, 50, 40, 77\n"
                      "STYLE WS_CHILD\nEXSTYLE WS_EX_CONTROLPARENT\nCLASS \"x\"\nLANGUAGE 9, 1\n"
                      "{\n  CONTROL 2138, 2138, formcctrl, WS_TABSTOP, 0, 0, 50, 40, 0, 5\n}\n";
  ResourceScript script;
  // No reader is passed, which works because this script names no files.
  ASSERT_TRUE(Parse(script, text)) << script.ErrorText();
  const DialogResource *d = script.FindDialog(100);
  ASSERT_NE(d, nullptr);
  // STYLE replaces the dialog's default style. With no CAPTION or FONT line, nothing is added to
  // WS_CHILD.
  EXPECT_EQ(d->style, uint32_t(WS_CHILD));
  EXPECT_EQ(d->exStyle, uint32_t(WS_EX_CONTROLPARENT));
  ASSERT_EQ(d->controls.size(), 1u);
  // The class is written without quotes and is taken as a name, not looked up as a define.
  EXPECT_EQ(d->controls[0].className, "formcctrl");
  // A number in the text position is kept as its decimal text.
  EXPECT_EQ(d->controls[0].text, "2138");
  EXPECT_EQ(d->controls[0].style, uint32_t(WS_CHILD | WS_VISIBLE | WS_TABSTOP));
}

// The kind is a number in the two low bits: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST
// 3. Simply combining the default 1 with a written 2 would give 3, a different kind, so a written
// kind has to replace the default.
TEST(ResourceScriptTest, AComboBoxKindReplacesTheDefaultOne) {
  const char text[] = "100 DIALOGEX 0, 0, 50, 40\nBEGIN\n"
                      "  COMBOBOX 1, 0, 0, 50, 40\n"
                      "  COMBOBOX 2, 0, 0, 50, 40, CBS_DROPDOWN | WS_VSCROLL\n"
                      "  COMBOBOX 3, 0, 0, 50, 40, CBS_DROPDOWNLIST\n"
                      "  COMBOBOX 4, 0, 0, 50, 40, CBS_SORT\n"
                      "END\n";
  ResourceScript script;
  ASSERT_TRUE(Parse(script, text)) << script.ErrorText();
  const DialogResource *d = script.FindDialog(100);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->controls.size(), 4u);
  EXPECT_EQ(d->controls[0].style, uint32_t(WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_SIMPLE));
  // This is the case that catches plain combining, because 1 | 2 would read as CBS_DROPDOWNLIST.
  EXPECT_EQ(d->controls[1].style, uint32_t(WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | WS_VSCROLL));
  EXPECT_EQ(d->controls[2].style & 3, uint32_t(CBS_DROPDOWNLIST));
  // CBS_SORT leaves the kind bits at zero, so the default kind remains.
  EXPECT_EQ(d->controls[3].style & 3, uint32_t(CBS_SIMPLE));
}

TEST(ResourceSetTest, ARedefinedIdIsRefusedWithBothPlaces) {
  ResourceSet set;
  const std::string a = "100 DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n";
  const std::string b = "\n\n100 DIALOGEX 0, 0, 20, 20\nBEGIN\nEND\n200 DIALOGEX 0, 0, 5, 5\nBEGIN\nEND\n";
  ASSERT_TRUE(set.AddScript(a.data(), a.size(), "a.rc", nullptr)) << set.ErrorText();
  EXPECT_FALSE(set.AddScript(b.data(), b.size(), "b.rc", nullptr));
  EXPECT_STREQ(set.ErrorText(), "b.rc:3: dialog 100 is defined already at a.rc:1");
  // The refused script is left out whole.
  EXPECT_EQ(set.FindDialog(200), nullptr);
  // A width of 10 shows that the first definition is still the one found; the refused one had 20.
  EXPECT_EQ(set.FindDialog(100)->cx, 10);
}

TEST(ResourceSetTest, ReadsScriptFilesWithTheirImagesBesideThem) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/resourcesetXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  ASSERT_EQ(system(("mkdir -p " + dir + "/img").c_str()), 0);
  FILE *f = fopen((dir + "/img/a.bmp").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("BM", f);
  fclose(f);
  f = fopen((dir + "/x.rc").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The image name is relative to the script's folder, so the test passes only if the path given
  // to AddScriptFile is carried into the lookup.
  fputs("7 BITMAP \"img/a.bmp\"\n", f);
  fclose(f);

  ResourceSet set;
  ASSERT_TRUE(set.AddScriptFile(dir + "/x.rc")) << set.ErrorText();
  ASSERT_NE(set.FindImage(7, ImageResource::kBitmap), nullptr);
  // The two bytes "BM" are no complete bitmap, yet they load: the file's bytes are stored without
  // being decoded.
  EXPECT_EQ(set.FindImage(7, ImageResource::kBitmap)->bytes.size(), 2u);
  EXPECT_FALSE(set.AddScriptFile(dir + "/none.rc"));
  EXPECT_NE(std::strstr(set.ErrorText(), "cannot read"), nullptr);
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

} // namespace
