// The hardware picture (custom control 1047): one device drawn as its model
// looks, with its terminal strips, and the editor of the device's physical
// I/O. A click on a terminal changes what it is wired as and creates or
// deletes the matching block at once; a click on an output's switch box
// adds or removes the two inputs that read the switch; a click on the
// display opens the device's display editor.
#pragma once

#include "forms/AppSetItem.h"

#include <cstdint>

class DeviceDef;
class SizedDrawingTools;

/// The control's own interface, from Form::getcontrol on control 1047.
class DevTmplqn : public FormControl {
public:
  /// Binds the device (not owned) and rebuilds and resyncs the picture;
  /// none keeps the picture as it is and leaves the control idle.
  virtual void SetDevice(DeviceDef *device) = 0;
  /// Does the pending work.
  virtual void Refresh() = 0;
  /// Drops the picture's drawing resources; the next refresh rebuilds them.
  virtual void Release() = 0;
};

/// The owner of the control, handed to it through Form::getcontrol.
class DevTmplqnParent : public FormControlParent {
public:
  /// The control was resized; the owner calls Refresh while it is shown.
  virtual void NeedsRefresh() = 0;
};

/// Registers the control's factory for the id (once per program).
void RegisterDevTmplqnFactory(int32_t id);

/// Pending-work bits of the control.
enum DevTmplqnWork : int32_t { kWorkInvalidate = 2, kWorkRepaint = 8, kWorkRebuild = 16, kWorkResync = 32 };

/// What the control holds, for its tests.
struct DevTmplqnView {
  int32_t pending = 0;
  const SizedDrawingTools *tools = nullptr;
  bool hasTemplate = false;
  int32_t cell = 0;
  int32_t halfCell = 0;
  int32_t largeFontHeight = 0; ///< 0 without the font
  int32_t smallFontHeight = 0;
  bool readOnly = false;
  bool displayHovered = false;
  int32_t hoveredStrip = -1, hoveredTerminal = -1;
  int32_t hoveredSwitchStrip = -1, hoveredSwitchTerminal = -1;
  int32_t glyphCount = 0;
  int32_t rebuilds = 0; ///< work done since the control was made
  int32_t resyncs = 0;
  int32_t repaints = 0;
};
DevTmplqnView ViewOfDevTmplqn(DevTmplqn &control);
/// A terminal's kind index and switch state.
int32_t TerminalKindIndex(DevTmplqn &control, int32_t strip, int32_t terminal);
bool TerminalSwitchOn(DevTmplqn &control, int32_t strip, int32_t terminal);
