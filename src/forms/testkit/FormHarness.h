// FormHarness: drives forms the way a user does, for tests: press a control,
// type into an edit, send a key, pick a menu command, close with the close
// box, advance the 50-ms ticks one by one, answer modal dialogs; and renders
// dialogs to PNG files for review. Real widgets, headless (offscreen).
#pragma once

#include <QDateTime>
#include <QPoint>
#include <QRect>

#include "forms/PopupMenu.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class Form;
class Formintl;
class QDialog;
class QMenu;
class QWidget;

/// Makes the application object when there is none, on the offscreen
/// platform unless QT_QPA_PLATFORM names another. It lives until the program ends.
void EnsureFormsApplication();

class FormHarness {
public:
  /// Switches the forms to deterministic ticks and starts answering modal dialogs.
  FormHarness();
  /// Puts back the ticks and the modal answers as they were before; windows
  /// of deleted forms are disposed of.
  ~FormHarness();
  FormHarness(const FormHarness &) = delete;
  FormHarness &operator=(const FormHarness &) = delete;

  // ---- what a user does; each answers false when a user could not do it
  // (no such control, hidden, disabled, or the window blocked) ----
  /// Clicks a control: it takes the focus (as a click gives it), then is clicked.
  bool press(Form &form, int32_t id);
  /// Clicks into a control so it has the keyboard focus.
  bool focus(Form &form, int32_t id);
  /// Focuses the control and types the text key by key ('\n' is Enter,
  /// '\t' Tab, '\b' Backspace).
  bool type(Form &form, int32_t id, const std::string &text);
  /// Sends a key (a Qt::Key) with modifiers to the focused control of the form.
  bool key(Form &form, int key, int modifiers = 0);
  /// Picks a command of the form's menu.
  bool menu(Form &form, int32_t command);
  /// Clicks the window's close box.
  bool closebox(Form &form);
  /// Chooses row (counted from 0) of a list box with a click (modifiers as
  /// Qt::KeyboardModifiers: Ctrl adds to a multiple selection), or the entry
  /// of a combo box from its dropped-down list.
  bool choose(Form &form, int32_t id, int row, int modifiers = 0);
  /// Double-clicks row of a list box.
  bool doubleclick(Form &form, int32_t id, int row);
  /// Drops a combo box's list down and closes it again.
  bool dropdown(Form &form, int32_t id);
  /// Does to a scroll bar, track bar or up-down control what a click on its
  /// arrows or beside its thumb does: action is a QAbstractSlider::SliderAction.
  bool scroll(Form &form, int32_t id, int action);
  /// Drags the thumb of a scroll bar or track bar to position and lets go.
  bool slide(Form &form, int32_t id, int position);
  /// Picks a date and time in a date-and-time picker, or a day in a calendar.
  bool pickdate(Form &form, int32_t id, const QDateTime &when);

