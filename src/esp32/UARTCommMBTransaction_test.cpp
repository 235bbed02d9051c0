// The backplate tunnel with a stand-in parent run time: which transaction
// each RTU frame becomes, and what the line's receiver gets back; and the
// device interface's exchange through it end to end.
#include "esp32/UARTCommMBTransaction.h"

#include "esp32/KelvarCmds.h"
#include "esp32/KelvarFake_test.h"
#include "esp32/KelvarIntf.h"
#include "esp32/KelvarRecords.h"
#include "net/UDPMulti.h"
#include "net/voUDPRS485.h"
#include "net/CmdFrame.h"
#include "net/MBResult.h"
#include "net/ScriptedMBResult_test.h"
#include "net/MbTransBuf.h"
#include "net/ModbusCRC.h"
#include "project/ControllerRTDummy.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One call the tunnel made on its parent. The request is held as a copy of the bytes, so a test
// can compare it after Send has returned.
struct TunnelCall {
  int32_t address;
  std::vector<uint8_t> request;
  uint8_t expectReply;
  int32_t timeoutMs;
};

// Records each call and answers from its public fields. A test can make the call itself fail
// through status, or let the call succeed and the transaction fail through replyStatus and
// replyText; the tunnel has to handle both.
class TunnelParent : public ControllerRTDummy {
public:
  StatusResult CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t expectReply, int32_t timeoutMs) override {
    // The address comes in twice, as an argument and inside the cord, and the two have to agree.
    EXPECT_EQ(comm.GetDevAddr(), address);
    // The bytes are copied here, and a result is then handed out even when status holds an error.
    // The tests expect the count of live results to be back at 0, so the tunnel has to release it
    // on the failing path too.
    calls.push_back({address, std::vector<uint8_t>(request, request + length), expectReply, timeoutMs});
    *result = new ScriptedMBResult(replyPdu, replyStatus, replyText);
    return status;
  }
  std::vector<TunnelCall> calls;
  StatusResult status;
  // By default the transaction succeeds (status 1) with a four-byte reply.
  std::vector<uint8_t> replyPdu = {0x50, 1, 2, 3};
  int32_t replyStatus = 1;
  std::string replyText;
};

// Keeps a copy of each frame and error text, so the tests can check both how many arrived and what
// was in them.
struct TunnelReceiver : voRS485Receiver {
  void OnData(const uint8_t *bytes, int length) override { frames.emplace_back(bytes, bytes + length); }
  void OnError(const char *text) override { errors.emplace_back(text); }
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::string> errors;
};

// The value is above 255 on purpose for the checks below: 0x1F7 is 503, but the frame carries
// 0xF7, which is 247. A parent that sees 503 shows that the full address was kept.
constexpr int32_t kTunnelDevice = 0x1F7; // low 8 bits on the wire

// Carries the full device address; the one-byte address in a frame could not give it back.
Cord TunnelCord() {
  Cord cord;
  cord.Set("Plant", "COM1", kTunnelDevice, "");
  return cord;
}

