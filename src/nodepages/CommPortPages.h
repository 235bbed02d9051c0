// CommPortPages: the comm page's port settings pages, one per kind of link
// (serial port, Modbus TCP gateway, web-service gateway, wireless radio,
// server gateway, simulation). Each is a child form over its own dialog that
// the comm page places in its frame; it writes every edit straight into the
// comm's settings object of its kind and tells its owner.
//
// The uploader has connection panels of the same name with other
// operations; these live in the namespace of the node pages.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>

class CommDef;
class ControllerRT;
class Form;

namespace nodepages {

/// The owner of the port pages: hears of every change of a setting.
class COMMPortDefDlgParent {
public:
  virtual void PortSettingsChanged() = 0;

protected:
  ~COMMPortDefDlgParent() = default;
};

/// A port settings page.
class COMMPortDefDlg {
public:
  /// Deletes the page with its form.
  virtual ~COMMPortDefDlg() = default;
  /// Moves the page to (x, y) in its parent, sizes it to width x height and
  /// shows it.
  virtual void place(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void hide() = 0;
  /// Takes the comm's settings object of the page's kind and shows it; the
  /// page edits that object until the next load.
  virtual void load(CommDef &comm) = 0;
};

/// The dialogs of the pages, by kind of link (CommPortKind).
inline constexpr int32_t kPortPageDialogs[] = {154, 559, 560, 562, 563, 561};

COMMPortDefDlg *NewCommDlgSerialPort(Form &parent, COMMPortDefDlgParent &owner);
COMMPortDefDlg *NewCommDlgMBGateway(Form &parent, COMMPortDefDlgParent &owner);
COMMPortDefDlg *NewCommDlgMeshelnet(Form &parent, COMMPortDefDlgParent &owner);
COMMPortDefDlg *NewCommDlgServerGateway(Form &parent, COMMPortDefDlgParent &owner);
COMMPortDefDlg *NewCommDlgSimulate(Form &parent);
/// The wireless radio's page talks to the coordinator through the run time
/// of the comm's controller (empty: every request fails), which it holds
/// while it lives: the project may make that controller's run time anew
/// meanwhile. Its link monitor runs only while the page is shown.
COMMPortDefDlg *NewCommDlgWendal(RefHolder<ControllerRT> runtime, Form &parent, COMMPortDefDlgParent &owner);

} // namespace nodepages
