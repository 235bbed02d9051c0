// NodePages: the editor pages of the project tree's nodes that fill the main
// window's page area, and the dialogs they open. The program hands the
// pages to the main window through its page-factory table
// (InstallNodePages); the shell never sees their classes.
#pragma once

#include "shell/AppPage.h"

#include "base/FileTime.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

class Cord;
class DeviceDef;
class HistParmMgr;
class Form;
struct MainWindowPages;

/// Fills the table's entries of the pages this library makes (the start
/// page, the project page, the comm page, the device editor for I/O devices,
/// the Modbus device page and the controller page, the network controller's
/// identity page); the others are left as they are.
void InstallNodePages(MainWindowPages &pages);

/// The network controller's identity page (dialog 214): the controller's
/// name, own address and connection, the simulate switch, the server status
/// its run time reports and the cloud-history recording settings with their
/// cost, and the controller's project and recording commands. Its servers
/// come from ControllerCloudServices.h.
QNDevPagePlus *CreateControllerDefIdent(Form &parent);
/// The first row of the capacity table (1 day ... 5 years) that keeps at
/// least days; the last (7) when none does.
int32_t CapacityIndex(int32_t days);

/// The start page (dialog 201): the projects opened before, newest first,
/// read from the recent-projects file of the data folder at creation and
/// written back at shutdown. It derives from StartPageEditor as well, which
/// takes the projects the owner opened; it asks the owner to open the one
/// chosen and never adds that one itself.
AppPage *NewStartPageEditor(Form &parent, StartPageParent &owner);

/// The comm page (dialog 211): the comm's name, kind of link and port
/// settings, and the devices found on the comm with their bulk operations.
/// The device list shows the rows of the comm loaded last; loading another
/// comm empties it.
QNDevPagePlus *NewCOMMEditor(Form &parent);

/// The project page (dialog 528): the project's node page, laid out and
/// shown disabled; nothing on it acts on the project.
QNDevPage *NewProjectDlg(Form &parent);

/// "Add Device" (dialog 603): asks for the addresses at which copies of the
/// reference device are to be made ("3,10, 101:110"). True when accepted,
/// with the addresses appended to out in the order written (none for an
/// empty text); false on Cancel or Escape, out untouched. Making the copies
/// is the caller's work.
bool RunAddCopyCatDeviceDlg(Form *parent, DeviceDef &reference, std::vector<int> &out);

/// The I/O device's identity page (dialog 138): name, address, password,
/// link and scan mode of the device, the share of its model's capacity the
/// program takes, the identity the device reports, a link icon polled while
/// shown, and the device commands (program upload, password, address change
/// in the device, reset, non-volatile values, firmware, clock, baud rate,
/// unlink). Unlink is passed on to the parent form's Action (1019).
QNDevPagePlus *CreateIODEVIdent(Form &parent);
/// How long the identity page lets a freshly flashed device start before it
/// scans it (100 ms until set).
void SetFlashSettleTime(std::chrono::milliseconds delay);

/// The hardware page of a device (dialog 136): the device's hardware
/// picture, filling the page, bound to the device of the node's Cord (a
/// controller's node binds the controller's own device). Hiding it releases
/// the picture's drawing resources; showing it rebuilds them.
QNDevPage *NewIODEVHWConfig(Form &parent);
/// Registers the hardware picture's custom control for the id (1047).
void RegisterDevTmplqnFactory(int32_t id);

/// The device editor (dialog 137): the page of a device node, a tab control
/// over five pages bound to the node: "Identification" (the identity page),
/// "HW Configuration" (the hardware page), "Program" (the program page),
/// "History" (the history page) and "Sequence of operation" (the notes
/// page). The identity page shows first; the page of the tab last selected
/// stays current. Unlink on the identity page binds every page again. The
/// editor deletes its pages with itself.
QNDevPagePlus *NewIODEVEditor(Form &parent);
/// The page of tab 0 to 4 of such an editor; null for any other page or tab.
QNDevPage *IODevPageTab(QNDevPage *editor, int32_t tab);

/// The history page of a device (dialog 235): the device's points, of which
/// the selected ones are plotted by the trend control 1928 over a time
/// window that follows the clock while it ends now. The selection is kept
/// in the device definition ("IODEV_HIST_SEL_LIST"). A controller's node
/// shows its own device (the first of its first comm).
QNDevPage *CreateIODEVHistory(Form &parent);

/// The identity page of an ESP32 node (dialog 614): the node's name,
/// address and connection settings in six layouts, the status the device
/// reports, the share of the model's capacity its program takes, and the
/// device operations of its buttons.
QNDevPagePlus *NewESPDefIdent(Form &parent);
/// The node editors (dialog 215), tab hosts over the node's pages: the ESP32
/// node's "Identification", "HW Configuration", "Program" and "History", and
/// the network controller's "Identification", "Program" and "History". An
/// ESP32 device node shows its owner controller's identity and its own
/// program, history and hardware. An empty Cord reaches every tab page.
QNDevPagePlus *NewESPDefEditor(Form &parent);
QNDevPagePlus *NewControllerDefEditor(Form &parent);
/// The page of tab n of a node editor, null for another page or tab.
QNDevPage *NodeEditorTab(QNDevPage *editor, int32_t tab);
/// Where history pages get their trend-parameter managers (empty:
/// CreateHistParmMgr over the points) and the time (empty: the system's UTC
/// clock); for tests, which set them back to empty when done.
struct IODEVHistorySources {
  std::function<HistParmMgr *(const std::vector<Cord> &points)> makeParms;
  std::function<FILETIME()> now;
};
void SetIODEVHistorySources(IODEVHistorySources sources);

/// The notes page of a device (dialog 207): the device's "Notes" text,
/// stored as typed; read-only for a copied device.
QNDevPage *CreateIODEVNotes(Form &parent);

/// The Modbus device page (dialog 579): the name and address of a plain
/// Modbus device (model 21), its notes, and a one-register check of whether
/// it answers.
QNDevPagePlus *NewMBDEVEditor(Form &parent);
/// The notes page inside such a page; null for any other page.
QNDevPage *MBDevNotesPage(QNDevPage *page);
