// PopupMenu: a context menu built as data (commands, texts, separators) and
// shown at the pointer for a form; the chosen item reaches the form's Action
// as a menu command does. The desktop opener (files handed to the user's
// default program) sits here too, as both are the shell's ways out of a form.
#pragma once

#include <QPoint>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Form;

/// One line of a popup menu: a command with its text, or a separator
/// (command 0). A disabled item shows grayed and cannot be chosen.
struct PopupMenuItem {
  int32_t command = 0;
  std::string text;
  bool enabled = true;

  bool separator() const { return command == 0; }
  bool operator==(const PopupMenuItem &other) const = default;
};

/// A separator line.
inline PopupMenuItem PopupSeparator() { return PopupMenuItem{}; }

/// Shows the items as a popup menu owned by the form's window, its top left
/// corner at the pointer, and waits until the user chose an
/// item or dismissed the menu. A chosen item goes to the form's Action as a
/// menu command; the answer is its command, 0 when dismissed (an empty menu
/// shows nothing and answers 0).
int32_t TrackPopupMenu(Form &owner, const std::vector<PopupMenuItem> &items);

/// Where the pointer is on the screen. The forms harness sets where its
/// mouse events happened (nullopt puts the real pointer back).
QPoint PointerPosition();
void SetPointerPosition(std::optional<QPoint> at);

/// Opens a file with the desktop's default program for it (xdg-open through
/// QDesktopServices); false when none could be started. Tests replace the
/// opener to record the calls (an empty function puts the desktop back).
bool OpenWithDesktop(const std::string &path);
void SetDesktopOpener(std::function<bool(const std::string &path)> opener);
/// Opens a web address (an http or https text, taken as the URL it is) in
/// the user's default browser, through the same replaceable opener; other
/// texts are opened as local files.
bool OpenWebAddress(const std::string &url);

/// How a web address handed to the browser fared: pending while the desktop's
/// opener runs and the wait for it is not over, then opened or failed (with
/// the reason, for the user).
class WebAddressLaunch {
public:
  enum class State { kPending, kOpened, kFailed };
  State state() const { return state_; }
  const std::string &why() const { return why_; }

  /// The first outcome holds; later ones are ignored.
  void settle(State state, std::string why = {});

private:
  State state_ = State::kPending;
  std::string why_;
};

/// Opens a web address as OpenWebAddress does and follows the opening. On
/// Linux the desktop's opener (xdg-open) is run and watched, for it starts
/// the browser itself and reports when none would start: the launch fails
/// when the opener cannot be started or ends with a failure within
/// `patience`, and counts as opened when it ends well or still runs then (a
/// browser it started in the foreground is up). Elsewhere, and with a
/// replaced opener (tests), the answer of the opener decides at once. The
/// outcome arrives on the GUI thread's event loop.
std::shared_ptr<const WebAddressLaunch> LaunchWebAddress(const std::string &url,
                                                         std::chrono::milliseconds patience = std::chrono::seconds(8));
