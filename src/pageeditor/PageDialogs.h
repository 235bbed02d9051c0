// The small dialogs of the viewer pages: the name of a new page, a free
// page title, a link item's label and target, and the stand-alone viewer
// file of the whole project.
#pragma once

// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/pagedialogs_ids.h"

#include <cstdint>
#include <string>

class Form;
class vLinkItemDef;

/// What an item dialog tells the page editor's canvas after it changed the
/// item in place.
class ItemEditorParent {
public:
  virtual ~ItemEditorParent() = default;
  virtual void ItemChanged() = 0;
};

/// The new page dialog over parent. name (a buffer of size bytes) starts the
/// edit, made unique in the open project unless keepName is set; the name
/// the user confirmed, when not blank, is copied back. False when cancelled.
bool ShowNewPageDlg(Form *parent, char *name, int32_t size, bool keepName);
/// The same for the main window, which keeps names as strings.
bool ShowNewPageDlg(Form &parent, std::string &name);

/// The page title dialog: a free text, kept as typed; a text that is not
/// blank is copied back into text (size bytes). False when cancelled.
bool ShowRenameDlg(Form *parent, char *text, int32_t size);

/// The link dialog, modal over the parent's window: edits item in place,
/// telling owner after every change of the label or the chosen page; Close
/// and Escape write the typed target.
void ShowLinkPicker(ItemEditorParent *owner, Form *parent, vLinkItemDef &item);

/// The stand-alone viewer dialog: the open project with homePage (any page
/// of the project, else the first) written to a ".prv" file the user picks.
void ShowCreateViewerDlg(Form *parent, const char *homePage);

/// The viewer file name the dialog keeps for the program's run (for tests;
/// an empty one is made from the project file's name at the next opening).
std::string &ViewerFileName();