  // Mouse work at a point of a control (in its own coordinates; id 0 is the
  // dialog's client area). The events go to the window under the point, as
  // the pointer would send them; a press gives the control the focus first.
  /// A click with the button (a Qt::MouseButton).
  bool click(Form &form, int32_t id, QPoint at, int button = Qt::LeftButton, int modifiers = 0);
  bool rightclick(Form &form, int32_t id, QPoint at) { return click(form, id, at, Qt::RightButton); }
  /// A click into the window while it is not the active one (a dialog ran
  /// over it, or another window has the focus), in the order a desktop
  /// delivers it: the press and release reach the control first, while the
  /// window has no focus to give, and the window is activated after them,
  /// its focus control getting the focus then.
  bool clickinactive(Form &form, int32_t id, QPoint at, int button = Qt::LeftButton);
  /// Moves the pointer over the control with the buttons (Qt::MouseButtons) held.
  bool mousemove(Form &form, int32_t id, QPoint at, int buttons = 0);
  /// Presses the left button at from on a control, moves the pointer over
  /// each waypoint {control id, point in it} in turn and lets go at the last.
  /// While the dialog drags an object the pointer is captured by the dialog,
  /// so the moves and the release then go to its client area.
  bool drag(Form &form, int32_t id, QPoint from, const std::vector<std::pair<int32_t, QPoint>> &waypoints);
  /// Drags the window's frame to make it larger (or smaller) by dx and dy.
  bool resizeby(Form &form, int dx, int dy);
  /// The pointer leaves the control.
  bool mouseleave(Form &form, int32_t id);
  /// Double-clicks at a point of the control: press, release, double-click, release.
  bool doubleclickat(Form &form, int32_t id, QPoint at, int button = Qt::LeftButton, int modifiers = 0);
  /// Presses at from, moves the pointer in steps straight to to and lets go
  /// there, all with the pressed control; both points are where the control
  /// stood at the press (a control may move under the pointer, as a splitter does).
  bool sweep(Form &form, int32_t id, QPoint from, QPoint to, int steps = 4, int button = Qt::LeftButton,
             int modifiers = 0);
  // The same clicks as the window system delivers them: they enter through
  // the window the control sits in (its windowHandle()), whether or not that
  // window is active, enabled or covered by a modal dialog, and Qt routes them
  // from there as it routes the pointer's own. Answers false only when the
  // control has no window on screen; what the click did is for the caller
  // to look at.
  /// A click at a point of the control (its own coordinates; id 0 is the client area).
  bool systemclick(Form &form, int32_t id, QPoint at, int button = Qt::LeftButton);
  /// A double click there: press, release, press, release, quick enough to count as one.
  bool systemdoubleclick(Form &form, int32_t id, QPoint at, int button = Qt::LeftButton);
  /// A click at a point of any widget (a tool bar's button, say), the same way.
  bool systemclick(QWidget &widget, QPoint at, int button = Qt::LeftButton);
  /// Types the text (ASCII; '\n' is Enter, '\t' Tab, '\b' Backspace) into
  /// the form's window the same way: Qt hands each key to the widget that
  /// has the focus there.
  bool systemtype(Form &form, const std::string &text);
  /// Presses and lets go a key (a Qt::Key) in the form's window the same way.
  bool systemkey(Form &form, int key, int modifiers = 0);
  /// Replaces an edit's text the same way, as the user does: the window
  /// activated, a click into the edit, Ctrl+A, Backspace and the text, then a
  /// click into next, which takes the focus, so the edit reports. False when
  /// a control has no window on screen or the click left the focus elsewhere.
  bool systemretype(Form &form, int32_t id, const std::string &text, int32_t next);
  /// Presses a key (a Qt::Key) in the focused control without letting it
  /// go; repeat makes it the press of a key held down.
  bool keydown(Form &form, int key, int modifiers = 0, bool repeat = false);
  /// Lets a key go.
  bool keyup(Form &form, int key, int modifiers = 0);

  /// Advances every window's 50-ms timer by count ticks, one at a time.
  void tick(int count = 1);
  /// Lets the loop deliver what is queued: posted messages, deferred deletions.
  void settle();

  /// Queues the answer to the next modal dialog: when a dialog runs modally
  /// its resource id must be the front one's, and the action runs inside the
  /// modal loop (press its buttons there). A modal dialog that is not
  /// expected, or that the action leaves open, is closed and recorded.
  void answer(int32_t resourceId, std::function<void(Form &)> action);
  /// What went wrong with modal dialogs; empty when all went as answered.
  const std::vector<std::string> &failures() const { return failures_; }
  /// Answers still queued.
  size_t pending() const { return answers_.size() + dialogAnswers_.size() + popupAnswers_.size(); }

