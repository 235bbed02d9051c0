// Reads arbitrary bytes as a project-like parent record of old-layout pages
// (each converted page must write, read back and write the same bytes), then
// as a page-definition file and as a page file of either body.
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "pages/LegacyPageReader.h"
#include "pages/PageDef.h"
#include "pages/PageFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class CountingProject : public PageDefParent {
public:
  void PageDefChanged() override { ++changes; }
  FncBlkDef *GetBlockByCord(const Cord &) override { return nullptr; }
  int changes = 0;
};

Bytes Stored(const PageDef &page) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter top(s.get(), kPageFileRecordType, kPageFileRecordVersion);
    page.Write(top);
  }
  return {s->Data(), s->Data() + s->Size()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Bytes bytes(data, data + size);
  const auto length = static_cast<int64_t>(bytes.size());
  CountingProject project;

  // Old pages, one after another, until one cannot be read.
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  while (!parent.IsEmpty()) {
    const int32_t before = parent.Remaining();
    const char *error = nullptr;
    RefHolder<PageDef> page = ReadLegacyPage(&project, parent, &error);
    if (!page) {
      if (!error)
        __builtin_trap(); // a refused page always says why
      break;
    }
    if (parent.Remaining() >= before)
      __builtin_trap(); // every page read moves on
    // The converted page is an ordinary page from now on.
    const Bytes once = Stored(*page);
    RefHolder<PageDef> again;
    if (!ReadPageFileBytes(once.data(), static_cast<int64_t>(once.size()), &project, again, &error) ||
        Stored(*again) != once)
      __builtin_trap();
  }

  // A page-definition file and a page file of either body.
  RefHolder<PageDef> page;
  const char *error = nullptr;
  if (ReadPageFileBytes(bytes.data(), length, &project, page, &error)) {
    if (!page)
      __builtin_trap();
    (void)Stored(*page);
  } else if (!error) {
    __builtin_trap();
  }
  PageFileContents contents;
  error = nullptr;
  if (ReadPageFileAnyBodyBytes(bytes.data(), length, &project, contents, &error)) {
    if (!contents.Page)
      __builtin_trap();
    (void)Stored(*contents.Page);
  } else if (!error || contents.Page) {
    __builtin_trap();
  }
  return 0;
}
