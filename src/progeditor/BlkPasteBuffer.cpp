#include "progeditor/BlkPasteBuffer.h"

#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"

namespace {

class BlkPasteBufferImpl : public BlkPasteBuffer {
public:
  void Store(const std::vector<FncBlkDef *> &blocks) override {
    held_.clear();
    for (FncBlkDef *block : blocks)
      if (block)
        held_.emplace_back(CloneFncBlkDef(*block));
  }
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
  TheBlkPasteBuffer() = RefHolder<BlkPasteBuffer>(new BlkPasteBufferImpl);
  return TheBlkPasteBuffer().get();
}