// The RTU frame the RS-485 datagram endpoint writes for one fragment.
std::vector<uint8_t> TunnelFrame(int index, int count, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> pdu = {0x50};
  // Six 16-bit words follow the function byte. The last slot is only a placeholder, since the loop
  // below writes the sum in its place.
  const uint16_t header[6] = {998, 1, static_cast<uint16_t>(index), static_cast<uint16_t>(data.size()),
                              static_cast<uint16_t>(count), 0};
  uint16_t sum = 0;
  // The sum covers the first five words and wraps at 16 bits. Fragment 0 of 1 with 20 data bytes
  // gives 998 + 1 + 0 + 20 + 1 = 1020, or 0x03FC.
  for (int i = 0; i < 5; ++i)
    sum = static_cast<uint16_t>(sum + header[i]);
  for (int i = 0; i < 6; ++i) {
    const uint16_t v = i == 5 ? sum : header[i];
    // Low byte first, so 998 (0x03E6) goes out as E6 03.
    pdu.push_back(static_cast<uint8_t>(v));
    pdu.push_back(static_cast<uint8_t>(v >> 8));
  }
  pdu.insert(pdu.end(), data.begin(), data.end());
  // The cast keeps the low byte of the device address, 0xF7.
  std::vector<uint8_t> frame = {static_cast<uint8_t>(kTunnelDevice)};
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  // The CRC covers the address and the whole PDU, so it has to be computed before its own two
  // bytes are appended, low byte first. A frame is therefore 16 bytes longer than its data: 1
  // address, 1 function, 12 header and 2 CRC.
  const uint16_t crc = ModbusCRC16(frame.data(), static_cast<int>(frame.size()));
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

// Builds a complete command frame with an optional filler payload. A password that is not empty
// gives the enciphered form, which the tunnel can recognise only with the same password.
std::vector<uint8_t> CommandBytes(uint32_t command, const char *password, int payload = 0) {
  std::vector<uint8_t> body(static_cast<size_t>(payload), 0x5A);
  CmdFrame frame;
  frame.Build(command, password, body.data(), payload);
  return std::vector<uint8_t>(frame.Data(), frame.Data() + frame.Size());
}

// One fragment and the transaction it should become. The tunnelPassword is the one given to the
// tunnel, which may differ from the one that enciphered data.
struct TimeoutCase {
  const char *what;
  int index, count;
  std::vector<uint8_t> data;
  const char *tunnelPassword;
  uint8_t expectReply;
  int32_t timeoutMs;
};

// Only the last fragment, where index is count - 1, asks for a reply; earlier ones go out with no
// reply expected and a timeout of 0. The longer Image Complete timeout applies when a single
// fragment holds the whole command and the tunnel can read it. Whatever it cannot recognise gets
// the ordinary reply timeout and is still sent.
TEST(UARTCommMBTransaction, FragmentsBecomeParentTransactionsWithTheirTimeouts) {
  const std::vector<uint8_t> alive = CommandBytes(kelvar::GET_DEV_ID, "");
  const std::vector<uint8_t> complete = CommandBytes(kelvar::IMAGE_COMPLETE, "");
  const std::vector<uint8_t> completeCipher = CommandBytes(kelvar::IMAGE_COMPLETE, "pw");
  // Cut after 20 bytes, so neither half is a whole command. That is why the last half is expected
  // to get the ordinary timeout, although the two together are Image Complete.
  const std::vector<uint8_t> firstHalf(complete.begin(), complete.begin() + 20);
  const std::vector<uint8_t> secondHalf(complete.begin() + 20, complete.end());
  const TimeoutCase cases[] = {
      {"first of three", 0, 3, alive, "", 0, 0},
      {"second of three", 1, 3, alive, "", 0, 0},
      {"last of three", 2, 3, alive, "", 1, kTunnelReplyTimeoutMs},
      {"Image Complete alone", 0, 1, complete, "", 1, kTunnelImageCompleteTimeoutMs},
      {"Image Complete split, first", 0, 2, firstHalf, "", 0, 0},
      {"Image Complete split, last", 1, 2, secondHalf, "", 1, kTunnelReplyTimeoutMs},
      {"another command alone", 0, 1, alive, "", 1, kTunnelReplyTimeoutMs},
      {"enciphered Image Complete", 0, 1, completeCipher, "pw", 1, kTunnelImageCompleteTimeoutMs},
      {"enciphered, the tunnel without the password", 0, 1, completeCipher, "", 1, kTunnelReplyTimeoutMs},
      {"enciphered, a wrong password", 0, 1, completeCipher, "px", 1, kTunnelReplyTimeoutMs},
      {"header only, no command frame", 0, 1, {}, "", 1, kTunnelReplyTimeoutMs},
  };
  for (const TimeoutCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A new parent for each row, so calls holds that row's transaction alone. It is declared
    // before the tunnel, which keeps a pointer to it, and so is destroyed after it.
    TunnelParent parent;
    std::unique_ptr<UARTCommMBTransaction> tunnel(
        CreateUARTCommMBTransaction(&parent, TunnelCord(), c.tunnelPassword));
    const std::vector<uint8_t> frame = TunnelFrame(c.index, c.count, c.data);
    const char *error = nullptr;
    EXPECT_TRUE(tunnel->Send(frame.data(), static_cast<int>(frame.size()), &error)) << (error ? error : "");
    // Has to stop the test when it fails, as the lines below read calls[0].
    ASSERT_EQ(parent.calls.size(), 1u);
    // The frame holds just 0xF7, so the full 0x1F7 must come from the cord.
    EXPECT_EQ(parent.calls[0].address, kTunnelDevice);
    // The parent gets the bare PDU: the address byte at the front and the two CRC bytes at the end
    // are gone. The header-only frame of 16 bytes becomes a request of 13.
    EXPECT_EQ(parent.calls[0].request, std::vector<uint8_t>(frame.begin() + 1, frame.end() - 2));
    EXPECT_EQ(parent.calls[0].expectReply, c.expectReply);
    EXPECT_EQ(parent.calls[0].timeoutMs, c.timeoutMs);
    EXPECT_EQ(ScriptedMBResult::Alive().load(), 0);
  }
}

// What the parent answers to one fragment, and what each side should see of it. The status is what
// the call returns, replyStatus what the result object reports.
struct OutcomeCase {
  const char *what;
  int index, count;
  StatusResult status;
  int32_t replyStatus;
  std::string replyText;
  std::vector<uint8_t> replyPdu;
  bool withReceiver;
  bool sent;
  std::string error;          // the out text and the tunnel's text when not sent
  std::string receiverError;  // "" for none
  bool replyFrame;            // the receiver got a frame
};

// A failed call or a failed transaction reaches both the sender and the receiver with the same
// text. A reply that cannot be framed, whether 251 bytes long or empty, is told to the sender
// alone as "FillBuffer". For an early fragment a silent device counts as success, because no reply
// was asked for, but an error from the call itself still fails the send.
TEST(UARTCommMBTransaction, OutcomesReachTheReceiverAndTheSender) {
  const std::vector<uint8_t> pdu = {0x50, 0xE6, 0x03, 0x00, 0x01, 0xFE};
  const OutcomeCase cases[] = {
      {"reply", 0, 1, {}, 1, "", pdu, true, true, "", "", true},
      {"reply without a receiver", 0, 1, {}, 1, "", pdu, false, true, "", "", false},
      {"no reply expected, device silent", 0, 2, {}, 2, "Timeout", {}, true, true, "", "", false},
      {"parent error", 0, 1, StatusResult(101005, "Wrong Device Type"), 1, "", pdu, true, false,
       "Wrong Device Type", "Wrong Device Type", false},
      {"parent error without a receiver", 0, 1, StatusResult(101005, "Wrong Device Type"), 1, "", pdu, false,
       false, "Wrong Device Type", "", false},
      {"parent error on an early fragment", 0, 2, StatusResult(101005, "Wrong Device Type"), 1, "", pdu, true,
       false, "Wrong Device Type", "Wrong Device Type", false},
      {"transaction timed out", 0, 1, {}, 2, "Timeout", {}, true, false, "Timeout", "Timeout", false},
      {"reply too long for a frame", 0, 1, {}, 1, "", std::vector<uint8_t>(251, 0x50), true, false, "FillBuffer",
       "", false},
      {"empty reply", 0, 1, {}, 1, "", {}, true, false, "FillBuffer", "", false},
  };
  for (const OutcomeCase &c : cases) {
    SCOPED_TRACE(c.what);
    TunnelParent parent;
    parent.status = c.status;
    parent.replyStatus = c.replyStatus;
    parent.replyText = c.replyText;
    parent.replyPdu = c.replyPdu;
    std::unique_ptr<UARTCommMBTransaction> tunnel(CreateUARTCommMBTransaction(&parent, TunnelCord(), ""));
    TunnelReceiver receiver;
    // Without a listener the outcome for the sender has to stay the same.
    if (c.withReceiver)
      tunnel->AddListener(&receiver);
    const std::vector<uint8_t> frame = TunnelFrame(c.index, c.count, CommandBytes(kelvar::GET_DEV_ID, ""));
    const char *error = nullptr;
    EXPECT_EQ(tunnel->Send(frame.data(), static_cast<int>(frame.size()), &error), c.sent);
    if (!c.sent) {
      // Checked first, because building a std::string from a null pointer is undefined.
      ASSERT_NE(error, nullptr);
      // The out text and ErrorText() have to agree.
      EXPECT_EQ(std::string(error), c.error);
      EXPECT_EQ(std::string(tunnel->ErrorText()), c.error);
    }
    // Comparing the whole list also catches an error that is reported twice.
    EXPECT_EQ(receiver.errors, c.receiverError.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.receiverError});
    ASSERT_EQ(receiver.frames.size(), c.replyFrame ? 1u : 0u);
    if (c.replyFrame) {
      MBTransBuffer parsed;
      // The receiver gets a full RTU frame again, not the bare PDU the parent returned. The
      // six-byte reply arrives as nine bytes, with the address in front and the CRC behind.
      ASSERT_TRUE(ParseRTUFrame(receiver.frames[0].data(), static_cast<int>(receiver.frames[0].size()), &parsed,
                                nullptr));
      // Towards the line the address is the low byte again, 0xF7, unlike the full one the parent
      // saw.
      EXPECT_EQ(parsed.GetAddress(), kTunnelDevice & 0xFF);
      EXPECT_EQ(std::vector<uint8_t>(parsed.GetPDU(), parsed.GetPDU() + parsed.GetPDULength()), c.replyPdu);
    }
    EXPECT_EQ(ScriptedMBResult::Alive().load(), 0);
  }
}

