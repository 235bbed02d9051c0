// ImageMgr: its limits and order rules, and whole uploads to the stand-in
// controller, which logs each frame it is sent.
#include "esp32rt/ImageMgr.h"

#include "esp32rt/EspRtFake_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> TestImage(int32_t size) {
  std::vector<uint8_t> image(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i)
    image[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + i / 256);
  return image;
}

/// The frames the fake was sent with "Image Write", as {number, bytes}.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> FramesWritten(const std::string &log) {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> frames;
  for (const std::string &line : FakeLog(log)) {
    // The comma belongs to the search text: it keeps a longer id that begins with the same digits
    // from matching.
    if (line.find("\"id\": 4097,") == std::string::npos)
      continue;
    const std::string key = "\"raw\": \"";
    const size_t at = line.find(key);
    if (at == std::string::npos)
      continue;
    // Takes the hex digits between the key's opening quote and the next quote.
    const std::string hex = line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size());
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // A record needs its 8 leading bytes before a number can be read; the image bytes start after
    // them, and a shorter record is left out.
    if (bytes.size() < 8)
      continue;
    // The number is little-endian: 02 00 00 00 reads as 2. The top byte is cast before the shift
    // so that it cannot run into the sign bit of an int.
    const uint32_t number = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    frames.emplace_back(number, std::vector<uint8_t>(bytes.begin() + 8, bytes.end()));
  }
  return frames;
}

TEST(ImageMgr, HoldsAtMost262143Bytes) {
  std::unique_ptr<ImageMgr> mgr(CreateImageMgr());
  EXPECT_STREQ("----", mgr->StatusText());
  const std::vector<uint8_t> big = TestImage(ImageMgr::kImageCapacity);
  // One byte over the limit. The refusal must leave the manager empty; the same buffer less one
  // byte is then accepted.
  EXPECT_FALSE(mgr->Load(big.data(), ImageMgr::kImageCapacity));
  EXPECT_EQ(ImageMgr::kEmpty, mgr->GetState());
  ASSERT_TRUE(mgr->Load(big.data(), ImageMgr::kImageCapacity - 1));
  EXPECT_EQ(ImageMgr::kImageCapacity - 1, mgr->ImageSize());
  EXPECT_STREQ("Loaded: size=262143", mgr->StatusText());
  EXPECT_EQ(0, std::memcmp(big.data(), mgr->ImageData(), ImageMgr::kImageCapacity - 1));
}

// Out of order: each refusal sends nothing (the interface is never reached).
TEST(ImageMgr, OutOfOrderCallsAreRefusedUnsent) {
  std::unique_ptr<ImageMgr> mgr(CreateImageMgr());
  const char *error = nullptr;
  // The null interface is part of the test: the state is checked before the interface is used, so
  // a check moved behind the call would use a null pointer.
  EXPECT_FALSE(mgr->Start(nullptr, &error));
  EXPECT_STREQ("project file not loaded", error);
  EXPECT_FALSE(mgr->WriteFrame(nullptr, &error));
  EXPECT_STREQ("project upload not started", error);
  EXPECT_FALSE(mgr->Complete(nullptr, &error));
  EXPECT_STREQ("project upload not completed", error);
  // An empty image is refused before the controller is asked.
  ASSERT_TRUE(mgr->Load(nullptr, 0));
  EXPECT_FALSE(mgr->Start(nullptr, &error));
  EXPECT_STREQ("project image is empty", error);
  EXPECT_EQ(ImageMgr::kLoaded, mgr->GetState());
}

// The first of frameSizes is also the frame size the status text must show after Start.
struct FramingCase {
  uint32_t largestFrame;
  int32_t imageSize;
  std::vector<size_t> frameSizes;
};

