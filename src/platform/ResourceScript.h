// ResourceScript: the dialog, menu, string, image and data resources of one
// resource script, and the parser that reads them.
//
// Scripts are a readable subset of the familiar resource-script syntax:
//
//   #define IDC_NAME 1001
//   100 DIALOGEX 0, 0, 200, 80
//   STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
//   CAPTION "Settings"
//   FONT 8, "MS Shell Dlg"
//   MENU 2094
//   BEGIN
//       LTEXT           "Name:", IDC_STATIC, 7, 9, 40, 8
//       EDITTEXT        IDC_NAME, 50, 7, 100, 14, ES_AUTOHSCROLL
//       DEFPUSHBUTTON   "OK", IDOK, 90, 60, 50, 14
//       CONTROL         "", 1002, "SysListView32", LVS_REPORT | WS_BORDER, 7, 30, 186, 24
//   END
//   2094 MENU BEGIN POPUP "&File" BEGIN MENUITEM "E&xit", 2001, GRAYED END END
//   STRINGTABLE BEGIN 101 "Text" END
//   124 RCDATA "oem.txt"
//   2050 ICON "images/device.png"
//
// Numbers are decimal or 0x hexadecimal; expressions combine numbers and
// names with |, + and unary -; NOT removes bits from a style's defaults.
// Strings take "" or \" for a quote and \t, \n, \r, \\ escapes. Comments are
// // and /* */. Every error names the file and the line.
#pragma once

#include "base/ErrorHandler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

/// One control line of a dialog; coordinates in dialog units.
struct ControlResource {
  std::string className; ///< as written ("button", "SysListView32", ...)
  std::string text;      ///< caption; an icon or bitmap number is kept as its decimal text
  int32_t id = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  int line = 0; ///< line of the script
};

/// A DIALOG or DIALOGEX resource; the size is the client area in dialog units.
struct DialogResource {
  int32_t id = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::string caption;
  int fontSize = 8;
  std::string fontFace = "MS Shell Dlg";
  int fontWeight = 400;
  bool fontItalic = false;
  int32_t menuId = 0; ///< 0: no menu
  std::vector<ControlResource> controls;
  std::string file; ///< script the dialog comes from
  int line = 0;
};

/// A menu item or pop-up; pop-ups carry their items.
struct MenuItemResource {
  enum Flags : uint32_t {
    kPopup = 1,
    kSeparator = 2,
    kGrayed = 4,
    kChecked = 8,
    kInactive = 16,
    kBreak = 32,
    kHelp = 64,
  };
  std::string text;
  int32_t id = 0;
  uint32_t flags = 0;
  std::vector<MenuItemResource> items;
};

struct MenuResource {
  int32_t id = 0;
  std::vector<MenuItemResource> items;
  std::string file;
  int line = 0;
};

/// An ICON or BITMAP resource and the bytes of the image file it names.
struct ImageResource {
  enum Kind { kIcon, kBitmap, kCursor };
  int32_t id = 0;
  Kind kind = kIcon;
  std::string path; ///< name the bytes were read from
  std::vector<uint8_t> bytes;
};

/// "icon", "bitmap" or "cursor".
const char *ImageKindName(ImageResource::Kind kind);

/// An RCDATA resource: a named file's bytes or the inline strings and words.
struct RcDataResource {
  int32_t id = 0;
  std::vector<uint8_t> bytes;
};

class ResourceScript : public ErrorHandler {
public:
  /// Reads a file that the script names (ICON, BITMAP, RCDATA); the name is
  /// already joined to the script's folder. Answers false when it is missing.
  using FileReader = std::function<bool(const std::string &name, std::vector<uint8_t> &bytes)>;

  /// Parses the text of a script named fileName (used in errors and to
  /// resolve the files it names). On failure the error text reads
  /// "file:line: what" and the resources read so far are kept.
  bool Parse(const char *text, size_t length, const std::string &fileName,
             const FileReader &reader = nullptr);

  const DialogResource *FindDialog(int32_t id) const;
  const MenuResource *FindMenu(int32_t id) const;
  const ImageResource *FindImage(int32_t id, ImageResource::Kind kind) const;
  const RcDataResource *FindRcData(int32_t id) const;
  /// The string of that id, or null.
  const std::string *FindString(int32_t id) const;

  std::string file; ///< name given to Parse
  std::vector<DialogResource> dialogs;
  std::vector<MenuResource> menus;
  std::vector<ImageResource> images;
  std::vector<RcDataResource> rcdata;
  std::map<int32_t, std::string> strings;
  /// #define names of the script, usable by the code that drives it.
  std::map<std::string, int64_t> defines;
};

/// Reads a file from disk into bytes; the reader scripts on disk use.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> &bytes);