TEST(UARTCommMBTransaction, RemovedReceiverGetsNothingAndLineOperationsSucceed) {
  TunnelParent parent;
  std::unique_ptr<UARTCommMBTransaction> tunnel(CreateUARTCommMBTransaction(&parent, TunnelCord(), ""));
  TunnelReceiver receiver, other;
  // There is no port behind the tunnel, so the line settings have no effect and the error pointer
  // may be null.
  EXPECT_TRUE(tunnel->Open(19200, 8, 0, 1, "ignored", nullptr));
  EXPECT_TRUE(tunnel->IsOpen(0, nullptr));
  tunnel->SetReceiver(&other); // the primary slot is not used
  tunnel->AddListener(&receiver);
  tunnel->RemoveListener(&other); // clears whatever was stored
  const std::vector<uint8_t> frame = TunnelFrame(0, 1, CommandBytes(kelvar::GET_DEV_ID, ""));
  // The transaction itself succeeds and its reply has nowhere to go, which is not an error.
  EXPECT_TRUE(tunnel->Send(frame.data(), static_cast<int>(frame.size()), nullptr));
  EXPECT_TRUE(receiver.frames.empty());
  EXPECT_TRUE(other.frames.empty());
}

// Cuts a valid frame at every length. The tunnel has a password and the data is an Image Complete
// command, so looking for the timeout has to cope with a command that ends early.
TEST(UARTCommMBTransaction, ShortFramesAreRefusedWithoutReadingPastTheirEnd) {
  const std::vector<uint8_t> full = TunnelFrame(0, 1, CommandBytes(kelvar::IMAGE_COMPLETE, ""));
  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    TunnelParent parent;
    std::unique_ptr<UARTCommMBTransaction> tunnel(CreateUARTCommMBTransaction(&parent, TunnelCord(), "pw"));
    // An allocation of exactly the frame's length, so a read past it is one
    // the sanitizers see.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length ? length : 1]);
    std::memcpy(bytes.get(), full.data(), length);
    const char *error = nullptr;
    const bool sent = tunnel->Send(bytes.get(), static_cast<int>(length), &error);
    // The smallest frame has 16 bytes: address, function byte, 12 header bytes and CRC. Anything
    // shorter is refused before the parent is called.
    if (length < 16) {
      EXPECT_FALSE(sent);
      EXPECT_TRUE(parent.calls.empty());
    } else {
      // From 16 bytes up the frame goes out even if its data is cut, less the address byte and the
      // last two bytes. A cut at 20 gives a request of 17.
      ASSERT_EQ(parent.calls.size(), 1u);
      EXPECT_EQ(parent.calls[0].request.size(), length - 3);
    }
  }
  TunnelParent parent;
  std::unique_ptr<UARTCommMBTransaction> tunnel(CreateUARTCommMBTransaction(&parent, TunnelCord(), ""));
  // A null pointer is refused even with a length that would be enough.
  EXPECT_FALSE(tunnel->Send(nullptr, 20, nullptr));
}

} // namespace

