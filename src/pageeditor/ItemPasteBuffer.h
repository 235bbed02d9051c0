// ItemPasteBuffer: the page editor's clipboard of viewer page items. It is
// the program's own (the desktop clipboard is not used) and shared by every
// page of the open project, so items copied on one page paste on another.
// One buffer exists at a time, in a process-wide holder: start-up makes the
// first, and the main window replaces it with an empty one whenever it
// closes the open project, so nothing copied outlives a change of project.
#pragma once

#include "base/RefHolder.h"

#include <vector>

class ClipboardState;
class PageItemDef;

class ItemPasteBuffer {
public:
  /// The process-wide holder deletes the buffer through this interface.
  virtual ~ItemPasteBuffer() = default;
  /// Drops the held copies, then keeps a copy of each given item (all its
  /// fields, belonging to no page) in the given order. The given items are
  /// not kept; null entries and kinds without a class are skipped.
  virtual void SetItems(std::vector<PageItemDef *> items) = 0;
  /// The held copies in stored order; the buffer keeps them. A caller that
  /// puts one on a page clones it first, so a copy pastes any number of times.
  virtual void GetItems(std::vector<PageItemDef *> &items) = 0;
  /// True when at least one copy is held.
  virtual bool HasItems() = 0;
};

/// Makes a new, empty buffer and keeps it in the process-wide holder in
/// place of the previous one, which is released.
void CreateItemPasteBuffer();
/// The process-wide buffer; empty until CreateItemPasteBuffer.
RefHolder<ItemPasteBuffer> &TheItemPasteBuffer();
/// The main window's question for "Paste Items": whether the buffer in the
/// holder at the time of asking holds anything (false while it is empty).
ClipboardState &ItemPasteBufferState();