TEST_F(EspRtAgainstFake, ImageGoesOutInFramesOfTheLargestSize) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // The three cases are a short last frame, an image smaller than the controller's limit, and an
  // image that fills its single frame exactly, where rounding up must not add an empty second
  // frame.
  const FramingCase cases[] = {
      {1024, 2500, {1024, 1024, 452}},
      {4096, 2500, {2500}},
      {1024, 1024, {1024}},
  };
  for (const FramingCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.largestFrame) + " for " + std::to_string(c.imageSize));
    Start("", "--max-frame " + std::to_string(c.largestFrame));
    std::unique_ptr<ImageMgr> mgr(CreateImageMgr());
    const std::vector<uint8_t> image = TestImage(c.imageSize);
    ASSERT_TRUE(mgr->Load(image.data(), c.imageSize));
    const char *error = nullptr;
    ASSERT_TRUE(mgr->Start(intf.get(), &error)) << error;
    EXPECT_EQ("Started: " + std::to_string(c.frameSizes.size()) + " frames of " + std::to_string(c.frameSizes[0]) +
                  " bytes",
              mgr->StatusText());
    uint32_t sent = 0, count = 0;
    bool done = false;
    // Progress is read again after each write, so inside the loop sent is the count before the
    // write and the status text must show one more.
    for (mgr->GetProgress(sent, count, done); !done; mgr->GetProgress(sent, count, done)) {
      // Tried before every frame, the first one included, so completing is refused both in the
      // started state and in the middle of writing.
      ASSERT_FALSE(mgr->Complete(intf.get(), &error));
      EXPECT_STREQ("project upload not completed", error);
      ASSERT_TRUE(mgr->WriteFrame(intf.get(), &error)) << error;
      EXPECT_EQ("Writing: frame " + std::to_string(sent + 1) + " of " + std::to_string(count), mgr->StatusText());
    }
    EXPECT_EQ(c.frameSizes.size(), count);
    // This refused write must not reach the controller either; an extra frame would make the count
    // of logged frames below wrong.
    EXPECT_FALSE(mgr->WriteFrame(intf.get(), &error));
    EXPECT_STREQ("no more frames to send", error);
    ASSERT_TRUE(mgr->Complete(intf.get(), &error)) << error;
    EXPECT_STREQ("Completed", mgr->StatusText());

    const auto frames = FramesWritten(log);
    ASSERT_EQ(c.frameSizes.size(), frames.size());
    // The frames are joined in the order of the log, so a frame that is lost, repeated or out of
    // place makes the result differ from the image.
    std::vector<uint8_t> received;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(i, frames[i].first);
      EXPECT_EQ(c.frameSizes[i], frames[i].second.size());
      received.insert(received.end(), frames[i].second.begin(), frames[i].second.end());
    }
    EXPECT_EQ(image, received);
    // Completed only once every frame was written: the log holds no
    // "Image Complete" before the last write.
    const auto lines = FakeLog(log);
    ASSERT_FALSE(lines.empty());
    // 4098 is the id of the completing command. As the last line of the log it shows that no frame
    // followed it.
    EXPECT_NE(std::string::npos, lines.back().find("\"id\": 4098,")) << lines.back();

    // Load returns to the loaded state from any state.
    ASSERT_TRUE(mgr->Load(image.data(), 10));
    EXPECT_STREQ("Loaded: size=10", mgr->StatusText());
    intf.reset();
    fake.reset();
  }
}

TEST_F(EspRtAgainstFake, ControllerAcceptingNoFrameBytesIsRefused) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Start("", "--max-frame 0");
  std::unique_ptr<ImageMgr> mgr(CreateImageMgr());
  const std::vector<uint8_t> image = TestImage(100);
  ASSERT_TRUE(mgr->Load(image.data(), 100));
  const char *error = nullptr;
  // Here the controller is asked and does answer; it is the limit of 0 that is refused, before it
  // could become a divisor. The image stays loaded.
  EXPECT_FALSE(mgr->Start(intf.get(), &error));
  EXPECT_STREQ("controller accepts no image frames", error);
  EXPECT_EQ(ImageMgr::kLoaded, mgr->GetState());
}

TEST_F(EspRtAgainstFake, RefusedFrameChangesNothing) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // Scripts the answers to command 4097 in order: the first frame is acknowledged and the second
  // gets an error.
  Start("{\"4097\": [\"ack\", {\"kind\": \"error\", \"text\": \"flash full\"}]}");
  std::unique_ptr<ImageMgr> mgr(CreateImageMgr());
  const std::vector<uint8_t> image = TestImage(2500);
  ASSERT_TRUE(mgr->Load(image.data(), 2500));
  const char *error = nullptr;
  ASSERT_TRUE(mgr->Start(intf.get(), &error)) << error;
  ASSERT_TRUE(mgr->WriteFrame(intf.get(), &error)) << error;
  EXPECT_FALSE(mgr->WriteFrame(intf.get(), &error));
  // Looks for the controller's text inside the message, so words around it do not matter.
  EXPECT_NE(nullptr, std::strstr(error, "flash full")) << error;
  uint32_t sent = 0, count = 0;
  // Starts as the opposite of the expected value, so the check below proves that GetProgress wrote
  // it.
  bool done = true;
  mgr->GetProgress(sent, count, done);
  EXPECT_EQ(1u, sent);
  EXPECT_EQ(3u, count);
  EXPECT_FALSE(done);
  EXPECT_STREQ("Writing: frame 1 of 3", mgr->StatusText());
}

} // namespace
