// BlkPasteBuffer: the process-wide block clipboard. It holds its own copies of
// the blocks the last Copy or Cut took, independent of any device or project,
// so they paste into the same or another device, across project changes.
#pragma once

#include "base/RefHolder.h"
#include "shell/MainWindowPages.h"

#include <vector>

class FncBlkDef;

class BlkPasteBuffer : public ClipboardState {
public:
  ~BlkPasteBuffer() override = default;
  /// Empties the clipboard, then keeps a copy of each block in order.
  virtual void Store(const std::vector<FncBlkDef *> &blocks) = 0;
  /// The held copies in stored order; the clipboard keeps them, and callers
  /// may change them in place (Paste renames them and blanks registers).
  virtual std::vector<FncBlkDef *> Get() = 0;
  /// True when at least one block is held.
  virtual bool HasContent() = 0;
  /// The main window's question for "Paste Blocks".
  bool HoldsItems() override { return HasContent(); }
};

/// Makes a new, empty clipboard and keeps it in the process-wide holder,
/// releasing what the holder held before; returns it.
BlkPasteBuffer *CreateBlkPasteBuffer();
/// The process-wide clipboard; empty until CreateBlkPasteBuffer.
RefHolder<BlkPasteBuffer> &TheBlkPasteBuffer();
