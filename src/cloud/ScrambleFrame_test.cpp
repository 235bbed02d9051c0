// The scrambled frame: lengths, round trips, the damage each check catches,
// the bytes it never writes, a Python decoder written from the frame's
// layout, and frames made on several threads at once.
#include "cloud/ScrambleFrame.h"

#include "cloud/TransactionPeers_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

namespace {

// The bytes count 0, 1, 2, ... and wrap after 255, so byte 999 of a 1000-byte body is 231. A body
// that comes back shifted or cut therefore differs from the expected one, and the Python script
// below can rebuild the same pattern by itself.
std::vector<uint8_t> MakeBody(int32_t n) {
  std::vector<uint8_t> body(static_cast<size_t>(n));
  std::iota(body.begin(), body.end(), uint8_t{0}); // holds 0 bytes on purpose
  return body;
}

// Copies the frame into a vector as long as the length ScrambleFrame reported, so the tests can
// compare size() with the expected frame length and damage their own copies.
std::vector<uint8_t> Scramble(const std::vector<uint8_t> &body) {
  int32_t length = 0;
  std::unique_ptr<uint8_t[]> frame = ScrambleFrame(body.data(), static_cast<int32_t>(body.size()), &length);
  return std::vector<uint8_t>(frame.get(), frame.get() + length);
}

// Both outputs start at -1, which is no ScrambleError, so a call that left the error unset would
// show up as a mismatch. Each call also checks that a body is returned exactly when the error is
// kScrambleOk. On failure *body keeps what it held.
int32_t UnscrambleError(const std::vector<uint8_t> &frame, std::vector<uint8_t> *body = nullptr) {
  int32_t n = -1;
  int32_t error = -1;
  std::unique_ptr<uint8_t[]> out = UnscrambleFrame(frame.data(), static_cast<int32_t>(frame.size()), &n, &error);
  EXPECT_EQ(error == kScrambleOk, out != nullptr);
  if (body && out)
    body->assign(out.get(), out.get() + n);
  return error;
}

TEST(ScrambleFrameTest, FrameLengthIsTheSmallestMultipleOf256HoldingBodyAndHeader) {
  // The pairs sit on both sides of each step: 240 + 271 = 511 rounds down to 256, while 241 + 271
  // = 512 stays 512. In the same way 496 gives 767 and so 512, and 497 gives 768.
  const struct {
    int32_t body;
    int32_t frame;
  } cases[] = {{0, 256}, {1, 256}, {84, 256}, {240, 256}, {241, 512}, {496, 512}, {497, 768}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(c.frame, ScrambledFrameLength(c.body));
    EXPECT_EQ(static_cast<size_t>(c.frame), Scramble(MakeBody(c.body)).size());
  }
}

TEST(ScrambleFrameTest, BodiesComeBackUnchanged) {
  // 240 bytes and the header fill one unit with no padding, 241 need a second unit, and 1000 make
  // the counting pattern wrap inside a 1024-byte frame.
  for (int32_t n : {1, 84, 240, 241, 1000}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> body;
    ASSERT_EQ(kScrambleOk, UnscrambleError(Scramble(MakeBody(n)), &body));
    EXPECT_EQ(MakeBody(n), body);
  }
}

TEST(ScrambleFrameTest, FrameOfAnEmptyBodyDoesNotUnscramble) {
  // An empty body can be wrapped, giving one 256-byte frame, but the reader refuses length 0. A
  // caller cannot send "nothing" through a frame and get it back.
  EXPECT_EQ(kScrambleBadLength, UnscrambleError(Scramble({})));
}

TEST(ScrambleFrameTest, EachKindOfDamageGivesItsError) {
  // With 84 body bytes the header takes offsets 0 to 15, the body 16 to 99 and the padding 100 to
  // 255. The offsets in the table below rest on this size.
  const std::vector<uint8_t> good = Scramble(MakeBody(84));
  // Overwrites the length field in its little-endian order: 241 is stored as F1 00 00 00.
  const auto storeLength = [](std::vector<uint8_t> &f, uint32_t n) {
    for (int i = 0; i < 4; ++i)
      f[8 + i] = static_cast<uint8_t>(n >> (8 * i));
  };
  // XOR with a non-zero mask changes the byte whatever the random key made of it, and storing 0 in
  // the last byte is a change because filler is never 0. A changed key is reported as a bad
  // marker, since the marker no longer decodes with it. Length 241 is one too many: 16 + 241 =
  // 257.
  const struct {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
    int32_t error;
  } cases[] = {
      {"first marker byte", [](auto &f) { f[0] ^= 0x01; }, kScrambleBadMarker},
      {"last marker byte", [](auto &f) { f[7] ^= 0x80; }, kScrambleBadMarker},
      {"key byte", [](auto &f) { f[12] ^= 0x01; }, kScrambleBadMarker},
      {"length 0", [&](auto &f) { storeLength(f, 0); }, kScrambleBadLength},
      {"length frame - 15", [&](auto &f) { storeLength(f, 256 - 15); }, kScrambleBadLength},
      {"length 2^32 - 1", [&](auto &f) { storeLength(f, 0xFFFFFFFF); }, kScrambleBadLength},
      {"first body byte", [](auto &f) { f[16] ^= 0x01; }, kScrambleBadCrc},
      {"last body byte", [](auto &f) { f[16 + 83] ^= 0x40; }, kScrambleBadCrc},
      {"CRC low byte", [](auto &f) { f[14] ^= 0x01; }, kScrambleBadCrc},
      {"CRC high byte", [](auto &f) { f[15] ^= 0x01; }, kScrambleBadCrc},
      {"filler at 13", [](auto &f) { f[13] ^= 0xFF; }, kScrambleOk},
      {"first padding byte", [](auto &f) { f[16 + 84] ^= 0xFF; }, kScrambleOk},
      {"last padding byte", [](auto &f) { f[255] = 0; }, kScrambleOk},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> frame = good;
    c.damage(frame);
    std::vector<uint8_t> body;
    EXPECT_EQ(c.error, UnscrambleError(frame, &body));
    // The filler and padding lie outside the CRC, so changing them must leave the body intact as
    // well as give no error.
    if (c.error == kScrambleOk) {
      EXPECT_EQ(MakeBody(84), body);
    }
  }
}

TEST(ScrambleFrameTest, FramesTooShortForTheHeaderAreBadLengths) {
  for (size_t n : {0u, 1u, 13u, 15u}) {
    SCOPED_TRACE(n);
    // Cutting a good frame leaves its first bytes valid. At 13 bytes the marker and the key byte
    // are still whole, so the error can come from the size alone.
    std::vector<uint8_t> frame = Scramble(MakeBody(1));
    frame.resize(n);
    int32_t length = -1;
    int32_t error = -1;
    // The 0-byte case passes a null pointer, so the size has to be tested before a byte is read.
    EXPECT_EQ(nullptr, UnscrambleFrame(n ? frame.data() : nullptr, static_cast<int32_t>(n), &length, &error));
    EXPECT_EQ(kScrambleBadLength, error);
  }
}

TEST(ScrambleFrameTest, MarkerIsTheAlphabetsFirstEightLettersAndKeyFillerPaddingAreNeverZero) {
  // The marker is cut from kNibbleLetters, so a change to that alphabet would change the frame
  // format; the literal here catches it.
  EXPECT_EQ("ABCDEFGH", std::string(kScrambleMarker));
  std::set<uint8_t> keys;
  for (int round = 0; round < 200; ++round) {
    // A 20-byte body leaves 220 padding bytes from offset 36, so 200 rounds look at 44000 of them.
    // A generator that let zeros through would hardly pass.
    const std::vector<uint8_t> frame = Scramble(MakeBody(20));
    const uint8_t key = frame[12];
    keys.insert(key);
    ASSERT_NE(0, key);
    ASSERT_NE(0, frame[13]);
    for (size_t i = 0; i < 8; ++i)
      ASSERT_EQ(static_cast<uint8_t>("ABCDEFGH"[i] ^ key), frame[i]);
    for (size_t i = 16 + 20; i < frame.size(); ++i)
      ASSERT_NE(0, frame[i]) << "padding byte " << i;
  }
  // Frames made within one second do not share one key.
  EXPECT_GT(keys.size(), 1u);
}

TEST(ScrambleFrameTest, PythonDecoderWrittenFromTheLayoutReadsOurFrames) {
  const std::string python = PythonWithModules("crcmod");
  SKIP_WITHOUT_PEER(!python.empty(), "python3 with crcmod");
  TempFolder folder;
  std::string frames;
  // The frames take 256, 256 and 512 bytes. The script finds each next frame from the length
  // field, so it must step to 256, 512 and 1024.
  for (int32_t n : {1, 84, 241})
    for (uint8_t b : Scramble(MakeBody(n)))
      frames += static_cast<char>(b);
  folder.Write("frames.bin", frames);
  // Reads back-to-back frames: marker ^ key, length, key, filler, CRC over
  // the scrambled body, body ^ key; prints each body's length and whether
  // it equals bytes 0, 1, 2, ... (mod 256).
  const std::string script = "import crcmod,struct,sys\n"
                             "crc16=crcmod.predefined.mkCrcFun('modbus')\n"
                             "data=open(sys.argv[1],'rb').read()\n"
                             "at=0\n"
                             "while at<len(data):\n"
                             "  key=data[at+12]\n"
                             "  assert bytes(c^key for c in data[at:at+8])==b'ABCDEFGH'\n"
                             "  n,=struct.unpack_from('<I',data,at+8)\n"
                             "  size=(n+271)//256*256\n"
                             "  crc,=struct.unpack_from('<H',data,at+14)\n"
                             "  scrambled=data[at+16:at+16+n]\n"
                             "  assert crc16(scrambled)==crc\n"
                             "  body=bytes(c^key for c in scrambled)\n"
                             "  print(n,body==bytes(i%256 for i in range(n)))\n"
                             "  at+=size\n";
  std::optional<std::string> out = RunPythonScript(python, script, folder / "frames.bin");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ("1 True\n84 True\n241 True\n", *out);
}

TEST(ScrambleFrameTest, ThreadsScrambleAtTheSameTime) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&failures] {
      for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> body;
        // Failures are added up in an atomic, as the four threads may count at the same moment.
        if (UnscrambleError(Scramble(MakeBody(84)), &body) != kScrambleOk || body != MakeBody(84))
          ++failures;
      }
    });
  // The threads hold a reference to the local counter and a joinable std::thread must not be
  // destroyed, so all are joined before the count is read.
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(0, failures.load());
}

} // namespace
