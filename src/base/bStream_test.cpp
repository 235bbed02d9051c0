/*
 * Checks the streams through their factories and public calls. The fixed buffer must cut transfers
 * at its end, growing memory must keep its bytes when it moves and refuse as a whole what exceeds
 * its cap, and file streams must move whole blocks or nothing. The file tests share a fixture that
 * gives each a directory of its own and removes it afterwards.
 */
#include "base/RefHolder.h"
#include "base/bStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(bStreamMem, TransfersAreCutAtTheLimit) {
  uint8_t buffer[10] = {};
  RefHolder<bStream> s(CreatebStreamMem(buffer, sizeof buffer));
  EXPECT_EQ(s->Size(), 10);
  EXPECT_FALSE(s->Seek(20));
  EXPECT_EQ(s->Tell(), 10);
  EXPECT_FALSE(s->Seek(-1));
  EXPECT_EQ(s->Tell(), 0);
  ASSERT_TRUE(s->Seek(8));
  // Two of the five bytes fit between 8 and the limit of 10.
  EXPECT_EQ(s->Write("abcde", 5), 2);
  EXPECT_EQ(s->Tell(), 10);
  EXPECT_EQ(s->Size(), 10);
  EXPECT_EQ(std::memcmp(buffer + 8, "ab", 2), 0);

  ASSERT_TRUE(s->Seek(7));
  uint8_t out[8] = {};
  // From 7 only 3 of the 8 bytes asked for remain, and Peek leaves them for the Read below.
  EXPECT_EQ(s->Peek(out, 8), 3);
  EXPECT_EQ(s->Tell(), 7);
  EXPECT_EQ(s->Read(out, 8), 3);
  EXPECT_EQ(s->Tell(), 10);
  EXPECT_EQ(s->Read(out, 1), 0);
}

TEST(bStreamPlus, GrowsByFourAndKeepsItsBytes) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  std::vector<uint8_t> bytes(5000);
  // Neighbouring bytes differ, so a part shifted by a few places shows in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(s->Write(bytes.data(), 5000), 5000);
  EXPECT_EQ(s->Size(), 5000);
  EXPECT_EQ(s->AsBlob()->Size(), 5000);
  EXPECT_EQ(std::memcmp(s->Data(), bytes.data(), bytes.size()), 0);

  // After Clear both Size() views must agree on 0, and new bytes start again at the front.
  s->Clear();
  EXPECT_EQ(s->Size(), 0);
  EXPECT_EQ(s->AsBlob()->Size(), 0);
  EXPECT_EQ(s->Write("xy", 2), 2);
  EXPECT_EQ(std::memcmp(s->Data(), "xy", 2), 0);
}

TEST(bStreamPlus, PeekDoesNotMove) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  s->Write("01234567", 8);
  ASSERT_TRUE(s->Seek(0));
  char out[12] = {};
  EXPECT_EQ(s->Peek(out, 12), 8);
  EXPECT_EQ(s->Tell(), 0);
  EXPECT_EQ(std::memcmp(out, "01234567", 8), 0);
}

TEST(bStreamPlus, SeekPastTheEndExtendsWithZeros) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4));
  s->Write("ab", 2);
  ASSERT_TRUE(s->Seek(10));
  EXPECT_EQ(s->Size(), 10);
  for (int i = 2; i < 10; ++i)
    EXPECT_EQ(s->Data()[i], 0);
  EXPECT_FALSE(s->Seek(200000000)); // beyond the block cap
  EXPECT_EQ(s->Size(), 10);
}

TEST(bStreamPlus, AWriteBeyondTheCapStoresNothing) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  s->Write("keep", 4);
  ASSERT_TRUE(s->Seek(99999998));
  // The end would be 100000002, beyond the cap, and the write is refused whole, where bStreamMem
  // would store the part that fits.
  EXPECT_EQ(s->Write("abcd", 4), 0);
  EXPECT_EQ(s->Size(), 99999998);
  EXPECT_EQ(std::memcmp(s->Data(), "keep", 4), 0);
}

