/*
 * Keeps cloned blocks in a vector that a store replaces whole and a read exposes as bare pointers;
 * a function-local static holder owns the current instance.
 */
#include "progeditor/BlkPasteBuffer.h"

#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"

namespace {

class BlkPasteBufferImpl : public BlkPasteBuffer {
public:
  void Store(const std::vector<FncBlkDef *> &blocks) override {
    // Copied before the old content goes: the blocks given may be the held
    // ones themselves.
    std::vector<RefHolder<FncBlkDef>> copies;
    copies.reserve(blocks.size());
    // Null entries are skipped: two blocks and a null make two clones.
    for (FncBlkDef *block : blocks)
      if (block)
        copies.emplace_back(CloneFncBlkDef(*block));
    held_ = std::move(copies);
  }
  // The pointers carry no reference of their own, so fetch them again after a Store.
  std::vector<FncBlkDef *> Get() override {
    std::vector<FncBlkDef *> out;
    out.reserve(held_.size());
    for (const RefHolder<FncBlkDef> &h : held_)
      out.push_back(h.get());
    return out;
  }
  bool HasContent() override { return !held_.empty(); }

private:
  std::vector<RefHolder<FncBlkDef>> held_;
};

} // namespace

RefHolder<BlkPasteBuffer> &TheBlkPasteBuffer() {
  static RefHolder<BlkPasteBuffer> holder;
  return holder;
}

BlkPasteBuffer *CreateBlkPasteBuffer() {
  // The caller only borrows the result; a later call replaces it in the holder.
  TheBlkPasteBuffer() = RefHolder<BlkPasteBuffer>(new BlkPasteBufferImpl);
  return TheBlkPasteBuffer().get();
}