namespace {

// End to end: the device interface over the RS-485 datagram endpoint over
// the tunnel; the stand-in parent carries each fragment to the stand-in
// controller as a datagram and hands its reply back as the reply PDU.

class DatagramParent : public ControllerRTDummy {
public:
  // Binds to loopback with port 0, so the system picks a free port for the controller's replies to
  // come back to.
  explicit DatagramParent(uint16_t port) : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at);
  }
  ~DatagramParent() override { ::close(fd_); }
  // Drops the function byte of the request and sends the rest as one datagram. When a reply is
  // expected it blocks for up to timeoutMs and puts the function byte back in front of what
  // arrives.
  StatusResult CommMBTransaction(const Cord &, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t expectReply, int32_t timeoutMs) override {
    addresses.push_back(address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, request + 1, static_cast<size_t>(length - 1), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    // An early fragment gets no answer, so waiting here would only run into the timeout. Status 1
    // with no text reports success.
    if (!expectReply) {
      *result = CreateMBResultError("", 1);
      return {};
    }
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    uint8_t reply[512];
    reply[0] = 0x50;
    // Received one byte in, behind the function byte, so at most 511 bytes fit. The length passed
    // on is got + 1 for the same reason.
    const ssize_t got = ::recv(fd_, reply + 1, sizeof reply - 1, 0);
    // A timeout, a socket error and an empty datagram all end as the same "Timeout" result.
    if (got <= 0) {
      *result = CreateMBResultError("Timeout", 2);
      return {};
    }
    *result = CreateMBResultComplete(reply, static_cast<int32_t>(got + 1), address, 0, static_cast<int32_t>(got + 1));
    return {};
  }
  std::vector<int32_t> addresses;

private:
  uint16_t port_;
  int fd_ = -1;
};

