// CommonDialogs: the ready-made modal prompts through which every part of
// the system reports an error, asks a question or fetches a short text. Each
// function builds its prompt on its own dialog resource, places it, runs it
// modally, deletes it and returns the answer; callers never keep a prompt.
//
// The caller's result variables get the prompt's starting answer before the
// prompt shows, so the window's close box leaves a defined answer in them.
#pragma once

// The prompts' dialog ids, the control ids they share and the icons callers
// pass, named in the scripts.
#include "resources/forms/common_ids.h"
#include "resources/forms/prompts_ids.h"

#include <cstdint>
#include <functional>

class Form;
class NameList;

/// The hidden Cancel of every prompt, which Escape and the close box fire.
inline constexpr int32_t kPromptEscape = 2;

/// An error box placed near a control of parent (0: near the parent itself);
/// without a parent it shows where its resource puts it.
void ErrorDialog(const char *caption, const char *message, Form *parent, int32_t nearId);
/// 1 when button 1112 was pressed, else 0. okText and cancelText replace the
/// texts of buttons 1112 and 5.
uint8_t OkCancelDialog(const char *caption, int32_t icon, const char *message, Form *parent, int32_t nearId,
                       const char *okText, const char *cancelText);
/// OkCancelDialog for a question whose affirmative cannot be taken back
/// (dialog 581): button 5 is the default and has the focus, so Enter answers
/// 0 as Escape and the close box do; only a click on (or a Tab to) button
/// 1112 answers 1.
uint8_t CancelDefaultDialog(const char *caption, int32_t icon, const char *message, Form *parent, int32_t nearId,
                            const char *okText, const char *cancelText);
/// 0 "Yes", 1 "No", 2 "Cancel" or Escape. fontSize in tenths of a point.
int32_t YesNoCancelDialog(int32_t icon, const char *caption, const char *message, Form *parent, int32_t fontSize);
/// 0 "Yes" or "Yes (To All)", 1 "No" or "No (To All)", 2 "Cancel" or Escape.
/// The to-all buttons set their byte, the plain ones clear it, Cancel
/// leaves both.
int32_t YesNoAllCancelDialog(int32_t icon, const char *caption, const char *message, uint8_t *yesToAll,
                             uint8_t *noToAll, Form *parent);
/// 0 "Continue Anyway", 1 "Skip Device", 2 "Stop" or Escape.
int32_t ContinueSkipStopDialog(const char *caption, const char *message, Form *parent);
/// 0 "Yes", 1 "Yes (To All)", 2 "Skip", 3 "Skip (All)" or Escape.
int32_t YesSkipDialog(const char *caption, const char *message, Form *parent);
/// 1 "Ignore && close", 0 "Ok" or Escape.
uint8_t OkIgnoreDialog(const char *caption, int32_t icon, const char *message, Form *parent);
/// 1 "Reboot Device", 0 "Skip" or Escape.
uint8_t OkRebootDialog(const char *caption, const char *message, Form *parent);
/// 1 "OK", 0 "Skip" or Escape.
uint8_t OkSkipDialog(const char *caption, const char *message, Form *parent);
/// The OK box without Cancel that closes itself after tickLimit + 1 ticks of
/// 50 ms: 1 when "OK" was pressed first, else 0.
uint8_t SplashSuccessDialog(const char *caption, int32_t icon, const char *message, Form *parent,
                            int32_t tickLimit);
/// A one-line text prompt; text (a buffer of 256) holds the edited text
/// afterwards whatever the answer. 1 on "OK".
uint8_t AskForString(Form *parent, const char *caption, char *text, const char *prompt);
/// The same prompt, for an owner that may have to take it away before the
/// user answers (what it asks about has ended): shown gets the prompt once
/// it is built, before it runs; closing that form ends the prompt as Escape
/// does (0). The form is gone when AskForString returns.
uint8_t AskForString(Form *parent, const char *caption, char *text, const char *prompt,
                     const std::function<void(Form &prompt)> &shown);
/// The device password prompt; password (a buffer of 16) holds at most 15
/// characters of what was typed afterwards whatever the answer. 1 on "Ok".
uint8_t AskDevicePassword(Form *parent, char *password);
/// Asks for the current password and a new one twice; current and newPassword
/// (buffers of 256) are written only when the answer is 1.
uint8_t PasswordResetDialog(Form *parent, const char *caption, char *current, char *newPassword, int32_t unused);
/// Lets the user pick one name of the list; the prompt's top left corner is
/// at (x, y) on the screen. *index: in, the row to preselect; out, the row
/// chosen or -1 for "None (clear)". 1 when a row was chosen or cleared.
uint8_t PickFromNameList(Form *parent, const char *caption, int32_t x, int32_t y, const NameList &names,
                         int32_t *index);

/// Where a prompt of width x height goes near a control of the parent (0:
/// the parent itself), in screen coordinates: at least 10 pixels right of
/// and below the parent's left and top unless that would pass its right or
/// bottom edge; never left of 0.
struct PromptPlace {
  int32_t x, y;
};
PromptPlace PlaceNearParent(Form &parent, int32_t nearId, int32_t width, int32_t height);
/// The same from the parent's screen rectangle and the anchor point in the
/// parent's own coordinates.
PromptPlace PlaceNear(int32_t parentLeft, int32_t parentTop, int32_t parentWidth, int32_t parentHeight,
                      int32_t anchorX, int32_t anchorY, int32_t width, int32_t height);
