// Cctrl: the base of the system's own drawn controls. A dialog places them as
// windows of the class "formcctrl"; each such window holds one Cctrl, chosen
// by the control id through the registered factories, and passes it the
// window's messages as virtual operations. Painting happens only through
// Cctrl::paint on a DrawContext.
//
// Ownership: the window owns its Cctrl. When the window is destroyed it calls
// Cctrl::destroyed and then deletes the Cctrl, plain and factory-made alike.
// Factories are not owned: a registered factory lives until the program ends.
#pragma once

#include "forms/AppSetItem.h"

#include <QCursor>

#include <cstdint>
#include <vector>

class CctrlWidget;
class DrawContext;
class Form;
class FrmCctrlType;

/// Messages of a "formcctrl" window, as prefilter and othermsg see them.
enum CctrlMessage : uint32_t {
  kWmDestroy = 0x0002,
  kWmSize = 0x0005,
  kWmSetFocus = 0x0007,
  kWmKillFocus = 0x0008,
  kWmSetText = 0x000C,
  kWmGetText = 0x000D,
  kWmPaint = 0x000F, ///< first word: the DrawContext
  kWmKeyDown = 0x0100,
  kWmKeyUp = 0x0101,
  kWmChar = 0x0102,
  kWmCommand = 0x0111,
  kWmMouseMove = 0x0200,
  kWmLButtonDown = 0x0201,
  kWmLButtonUp = 0x0202,
  kWmLButtonDblClk = 0x0203,
  kWmRButtonDown = 0x0204,
  kWmRButtonUp = 0x0205,
  kWmRButtonDblClk = 0x0206,
  kWmMouseLeave = 0x02A3,
  kWmUser = 0x0400,
};

/// Key flags of mouse messages.
enum CctrlMouseFlags : int32_t { kMkLButton = 1, kMkRButton = 2, kMkShift = 4, kMkControl = 8, kMkMButton = 0x10 };
/// Bits of the key data's high word: a press of a held key (auto-repeat)
/// has kKfRepeat, a release kKfRepeat | kKfUp as the previous state was down.
enum CctrlKeyFlags : int32_t { kKfExtended = 0x100, kKfRepeat = 0x4000, kKfUp = 0x8000 };
/// Mouse kinds of Cctrl::mouse.
enum CctrlMouseKind : int32_t { kMouseLeft = 0, kMouseRight = 1, kMouseEnter = 2, kMouseMove = 3, kMouseLeave = 4 };
/// System cursors of Cctrl::setsyscursor.
enum CctrlSysCursor : int32_t {
  kIdcArrow = 32512,
  kIdcIBeam = 32513,
  kIdcWait = 32514,
  kIdcCross = 32515,
  kIdcSizeNWSE = 32642,
  kIdcSizeNESW = 32643,
  kIdcSizeWE = 32644,
  kIdcSizeNS = 32645,
  kIdcSizeAll = 32646,
  kIdcNo = 32648,
  kIdcHand = 32649,
};

class Cctrl {
public:
  explicit Cctrl(CctrlWidget *window);
  virtual ~Cctrl();
  Cctrl(const Cctrl &) = delete;
  Cctrl &operator=(const Cctrl &) = delete;

  virtual void attach(Form * /*form*/, intptr_t /*parameter*/) {}
  virtual void destroyed() {}
  virtual void wmsettext(const char * /*text*/) {}
  /// Copies the window text into buffer; answers its length.
  virtual int32_t wmgettext(char *buffer, int32_t size);
  virtual void do_resize(int32_t /*width*/, int32_t /*height*/) {}
  virtual void paint(DrawContext & /*dc*/) {}
  /// A key pressed (1) or released (0); flags is the key data's high word.
  virtual void key(int32_t /*virtualKey*/, int32_t /*pressed*/, int32_t /*flags*/) {}
  virtual void character(int32_t /*character*/) {}
  virtual void gotfocus() {}
  virtual void lostfocus() {}
  virtual void mouse(int32_t /*kind*/, int32_t /*state*/, int32_t /*x*/, int32_t /*y*/, int32_t /*flags*/) {}
  virtual void command(int32_t /*id*/, int32_t /*code*/) {}
  virtual void othermsg(uint32_t /*message*/, uintptr_t /*first*/, intptr_t /*second*/) {}
  /// Sees every message first; true answers result and ends the message.
  virtual bool prefilter(intptr_t & /*result*/, uint32_t /*message*/, uintptr_t /*first*/, intptr_t /*second*/) {
    return false;
  }
  virtual void setint64(int64_t /*value*/, int32_t /*sx*/) {}
  virtual void setnum(int32_t /*value*/, int32_t /*sx*/) {}
  virtual void setdouble(double /*value*/, int32_t /*sx*/) {}
  virtual void settext(const char * /*text*/, int32_t /*sx*/) {}
  virtual void enable(bool /*flag*/, int32_t /*sx*/) {}
  /// Shows or hides the window and enables or disables it with the same flag.
  virtual void show(bool flag, int32_t sx);
  virtual void clear(int32_t /*sx*/) {}
  virtual void select(int32_t /*sx*/) {}
  /// The window's left edge in its parent's client coordinates.
  virtual int32_t left(int32_t sx);
  virtual FormControl *getcontrol(FormControlParent * /*parent*/) { return nullptr; }

  /// The cursor resource of the program (0: the system arrow) becomes the
  /// window's cursor.
  void setcursor(int32_t resourceId);
  void setsyscursor(int32_t systemId);
  /// Shows the control's cursor at once.
  void applycursor();
  /// Moves the window through its wrapper, so the recorded rectangle follows.
  void move(int32_t x, int32_t y);

  // ---- events: 0 and nothing before the dialog wraps the window ----
  int32_t raisedouble(double value, int32_t sx);
  int32_t raisetext(const char *text, int32_t sx);
  int32_t raiseuser(int32_t userType, int32_t sx, const char *text, intptr_t userValue);
  /// Action with the id, or with the wrapper's id for -1.
  int32_t raiseaction(int32_t id);
  int32_t raiseselect(int32_t select, int32_t sx);

  FrmCctrlType *owner = nullptr;
  QCursor cursor;
  CctrlWidget *window;
  bool mouseinside = false;
};

/// Makes the Cctrl of a "formcctrl" window with that id, or null to let the
/// next factory try.
class CctrlFactory {
public:
  virtual ~CctrlFactory() = default;
  virtual Cctrl *create(int32_t id, CctrlWidget *window, intptr_t createData) = 0;
};

/// Appends {id, factory} to the table of 10 (a pair already there is not
/// appended again); further registrations are ignored.
void RegisterCctrlFactory(CctrlFactory *factory, int32_t id);
/// Empties the table, for a program that registers its set anew.
void ClearCctrlFactories();
/// The control ids of the table's entries, in registration order.
std::vector<int32_t> RegisteredCctrlIds();
/// The Cctrl the registered factories make for the id, in registration
/// order, else a plain one.
Cctrl *CreateCctrl(int32_t id, CctrlWidget *window, intptr_t createData);

/// The Qt cursor of a system cursor id (the arrow for unknown ids).
QCursor SystemCursor(int32_t systemId);
