// Every type code 1 to 41 has its class: a block made by type, written, read
// back through the factory and written again gives the same bytes.
#include "BlockFixtures_test.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// Serializes a block inside a top record and returns a copy of the bytes, which outlives the
// stream.
std::vector<uint8_t> Written(const FncBlkDef &block) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter top(stream.get(), 1, 1);
    WriteFncBlkDef(top, block);
  }
  return {stream->Data(), stream->Data() + stream->Size()};
}

class AllBlockTypes : public ::testing::TestWithParam<int32_t> {};

TEST_P(AllBlockTypes, CreateWriteReadWriteGivesTheSameBytes) {
  const int32_t code = GetParam();
  // Stops here for a code without a class, before a block of that type is requested.
  ASSERT_NE(FindFncBlkClass(code), nullptr) << "no class for type " << code;
  std::unique_ptr<FncBlkDef> made(blockfixtures::BlockOfType(code, "Blk"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), code);

  const std::vector<uint8_t> first = Written(*made);
  // The reader works on its own copy, so first stays untouched as the reference for the final
  // comparison.
  std::vector<uint8_t> copy = first;
  BlobWrapper blob(copy.data(), static_cast<int32_t>(copy.size()));
  pStreamReader top(&blob);
  std::unique_ptr<FncBlkDef> read(ReadFncBlkDef(top));
  ASSERT_NE(read, nullptr);
  // typeid on the dereferenced pointers compares the dynamic classes, which catches a block read
  // back as a different class with the same type code.
  EXPECT_EQ(typeid(*read), typeid(*made)) << "type " << code << " read back as another class";
  EXPECT_EQ(read->GetType(), code);
  EXPECT_EQ(Written(*read), first);

  std::unique_ptr<FncBlkDef> clone(CloneFncBlkDef(*made));
  EXPECT_EQ(typeid(*clone), typeid(*made));
}

// Range leaves out its end, so 42 makes 41 the last code tested.
INSTANTIATE_TEST_SUITE_P(Codes, AllBlockTypes, ::testing::Range<int32_t>(1, 42));

} // namespace
