/*
 * Checks CompressBlock and DecompressBlock against each other and against liblzo2 called directly.
 * Compress and Decompress wrap the two calls, Sample makes repeatable input, and PeerBlock builds
 * a reference block without the code under test. The tests cover round trips, byte-for-byte
 * agreement, refused arguments, damaged blocks and use from several threads.
 */
#include "base/CompressedBlock.h"

#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Compress(const std::string &data) {
  std::vector<uint8_t> out(CompressedBlockBound(data.size()));
  size_t length = 0;
  EXPECT_TRUE(CompressBlock(data.data(), data.size(), out.data(), out.size(), length));
  out.resize(length);
  return out;
}

// Also checks on each call that a buffer comes back exactly when the result is true, so a block of
// zero bytes must still yield a non-null buffer. A failed call leaves data empty.
bool Decompress(const std::vector<uint8_t> &block, std::string &data) {
  std::unique_ptr<uint8_t[]> out;
  size_t length = 0;
  const bool ok = DecompressBlock(block.data(), block.size(), out, length);
  EXPECT_EQ(ok, out != nullptr);
  data = ok ? std::string(reinterpret_cast<char *>(out.get()), length) : std::string();
  return ok;
}

// The same length and seed give the same text, because the generator is seeded afresh on each
// call. Whole words are added until the text is long enough, then the excess is cut; length 0
// skips the loop.
std::string Sample(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  const char *words[] = {"Controller", "Comm1", "AI_", "setpoint", " ", "\n", "42", "\x01\x02"};
  while (text.size() < length)
    text += words[random() % 8];
  text.resize(length);
  return text;
}

// A block made the way a peer makes it: liblzo2 called directly, with the
// length field written by hand.
std::vector<uint8_t> PeerBlock(const std::string &data, bool best) {
  std::vector<uint8_t> work(best ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS);
  std::vector<uint8_t> block(4 + data.size() + data.size() / 16 + 64 + 3);
  lzo_uint packed = 0;
  const auto *in = reinterpret_cast<const uint8_t *>(data.data());
  const int status = best ? lzo1x_999_compress(in, data.size(), block.data() + 4, &packed, work.data())
                          : lzo1x_1_compress(in, data.size(), block.data() + 4, &packed, work.data());
  EXPECT_EQ(status, LZO_E_OK);
  const uint32_t n = static_cast<uint32_t>(data.size());
  // Shifts and masks make the byte order independent of the host: 1000 is 0x3E8 and gives E8 03 00
  // 00.
  block[0] = n & 0xFF;
  block[1] = n >> 8 & 0xFF;
  block[2] = n >> 16 & 0xFF;
  block[3] = n >> 24;
  block.resize(4 + packed);
  return block;
}

TEST(CompressedBlock, ThousandZeroBytes) {
  const std::string zeros(1000, '\0');
  std::vector<uint8_t> block = Compress(zeros);
  ASSERT_GE(block.size(), 4u);
  EXPECT_EQ(block[0], 0xE8);
  EXPECT_EQ(block[1], 0x03);
  EXPECT_EQ(block[2], 0x00);
  EXPECT_EQ(block[3], 0x00);
  EXPECT_LT(block.size(), 100u);
  std::string back;
  ASSERT_TRUE(Decompress(block, back));
  EXPECT_EQ(back, zeros);
}

TEST(CompressedBlock, RoundTripsAndAgreesWithLiblzoDirectly) {
  for (size_t length : {0u, 1u, 3u, 16u, 100u, 4096u, 65537u, 1000000u}) {
    SCOPED_TRACE(length);
    const std::string data = Sample(length, static_cast<unsigned>(length));
    std::vector<uint8_t> block = Compress(data);
    std::string back;
    ASSERT_TRUE(Decompress(block, back));
    EXPECT_EQ(back, data);
    // Same bytes as a peer calling LZO1X-1 itself.
    EXPECT_EQ(block, PeerBlock(data, false));
    // A peer's best-compression block (same format, other encoder) reads
    // too (that encoder is slow: smaller sizes only).
    if (length <= 65537) {
      ASSERT_TRUE(Decompress(PeerBlock(data, true), back));
      EXPECT_EQ(back, data);
    }
    // And liblzo2's own decompressor reads ours.
    std::vector<uint8_t> plain(length + 1);
    // On entry produced is the room in plain, on return the count of bytes written. The spare byte
    // in plain keeps the buffer non-empty when length is 0.
    lzo_uint produced = plain.size();
    ASSERT_EQ(lzo1x_decompress_safe(block.data() + 4, block.size() - 4, plain.data(), &produced, nullptr), LZO_E_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(plain.data()), produced), data);
  }
}

