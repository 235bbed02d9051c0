// AppPage and its kinds: the editor pages that fill the main window's page
// area. The main window drives every page through these interfaces without
// knowing its class; the page libraries above the shell implement them and
// the program hands their factories to the main window (MainWindowPages.h).
//
// A page is a child Form of its host (Form(resourceId, defs, &parent, true))
// and one of these interfaces; its factory returns the interface, and
// deleting the page through it takes the Form with it. Its place moves the
// form in the host's client coordinates (moveform), sizes it (resize(0, ...))
// and shows it; hide hides it. A worker of a page reports only through the
// form's poster (Form::poster()).
//
// How the main window drives its pages, which every page relies on:
//  1 Creation, once, in this order: start page, network-controller page,
//    ESP32 node page, comm page, project page, device page, Modbus device
//    page, viewer page editor; then the start page is made current.
//  2 Making a page current: nothing when it is current already; else the
//    current page is hidden and the new one placed in the rectangle of the
//    page area (group box 1073).
//  3 After every move of the splitter the current page is placed again.
//  4 Selecting a node routes it by level: the project root and the viewer
//    pages' folder hide the current page; a controller goes to the ESP32
//    node page (kind 2) or the network-controller page; a comm to the comm
//    page; a device to the ESP32 node page (the ESP32 family), the Modbus
//    device page (model 21) or the device page; a viewer page to the viewer
//    page editor (setpage). The page gets setdefcord with the node's Cord
//    and is then made current; the node already shown gets setdefcord again
//    without being hidden and placed. No node routes to the project page.
//  5 Clearing: when nodes go, the pages that may show one of them get the
//    empty Cord: level 0 (project closed or replaced) and level 1 (a
//    controller, with its comms and devices) the ESP32 node, network-
//    controller, comm, device and Modbus device pages; level 2 (a comm) the
//    comm, device and Modbus device pages; level 3 (a device) the device and
//    Modbus device pages. A page given the empty Cord holds no pointer into
//    the project any more.
//  6 The clipboard commands 2139 ... 2142 go to the current page's editcmd.
//  7 "Close Project" calls the viewer page editor's shutdown before the
//    clearing of level 0; "Exit" closes the project so, releases it and
//    then calls the start page's shutdown. After a project was opened or
//    saved under a new name the start page hears of it (AddRecentProject).
//  8 After a resynchronisation brought a run time's definitions in step,
//    the device page gets defevent with the Cord it concerned.
//  9 Reload: the page that shows the selected device (or ESP32 controller)
//    gets setdefcord again, and a device page is made current again.
#pragma once

#include "defs/Cord.h"

#include <cstdint>

class PageDef;

class AppPage {
public:
  /// Deletes the page with its form.
  virtual ~AppPage() = default;
  /// Shows the page's window where it stands.
  virtual void show() = 0;
  /// Moves the page's window to (x, y) in the host's client coordinates,
  /// sizes it, lays it out and shows it.
  virtual void place(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  /// Hides the page's window and every page it hosts.
  virtual void hide() = 0;
  /// A clipboard command of the Edit menu (2139 ... 2142); true when the
  /// page acted on it.
  virtual bool editcmd(int32_t /*command*/) { return false; }
  /// The program or the project closes.
  virtual void shutdown() {}
};

/// A page that shows one definition of the project.
class QNDevPage : public AppPage {
public:
  /// Shows the definition at the Cord; the empty Cord drops every pointer
  /// into the project and leaves the page empty.
  virtual void setdefcord(Cord cord) = 0;
};

/// A page that also hears when its definition was brought in step.
class QNDevPagePlus : public QNDevPage {
public:
  virtual void defevent(Cord cord) = 0;
};

/// The viewer page editor.
class QNViewerPage : public AppPage {
public:
  /// Edits the page (owned by the project).
  virtual void setpage(PageDef *page) = 0;
  /// Forgets the page it shows.
  virtual void ClearPage() = 0;
};

/// The start page's owner: its one operation opens a project file.
class StartPageParent {
public:
  virtual ~StartPageParent() = default;
  /// Opens the project file at the path and shows it; failures are shown
  /// to the user and leave the window as it was.
  virtual void OpenProject(const char *path) = 0;
};

/// The start page's list of recent projects.
class StartPageEditor {
public:
  virtual ~StartPageEditor() = default;
  /// Puts the path at the head of the list (moving it there when listed).
  virtual void AddRecentProject(const char *path) = 0;
};
