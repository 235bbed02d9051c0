/*
 * Holds cloned page items in a buffer that sits in one process-wide holder. Copying replaces the
 * clones, pasting reads them, and the clipboard state looks into the holder anew at each question,
 * so it needs no update when the buffer is replaced.
 */
#include "pageeditor/ItemPasteBuffer.h"

#include "pages/PageItemDef.h"
#include "shell/MainWindowPages.h"

namespace {

class ItemPasteBufferImpl : public ItemPasteBuffer {
public:
  void SetItems(std::vector<PageItemDef *> items) override {
    held_.clear();
    for (PageItemDef *item : items) {
      if (!item)
        continue;
      // The clone has no page, so later edits of the original do not reach it.
      RefHolder<PageItemDef> copy = ClonePageItem(*item, nullptr);
      if (copy)
        held_.push_back(copy);
    }
  }
  void GetItems(std::vector<PageItemDef *> &items) override {
    items.clear();
    // The caller gets plain pointers, which rely on this buffer still holding the clones.
    for (const RefHolder<PageItemDef> &h : held_)
      items.push_back(h.get());
  }
  bool HasItems() override { return !held_.empty(); }

private:
  std::vector<RefHolder<PageItemDef>> held_;
};

/// Asks whatever buffer the holder has at the time, so a buffer replaced by
/// CreateItemPasteBuffer is the one the main window hears of.
class ItemPasteBufferStateImpl : public ClipboardState {
public:
  bool HoldsItems() override {
    const RefHolder<ItemPasteBuffer> &buffer = TheItemPasteBuffer();
    return buffer && buffer->HasItems();
  }
};

} // namespace

RefHolder<ItemPasteBuffer> &TheItemPasteBuffer() {
  static RefHolder<ItemPasteBuffer> holder;
  return holder;
}

void CreateItemPasteBuffer() { TheItemPasteBuffer() = RefHolder<ItemPasteBuffer>(new ItemPasteBufferImpl); }

ClipboardState &ItemPasteBufferState() {
  static ItemPasteBufferStateImpl state;
  return state;
}