// Gives the endpoint the same device address as the tunnel's cord.
struct TunnelOwner : voUDPRS485ParentInfo {
  int GetAddress() override { return kTunnelDevice; }
};

// The request goes from the interface through the KELVAR transport, the multi-packet layer and the
// RS-485 endpoint into the tunnel, then by way of the parent to the controller as datagrams; the
// answer takes the same way back.
TEST(UARTCommMBTransactionLink, AliveStatusThroughTheTunnelAndTheRS485Endpoint) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3 with cryptography");
  FakeEsp32 fake;
  ASSERT_NE(fake.Port(), 0);
  // Parent, tunnel and owner are declared before the interface, because the layers it holds refer
  // to them.
  DatagramParent parent(fake.Port());
  std::unique_ptr<UARTCommMBTransaction> tunnel(CreateUARTCommMBTransaction(&parent, TunnelCord(), ""));
  TunnelOwner owner;
  voUdp *endpoint = CreatevoUDPRS485(tunnel.get(), &owner, false);
  std::unique_ptr<KelvarIntf> intf(KelvarIntfFactory());
  intf->SetTransport(CreateKELVARNet("COMPORT", 1, CreateUDPMulti(endpoint, 0, 2, "QN:Local"), "", true));
  const char *error = nullptr;
  const AliveStatus *alive = intf->GetEsp32AliveStatus(&error); // the interface's own
  ASSERT_NE(alive, nullptr) << (error ? error : "");
  // Read before intf.reset() below, as the record goes away with the interface.
  EXPECT_STREQ(alive->runningName, "kelvar-app");
  ASSERT_FALSE(parent.addresses.empty());
  EXPECT_EQ(parent.addresses[0], kTunnelDevice);
  intf.reset(); // the transport and the endpoint go before the tunnel
}

} // namespace
