#include "brennic/MBProcessor.h"

#include "base/FileTime.h"
#include "brennic/GatewayTestPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A processor over a recording connection: what it would send is in sent.
class ProcessorFixture : public ::testing::Test {
protected:
  void Make(const std::string &user, const std::string &password) {
    auto *connection = new RecordingShpSocket(&sent);
    processor.reset(CreateMBProcessorOver(&parent, user.c_str(), password.c_str(), connection));
    receiver = connection->Receiver();
  }
  SentFrame Deliver(int32_t id, const Bytes &payload) {
    sent.clear();
    receiver->OnReceive(id, payload.data(), static_cast<int32_t>(payload.size()));
    EXPECT_EQ(1u, sent.size()) << "request " << id;
    return sent.empty() ? SentFrame{-1, 0, {}} : sent.back();
  }
  std::string Salt() {
    SentFrame f = Deliver(kSgSaltRequest, {});
    return f.payload.size() == kSgSaltSize ? std::string(f.payload.begin(), f.payload.end() - 1) : "";
  }

  TestGatewayParent parent;
  std::vector<SentFrame> sent;
  RefHolder<MBProcessor> processor;
  SHPReceiver *receiver = nullptr;
};

TEST_F(ProcessorFixture, SaltIsTheClockShiftedAsFourUpperCaseDigits) {
  Make("", "");
  const FILETIME before = UtcFileTimeNow();
  SentFrame f = Deliver(kSgSaltRequest, {'x', 'y'});
  const FILETIME after = UtcFileTimeNow();
  ASSERT_EQ(kSgSalt, f.id);
  ASSERT_EQ(kSgSaltSize, f.length);
  ASSERT_EQ(5u, f.payload.size());
  EXPECT_EQ(0, f.payload[4]);
  const std::string salt(f.payload.begin(), f.payload.begin() + 4);
  for (char c : salt)
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << salt;
  // (low 32 bits >> 4) & 0xFFFF of a moment between the two readings.
  const uint32_t value = static_cast<uint32_t>(std::stoul(salt, nullptr, 16));
  const uint32_t first = static_cast<uint32_t>(before) >> 4 & 0xFFFF;
  const uint32_t span = static_cast<uint32_t>((after - before) >> 4) + 1;
  EXPECT_LE((value - first) & 0xFFFF, span) << salt;
}

// The user name is read from byte 16 up to its NUL or the payload's end, at
// most 255 characters, and compared exactly.
TEST_F(ProcessorFixture, UserNameIsReadUpToItsEndAndCompared) {
  const std::string longUser(255, 'u');
  struct Case {
    const char *what;
    std::string configured;
    std::string sentName; // bytes after the digest, as sent
    int32_t reply;
    std::string text;
  } cases[] = {
      {"name and NUL", "admin", TextWithNul("admin"), kSgLoginAccepted, ""},
      {"name without NUL", "admin", "admin", kSgLoginAccepted, ""},
      {"bytes after the NUL", "admin", TextWithNul("admin") + "junk", kSgLoginAccepted, ""},
      {"case differs", "admin", TextWithNul("Admin"), kSgLoginRefused, TextWithNul("Unknown User.")},
      {"prefix", "admin", TextWithNul("adm"), kSgLoginRefused, TextWithNul("Unknown User.")},
      {"empty name, user set", "admin", std::string(1, '\0'), kSgLoginRefused, TextWithNul("Unknown User.")},
      {"longer than 255", longUser, longUser + "vvvv", kSgLoginAccepted, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.configured, "pw");
    const std::string salt = Salt();
    Bytes payload = LoginPayload(salt, "pw", "");
    payload.resize(kSgDigestSize);
    payload.insert(payload.end(), c.sentName.begin(), c.sentName.end());
    SentFrame f = Deliver(kSgLogin, payload);
    EXPECT_EQ(c.reply, f.id);
    EXPECT_EQ(c.text, f.Text());
    EXPECT_EQ(static_cast<int32_t>(c.text.size()), f.length);
  }
}

// The salt and the password are joined and cut at 255 characters before
// they are hashed.
TEST_F(ProcessorFixture, DigestOfSaltAndPasswordCutAt255) {
  const std::string password(300, 'p');
  Make("op", password);
  const std::string salt = Salt();
  EXPECT_EQ(kSgLoginAccepted, Deliver(kSgLogin, LoginPayload(salt, password.substr(0, 255), "op")).id);
  // The stored password itself holds 255 characters: 251 follow the salt.
  Bytes whole = LoginPayload(salt, "", "op");
  std::unique_ptr<Hash> digest(CreateMD5Hash((salt + password.substr(0, 251)).c_str()));
  std::memcpy(whole.data(), digest->Digest(), kSgDigestSize);
  EXPECT_EQ(kSgLoginAccepted, Deliver(kSgLogin, whole).id);
}

