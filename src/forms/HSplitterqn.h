// HSplitterqn: the vertical bar a user drags left or right to share a
// dialog's width between the controls on its two sides. A custom control
// made by HSplitterqnFactory; the owner binds its HSplitterqnParent with
// Form::getcontrol on the bar's id, allows or refuses each position while the
// bar is dragged and re-lays out the neighbours when it is let go.
#pragma once

#include "forms/Cctrl.h"
#include "forms/GrColor.h"

#include <cstdint>

/// The main window's splitter.
constexpr int32_t kSplitterControlId = 1069;

class HSplitterqn : public FormControl {
public:
  /// Does nothing; the bar needs no calls from its owner.
  virtual void touch() = 0;
};

class HSplitterqnParent : public FormControlParent {
public:
  /// The bar was let go dx pixels right of where it stood at the press
  /// (negative: left).
  virtual void SplitterMoved(int32_t dx) = 0;
  /// May the bar stand dx pixels right of its position at the press?
  virtual bool SplitterMoving(int32_t dx) = 0;
};

class HSplitterqnFactory : public CctrlFactory {
public:
  Cctrl *create(int32_t id, CctrlWidget *window, intptr_t createData) override;
};

/// Colours of the bar while dragged: a diagonal-cross hatch in palette
/// entry 3 on palette entry 2.
constexpr uint32_t kSplitterHatch = kProgramPalette[3].ToColorRef();
constexpr uint32_t kSplitterBack = kProgramPalette[2].ToColorRef();
