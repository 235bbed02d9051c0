// KelvarNetChildImpl over a stand-in parent run time that answers each
// pass-through transaction as scripted.
#include "esp32rt/KelvarNetChild.h"

#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "esp32/KelvarNet.h"
#include "net/CmdFrame.h"
#include "net/MBResult.h"
#include "net/ScriptedMBResult_test.h"
#include "project/ControllerRTDummy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records what SendFrame passes down and answers from the scripted fields, so a test sets answer
// and the reply fields before it sends.
class PassThroughParent : public ControllerRTDummy {
public:
  StatusResult CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t expectReply, int32_t timeoutMs) override {
    ++calls;
    seenLevel = comm.GetLevel();
    seenAddress = address;
    seenExpect = expectReply;
    seenTimeout = timeoutMs;
    seenRequest.assign(request, request + length);
    // A result is made only for an OK answer; otherwise the caller's pointer stays null, as in the
    // refused case. The caller takes ownership and frees the object.
    if (answer.IsOK())
      *result = new ScriptedMBResult(replyPdu, replyStatus, replyText);
    return answer;
  }

  StatusResult answer = kResultOK;
  std::vector<uint8_t> replyPdu;
  int32_t replyStatus = 1;
  std::string replyText;

  int calls = 0;
  // They start at -1, which the test does not expect, so the expected time-out of 0 proves that
  // the call stored it.
  int32_t seenLevel = -1, seenAddress = -1, seenTimeout = -1;
  uint8_t seenExpect = 0;
  std::vector<uint8_t> seenRequest;
};

// Turns each callback into text, so that one comparison of vectors checks the content, number and
// order of the deliveries.
class ChildReceiver : public KELVARNetReceiver {
public:
  void OnFrame(const CmdFrame &frame, const char *address, uint16_t port) override {
    frames.push_back(std::to_string(frame.Command()) + "@" + address + ":" + std::to_string(port));
  }
  void OnReceiveError(const char *text) override { errors.emplace_back(text); }
  std::vector<std::string> frames, errors;
};

// The bytes are copied out before the local frame goes away, with no function code ahead of them;
// a test that wants a valid reply inserts it.
std::vector<uint8_t> FrameBytes(uint32_t command) {
  CmdFrame frame;
  const uint8_t payload[3] = {1, 2, 3};
  frame.Build(command, "", payload, 3);
  return {frame.Data(), frame.Data() + frame.Size()};
}

Cord ChildCord() {
  Cord cord;
  cord.Set("Ctrl", "Rs485", 12, "");
  cord.SetLevel(3);
  return cord;
}

TEST(KelvarNetChild, RequestIsTheFrameBehind0x50ToTheChildsAddress) {
  PassThroughParent parent;
  // Command 0x1002 is 4098 in decimal, so the receiver records this reply as "4098@noip:0".
  parent.replyPdu = FrameBytes(0x1002);
  parent.replyPdu.insert(parent.replyPdu.begin(), kKelvarPassThroughCode);
  // The Cord is a temporary that is gone before the send, so the level 3 and address 12 seen by
  // the parent come from the transport's own copy.
  std::unique_ptr<KELVARNet> net(CreateKelvarNetChild(&parent, ChildCord(), "pw"));
  ChildReceiver receiver;
  net->SetReceiver(&receiver);
  EXPECT_STREQ("pw", net->Password());
  EXPECT_TRUE(net->ResetRoute());

  CmdFrame request;
  request.Build(0x1001, "", nullptr, 0);
  const char *error = nullptr;
  ASSERT_TRUE(net->SendFrame(request, &error)) << error;
  ASSERT_EQ(1, parent.calls);
  EXPECT_EQ(3, parent.seenLevel);
  EXPECT_EQ(12, parent.seenAddress);
  EXPECT_EQ(1, parent.seenExpect);
  EXPECT_EQ(0, parent.seenTimeout);
  ASSERT_EQ(static_cast<size_t>(request.Size()) + 1, parent.seenRequest.size());
  EXPECT_EQ(0x50, parent.seenRequest[0]);
  EXPECT_TRUE(std::equal(request.Data(), request.Data() + request.Size(), parent.seenRequest.begin() + 1));
  // Delivered inside the send, as from no address.
  EXPECT_EQ(std::vector<std::string>{std::to_string(0x1002) + "@noip:0"}, receiver.frames);
  EXPECT_TRUE(receiver.errors.empty());
}

// One row holds the parent's script and the expected outcome. A failure shows in one of two
// places: in the error of SendFrame when sent is false, or at the receiver when it is true.
struct ChildReplyCase {
  const char *name;
  StatusResult answer;
  int32_t status;
  const char *resultText;
  std::vector<uint8_t> pdu;
  bool sent;
  const char *sendError;    // when not sent
  const char *receiveError; // when sent and the frame is bad
};

TEST(KelvarNetChild, RepliesAndFailures) {
  std::vector<uint8_t> bare = FrameBytes(0x1002);
  // With the function code in front, 21 bytes leave a 20-byte frame, the length named in the
  // expected error text.
  std::vector<uint8_t> tiny(21, 0);
  tiny[0] = kKelvarPassThroughCode;
  const ChildReplyCase cases[] = {
      {"frame without the function code", kResultOK, 1, "", bare, true, "",
       "Response Frame Error:no pass-through function code"},
      {"20-byte frame", kResultOK, 1, "", tiny, true, "", "Response Frame Error:Frame len=20"},
      {"empty reply", kResultOK, 1, "", {}, true, "", "Response Frame Error:empty reply"},
      {"parent refuses", StatusResult{101005, "Wrong Device Type"}, 1, "", {}, false, "Wrong Device Type", ""},
      {"transaction times out", kResultOK, 2, "time-out", {}, false, "time-out", ""},
  };
  for (const ChildReplyCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Declared ahead of net and so destroyed after it, as the transport needs its parent to
    // outlive it.
    PassThroughParent parent;
    parent.answer = c.answer;
    parent.replyStatus = c.status;
    parent.replyText = c.resultText;
    parent.replyPdu = c.pdu;
    std::unique_ptr<KELVARNet> net(CreateKelvarNetChild(&parent, ChildCord(), ""));
    ChildReceiver receiver;
    net->SetReceiver(&receiver);
    CmdFrame request;
    request.Build(0x1001, "", nullptr, 0);
    const char *error = nullptr;
    EXPECT_EQ(c.sent, net->SendFrame(request, &error));
    // None of the rows holds a valid frame, so this applies to both outcomes.
    EXPECT_TRUE(receiver.frames.empty());
    if (c.sent) {
      EXPECT_EQ(std::vector<std::string>{c.receiveError}, receiver.errors);
    } else {
      ASSERT_NE(nullptr, error);
      EXPECT_STREQ(c.sendError, error);
      EXPECT_TRUE(receiver.errors.empty());
    }
  }
}

} // namespace