// Transaction replies: the answer's address and PDU, PDUs above 255 bytes
// refused rather than cut, transport failures and long texts.
TEST_F(ProcessorFixture, TransactionReplies) {
  struct Case {
    const char *what;
    std::function<MBResult *()> answer;
    int32_t reply;
    Bytes payload;
  } cases[] = {
      {"complete", [] { return new PduResult(9, {0x03, 0x02, 0x12, 0x34}); }, kSgTransactionDone,
       {9, 0x03, 0x02, 0x12, 0x34}},
      {"255 PDU bytes", [] { return new PduResult(1, Bytes(255, 0xAB)); }, kSgTransactionDone, {}},
      {"256 PDU bytes", [] { return new PduResult(1, Bytes(256, 0xAB)); }, kSgTransactionFailed, {}},
      {"time-out", [] { return CreateMBResultError("TimeOut", 2); }, kSgTransactionFailed, {}},
      {"long error text", [] { return CreateMBResultError(std::string(255, 'e').c_str(), 3); },
       kSgTransactionFailed, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Make("", "");
    ASSERT_EQ(kSgLoginAccepted, Deliver(kSgLogin, LoginPayload(Salt(), "", "")).id);
    parent.SetAnswer([&](const uint8_t *, int32_t, int32_t) { return c.answer(); });
    SentFrame f = Deliver(kSgTransaction, TransactionPayload(9, {0x03, 0, 0, 0, 1}));
    EXPECT_EQ(c.reply, f.id);
    EXPECT_EQ(static_cast<int32_t>(f.payload.size()), f.length);
    if (!c.payload.empty()) {
      EXPECT_EQ(c.payload, f.payload);
    }
  }
  // What the cases above sent besides the bytes they name.
  Make("", "");
  ASSERT_EQ(kSgLoginAccepted, Deliver(kSgLogin, LoginPayload(Salt(), "", "")).id);
  parent.SetAnswer([](const uint8_t *, int32_t, int32_t) { return new PduResult(7, Bytes(255, 0xAB)); });
  SentFrame full = Deliver(kSgTransaction, TransactionPayload(7, {0x03}));
  ASSERT_EQ(256u, full.payload.size());
  EXPECT_EQ(7, full.payload[0]);
  parent.SetAnswer([](const uint8_t *, int32_t, int32_t) { return new PduResult(7, Bytes(256, 0xAB)); });
  EXPECT_EQ(TextWithNul("Modbus Transaction error:answer of 256 bytes is too long"),
            Deliver(kSgTransaction, TransactionPayload(7, {0x03})).Text());
  parent.SetAnswer([](const uint8_t *, int32_t, int32_t) { return CreateMBResultError("TimeOut", 2); });
  EXPECT_EQ(TextWithNul("Modbus Transaction error:TimeOut"),
            Deliver(kSgTransaction, TransactionPayload(7, {0x03})).Text());
  // Texts are cut at 255 characters and keep their NUL.
  parent.SetAnswer(
      [](const uint8_t *, int32_t, int32_t) { return CreateMBResultError(std::string(255, 'e').c_str(), 3); });
  SentFrame cut = Deliver(kSgTransaction, TransactionPayload(7, {0x03}));
  ASSERT_EQ(256u, cut.payload.size());
  EXPECT_EQ(0, cut.payload.back());
  EXPECT_EQ("Modbus Transaction error:" + std::string(230, 'e'), std::string(cut.Text().c_str()));
}

// The request reaches the parent as address byte 4 and PDU bytes 5...; the
// first four bytes are not read.
TEST_F(ProcessorFixture, TransactionRequestLayout) {
  Make("", "");
  ASSERT_EQ(kSgLoginAccepted, Deliver(kSgLogin, LoginPayload(Salt(), "", "")).id);
  EXPECT_EQ(kSgTransactionDone, Deliver(kSgTransaction, {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x06}).id);
  EXPECT_EQ(kSgTransactionDone, Deliver(kSgTransaction, {1, 2, 3, 4, 0xF7, 0x10, 0x00, 0x01}).id);
  auto requests = parent.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(0x11, requests[0].address);
  EXPECT_EQ(Bytes({0x06}), requests[0].pdu);
  EXPECT_EQ(0xF7, requests[1].address);
  EXPECT_EQ(Bytes({0x10, 0x00, 0x01}), requests[1].pdu);
}

// Refused requests never reach the parent.
TEST_F(ProcessorFixture, RefusedTransactionsNeverReachTheParent) {
  Make("admin", "secret");
  const std::string notIn = TextWithNul("Not Logged In.");
  // Not logged in yet.
  EXPECT_EQ(notIn, Deliver(kSgTransaction, TransactionPayload(1, {0x03})).Text());
  const std::string salt = Salt();
  // A refused login does not log in.
  EXPECT_EQ(kSgLoginRefused, Deliver(kSgLogin, LoginPayload(salt, "wrong", "admin")).id);
  EXPECT_EQ(notIn, Deliver(kSgTransaction, TransactionPayload(1, {0x03})).Text());
  EXPECT_EQ(kSgLoginAccepted, Deliver(kSgLogin, LoginPayload(salt, "secret", "admin")).id);
  EXPECT_EQ(kSgTransactionDone, Deliver(kSgTransaction, TransactionPayload(1, {0x03})).id);
  // Any refusal since the last acceptance ends the login.
  EXPECT_EQ(kSgLoginRefused, Deliver(kSgLogin, Bytes(16, 0)).id);
  EXPECT_EQ(notIn, Deliver(kSgTransaction, TransactionPayload(1, {0x03})).Text());
  EXPECT_EQ(1u, parent.Requests().size());
}

} // namespace