  /// Queues the answer to the next dialog of the system (file and folder
  /// choosers, message boxes); the action runs inside its modal loop and
  /// must accept or reject it. An unexpected one, or one left open, is
  /// rejected and recorded.
  void answerdialog(std::function<void(QDialog &)> action);
  /// Queues OK to the next message box, whose caption and text go into
  /// *caption and *text (either may be null); another dialog is rejected
  /// and recorded.
  void answermessage(std::string *caption, std::string *text);
  /// Queues the answer to the next popup menu: the command to choose from
  /// it (with the keyboard, as a user picks an item), or 0 to dismiss it.
  /// A popup that is not expected is dismissed and recorded, as is a
  /// command it does not offer enabled.
  void answerpopup(int32_t command);
  /// A popup menu as it was shown: its items and where it stood on the screen.
  struct ShownPopup {
    std::vector<PopupMenuItem> items;
    QRect geometry;
  };
  /// Every popup menu shown while the harness lives, in order.
  const std::vector<ShownPopup> &popups() const { return popups_; }

  /// In a file chooser: chooses the named files (names in its folder, or
  /// full paths) and confirms. False when the chooser would not take them.
  static bool choosefiles(QDialog &dialog, const std::vector<std::string> &names);
  /// In the folder chooser: confirms the folder it shows.
  static bool choosefolder(QDialog &dialog);

  // ---- what a user sees ----
  QWidget *widget(Form &form, int32_t id);
  std::string text(Form &form, int32_t id);
  bool enabled(Form &form, int32_t id);
  bool visible(Form &form, int32_t id);
  /// True when the control is a check box or radio button that is checked.
  bool checked(Form &form, int32_t id);
  /// The entries of a combo box in their order; none for another control.
  std::vector<std::string> entries(Form &form, int32_t id);
  /// The control's geometry in the dialog's client coordinates.
  QRect geometry(Form &form, int32_t id);

  /// The texts of the form's controls that do not fit their control by the
  /// metrics of the font it draws with: static texts (wrapped as they
  /// wrap), push buttons, check boxes and radio buttons (beside their
  /// mark), group titles and the entries of combo boxes (in the box beside
  /// its arrow). Mnemonic marks are not counted. Each as
  /// "<kind> \"<text>\" (id <id>) needs <w> x <h> px, has <w> x <h>".
  static std::vector<std::string> clipped(Form &form);

  /// The form's shown controls that crowd one another, as laid out now:
  /// controls that overlap, controls (and group boxes) that cross the frame
  /// of a group box they reach into, push buttons beside one another whose
  /// tops or heights differ by a few pixels (out of line), and edits whose
  /// text is wider than their field (its first characters scroll out of
  /// sight). Controls of dialogs inside the form are theirs to answer for.
  static std::vector<std::string> crowded(Form &form);

  /// Renders the dialog (its caption above its client area) to a PNG file.
  static bool render(Form &form, const std::string &pngPath);

private:
  bool activate(Form &form);
  /// Sends one key event (a QEvent::Type) to the focused control.
  bool stroke(Form &form, int type, int key, int modifiers, bool repeat);
  /// Sends one mouse event at a point of a control (id 0: the client area).
  bool mouse(Form &form, int32_t id, int type, QPoint at, int button, int buttons, int modifiers);
  bool systemmouse(QWidget *control, QPoint at, int button, bool twice);
  void onmodal(Form &form);
  void ondialog(QDialog &dialog);
  void onpopup(QMenu &menu);
  /// The control's widget when a user could reach it now, else null.
  QWidget *reachable(Form &form, int32_t id);

  struct Answer {
    int32_t resourceId;
    std::function<void(Form &)> action;
  };
  std::deque<Answer> answers_;
  std::deque<std::function<void(QDialog &)>> dialogAnswers_;
  std::deque<int32_t> popupAnswers_;
  std::vector<ShownPopup> popups_;
  std::function<void(QMenu *)> previousPopupHook_;
  std::function<void(Formintl *)> previousHook_;
  std::function<void(QDialog *)> previousDialogHook_;
  bool previousManual_ = false;
  std::vector<std::string> failures_;
};

/// Renders every dialog of a resource script into folder as
/// "<script name>_<dialog id>.png". The script's menus and images are looked
/// up in the program's resources; add the script there first when it is not
/// embedded. Answers false with the reason in error.
bool RenderResourceScript(const std::string &scriptPath, const std::string &folder, std::string &error);
