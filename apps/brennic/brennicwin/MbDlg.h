// MbDlg: how the Modbus test tool's main window and its pages meet. The
// pages call the window (MbDlgParent) for every transaction; the window
// drives the pages (MbDlgChild) from its tab control.
#pragma once

#include "forms/Form.h"
#include "net/MBResult.h"
// The window's, pages', icon's and OEM text's ids, named in the script.
#include "resources/brennic/brennic_ids.h"

#include <cstdint>

class MbDlgParent : public Form {
public:
  using Form::Form;
  /// Runs one Modbus transaction on the current device link; an address
  /// below 1 means the window's device address. A new result the caller
  /// deletes; this default answers status 3 "No Comm".
  virtual MBResult *Transaction(const uint8_t *pdu, int32_t length, int32_t address);
  /// Hands the device link back between operations.
  virtual void ReleaseComm() {}
  /// The register numbering base, 0 or 1.
  virtual int32_t RegisterBase() { return 0; }
};

class MbDlgChild {
public:
  virtual ~MbDlgChild() = default;
  /// Places the page at (x + 1, y + 8) with size (width - 2, height - 10)
  /// in the window and shows it.
  virtual void Show(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void Hide() = 0;
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  /// Writes the page's settings file as the page holds them now (the
  /// window's Close keeps what the user set, sent or not).
  virtual void SaveSettings() = 0;
};

/// The pages, in tab order; each is a child dialog of parent and lives as
/// long as it.
MbDlgChild *CreateGeneralPage(MbDlgParent *parent);
MbDlgChild *CreateReadRegsPage(MbDlgParent *parent);
MbDlgChild *CreateWriteRegPage(MbDlgParent *parent);
MbDlgChild *CreateServerPage(MbDlgParent *parent);