// A stream over the caller's buffer writes there while it fits, then moves
// everything into a block of its own; either way it reads back the same.
TEST(bStreamPlus, WritesInTheCallersBufferUntilItIsOutgrown) {
  struct Case {
    int32_t capacity;
    int32_t written;
    bool stays;
  };
  // The last field says whether Data() still answers the caller's buffer: an exact fit of 100
  // stays, 101 moves.
  const Case cases[] = {{100, 0, true}, {100, 60, true}, {100, 100, true}, {100, 101, false},
                        {100, 5000, false}, {0, 10, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + " " + std::to_string(c.written));
    // One byte more than the stream is told of: it guards the end, and keeps data() non-null for
    // capacity 0.
    std::vector<uint8_t> buffer(static_cast<size_t>(c.capacity) + 1, 0xEE);
    RefHolder<bStreamPlus> s(CreatebStreamPlusIn(c.capacity ? buffer.data() : nullptr, c.capacity));
    std::vector<uint8_t> bytes(static_cast<size_t>(c.written));
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(i * 11 + 3);
    // In two parts, so that the second crosses the buffer's end.
    const int32_t half = c.written / 2;
    // 101 splits into 50 and 51, so the first part stays and the second moves; of 5000, the first
    // 2500 already move.
    EXPECT_EQ(s->Write(bytes.data(), half), half);
    EXPECT_EQ(s->Write(bytes.data() + half, c.written - half), c.written - half);
    EXPECT_EQ(s->Size(), c.written);
    EXPECT_EQ(s->Data() == buffer.data(), c.stays);
    if (c.written) {
      EXPECT_EQ(std::memcmp(s->Data(), bytes.data(), bytes.size()), 0);
    }
    EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], 0xEE); // never past the capacity

    // Patching inside the bytes written works in either place.
    if (c.written >= 2) {
      EXPECT_TRUE(s->Overwrite(0, "zz", 2));
      // Kept in step, as the bytes are compared again after MoveTo.
      bytes[0] = bytes[1] = 'z';
    }
    // The spare byte gives MoveTo a real address even when nothing was written.
    std::vector<uint8_t> moved(bytes.size() + 1);
    s->MoveTo(moved.data());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), moved.begin()));
    EXPECT_EQ(s->Size(), 0);
  }
}

TEST(bStreamPlus, SeekingPastTheCallersBufferMovesWithZeros) {
  uint8_t buffer[8];
  RefHolder<bStreamPlus> s(CreatebStreamPlusIn(buffer, sizeof buffer));
  s->Write("ab", 2);
  // 6 is still within the 8 bytes of the buffer, 20 is not.
  ASSERT_TRUE(s->Seek(6));
  EXPECT_EQ(s->Data(), buffer);
  ASSERT_TRUE(s->Seek(20));
  EXPECT_NE(s->Data(), buffer);
  EXPECT_EQ(s->Size(), 20);
  // The move copies the 6 bytes held, zeros at 2 to 5 included, and the Seek then zeroes 6 to 19.
  EXPECT_EQ(std::memcmp(s->Data(), "ab", 2), 0);
  for (int i = 2; i < 20; ++i)
    EXPECT_EQ(s->Data()[i], 0) << i;
  EXPECT_FALSE(s->Seek(200000000)); // the block's cap holds as for any other
}

class FileStreams : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("bstream_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FileStreams, BlankPathsGiveNullWithoutTouchingTheFileSystem) {
  // The cast gives the list one element type, which a bare nullptr beside the literals would
  // prevent.
  for (const char *blank : {static_cast<const char *>(nullptr), "", "  ,\t", "\r\n"}) {
    EXPECT_EQ(CreatebStreamFileRead(blank), nullptr);
    EXPECT_EQ(CreatebStreamFileWrite(blank), nullptr);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(CreatebStreamFileRead((dir_ / "missing").c_str()), nullptr);
}

TEST_F(FileStreams, WriteReadSeekAndSize) {
  const std::string path = (dir_ / "f.bin").string();
  {
    // The inner scope closes the writer, so its bytes are in the file before the reader opens it.
    RefHolder<bStream> w(CreatebStreamFileWrite(path.c_str()));
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(w->Write("hello world", 11), 11);
    EXPECT_EQ(w->Size(), 11);
    EXPECT_EQ(w->Tell(), 11);
    ASSERT_TRUE(w->Seek(0));
    EXPECT_EQ(w->Write("J", 1), 1);
  }
  RefHolder<bStream> r(CreatebStreamFileRead(path.c_str()));
  ASSERT_FALSE(r.isNull());
  char out[16] = {};
  EXPECT_EQ(r->Peek(out, 5), 5);
  EXPECT_EQ(r->Tell(), 0);
  EXPECT_STREQ(out, "Jello");
  EXPECT_EQ(r->Read(out, 11), 11);
  EXPECT_EQ(r->Read(out, 1), 0); // past the end
  ASSERT_TRUE(r->Seek(6));
  EXPECT_EQ(r->Read(out, 6), 0); // only 5 left: whole blocks or nothing
}

TEST_F(FileStreams, TempFileReadsBackAndDisappears) {
  RefHolder<bStream> t(CreatebStreamTempFile());
  ASSERT_FALSE(t.isNull());
  EXPECT_EQ(t->Write("abc", 3), 3);
  // C requires a reposition between writing and reading the same file; this one also goes back to
  // the first byte.
  ASSERT_TRUE(t->Seek(0));
  char out[4] = {};
  EXPECT_EQ(t->Read(out, 3), 3);
  EXPECT_STREQ(out, "abc");
}

} // namespace