// DecompressBlock refuses a stored length that its input could not possibly expand to; highly
// compressible data from both encoders shows that this limit still admits genuine blocks.
TEST(CompressedBlock, LargeZeroRunsStayWithinTheExpansionBound) {
  const std::string zeros(4000000, '\0'); // the best ratio LZO1X-1 reaches
  std::string back;
  ASSERT_TRUE(Decompress(Compress(zeros), back));
  EXPECT_EQ(back.size(), zeros.size());
  ASSERT_TRUE(Decompress(PeerBlock(zeros, true), back));
  EXPECT_EQ(back.size(), zeros.size());
}

TEST(CompressedBlock, CompressRefusesWhatItCannotHold) {
  const std::string data = Sample(1000, 1);
  std::vector<uint8_t> out(CompressedBlockBound(data.size()));
  // Starting from a value other than 0 shows that the failing call itself resets the length.
  size_t length = 99;
  // The bound for 1000 bytes is 1000 + 62 + 64 + 3 + 4 = 1133, so a room of 1132 must be refused.
  EXPECT_FALSE(CompressBlock(data.data(), data.size(), out.data(), out.size() - 1, length));
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(CompressBlock(data.data(), data.size(), nullptr, out.size(), length));
  EXPECT_FALSE(CompressBlock(nullptr, 5, out.data(), out.size(), length));
  EXPECT_FALSE(CompressBlock(data.data(), kMaxBlockBytes + 1, out.data(), out.size(), length));
}

TEST(CompressedBlock, CorruptBlocksFailWithoutOverrun) {
  const std::string data = Sample(5000, 9);
  const std::vector<uint8_t> good = Compress(data);
  // Replaces the length field alone; the compressed data stays intact, so a refusal is due to the
  // length.
  auto withLength = [&good](uint32_t n) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data(), &n, 4); // little-endian host
    return b;
  };
  std::vector<uint8_t> trailing = good;
  // The stream before this byte decodes completely to the stored length, so the refusal has to
  // come from the unread byte.
  trailing.push_back(0);
  std::vector<uint8_t> flipped = good;
  flipped[good.size() / 2] ^= 0x5A;
  struct Case {
    const char *what;
    std::vector<uint8_t> block;
  };
  const Case cases[] = {
      {"stored length smaller than the data produces", withLength(4999)},
      {"stored length larger than the data produces", withLength(5001)},
      {"stored length beyond any LZO expansion", withLength(0x7FFFFFFF)},
      {"stored length over the largest block", withLength(0xFFFFFFFF)},
      {"truncated data", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"length field only", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
      {"shorter than the length field", std::vector<uint8_t>(good.begin(), good.begin() + 3)},
      {"bytes after the end marker", trailing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string back;
    EXPECT_FALSE(Decompress(c.block, back));
  }
  // A flipped byte may still decode (LZO has no checksum) but never past the
  // buffer; the sanitizers watch that.
  std::string back;
  // The result is ignored because both outcomes are allowed, but the helper still checks that it
  // agrees with the buffer.
  Decompress(flipped, back);
  std::unique_ptr<uint8_t[]> out;
  size_t length = 7;
  EXPECT_FALSE(DecompressBlock(nullptr, 10, out, length));
  EXPECT_EQ(length, 0u);
}

TEST(CompressedBlock, ThreadsCompressAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> good(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &good] {
      // Each thread has its own length (20000 to 25000) and seed, so data mixed up between threads
      // would show as a mismatch.
      const std::string data = Sample(20000 + static_cast<size_t>(t) * 1000, static_cast<unsigned>(t));
      for (int i = 0; i < 30; ++i) {
        std::vector<uint8_t> out(CompressedBlockBound(data.size()));
        size_t length = 0;
        std::unique_ptr<uint8_t[]> back;
        size_t backLength = 0;
        if (CompressBlock(data.data(), data.size(), out.data(), out.size(), length) &&
            DecompressBlock(out.data(), length, back, backLength) && backLength == data.size() &&
            std::memcmp(back.get(), data.data(), data.size()) == 0)
          ++good[static_cast<size_t>(t)];
      }
    });
  // The counters are read after the threads have ended; until then each thread writes just its own
  // element, so no lock is needed.
  for (auto &t : threads)
    t.join();
  for (int g : good)
    EXPECT_EQ(g, 30);
}

} // namespace
