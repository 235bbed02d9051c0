#include "brennic/MBProcessor.h"

#include "brennic/GatewayTestPeer.h"
#include "brennic/LoginLimiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A processor over a recording connection: what it would send is in sent.
class ProcessorFixture : public ::testing::Test {
protected:
  void Make(const std::string &user, const std::string &password) {
    shut = false;
    limit = 0;
    auto *connection = new RecordingShpSocket(&sent, &shut, &limit);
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
  bool shut = false;
  uint32_t limit = 0;
  RefHolder<MBProcessor> processor;
  SHPReceiver *receiver = nullptr;
};

// Salts come from the random source: four upper-case hexadecimal digits,
// all but a few of a thousand asked for at once different (a clock would
// repeat or count up).
TEST_F(ProcessorFixture, SaltsAreRandomFourUpperCaseDigits) {
  Make("", "");
  std::set<std::string> distinct;
  int rising = 0;
  uint32_t last = 0;
  for (int i = 0; i < 1000; ++i) {
    SentFrame f = Deliver(kSgSaltRequest, {'x', 'y'});
    ASSERT_EQ(kSgSalt, f.id);
    ASSERT_EQ(kSgSaltSize, f.length);
    ASSERT_EQ(5u, f.payload.size());
    EXPECT_EQ(0, f.payload[4]);
    const std::string salt(f.payload.begin(), f.payload.begin() + 4);
    ASSERT_EQ(std::string::npos, salt.find_first_not_of("0123456789ABCDEF")) << salt;
    distinct.insert(salt);
    const uint32_t value = static_cast<uint32_t>(std::stoul(salt, nullptr, 16));
    rising += i > 0 && value > last && value - last < 0x100;
    last = value;
  }
  // 1000 draws of 16 bits repeat about 8 times.
  EXPECT_GT(distinct.size(), 960u);
  EXPECT_LT(rising, 50);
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
  const std::string next = Salt();
  Bytes whole = LoginPayload(next, "", "op");
  std::unique_ptr<Hash> digest(CreateMD5Hash((next + password.substr(0, 251)).c_str()));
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
  EXPECT_EQ(kSgLoginAccepted, Deliver(kSgLogin, LoginPayload(Salt(), "secret", "admin")).id);
  EXPECT_EQ(kSgTransactionDone, Deliver(kSgTransaction, TransactionPayload(1, {0x03})).id);
  // A refused login ends the conversation: nothing more is answered.
  EXPECT_EQ(kSgLoginRefused, Deliver(kSgLogin, Bytes(16, 0)).id);
  EXPECT_TRUE(shut);
  sent.clear();
  receiver->OnReceive(kSgTransaction, TransactionPayload(1, {0x03}).data(), 6);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(1u, parent.Requests().size());
}

// Every refusal is answered and ends the conversation: the connection is
// shut down, and nothing sent afterwards is answered or forwarded.
TEST_F(ProcessorFixture, RefusedLoginEndsTheConversation) {
  struct Case {
    const char *what;
    bool salt;
    std::function<Bytes(const std::string &salt)> login;
    std::string text;
  } cases[] = {
      {"no salt", false, [](const std::string &) { return LoginPayload("0000", "secret", "admin"); }, "No salt."},
      {"16 bytes", true, [](const std::string &) { return Bytes(16, 0); }, "Authorization format error."},
      {"another user", true, [](const std::string &s) { return LoginPayload(s, "secret", "guest"); },
       "Unknown User."},
      {"wrong password", true, [](const std::string &s) { return LoginPayload(s, "secreT", "admin"); },
       "Wrong Password."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Make("admin", "secret");
    const std::string salt = c.salt ? Salt() : "";
    EXPECT_FALSE(shut);
    SentFrame f = Deliver(kSgLogin, c.login(salt));
    EXPECT_EQ(kSgLoginRefused, f.id);
    EXPECT_EQ(TextWithNul(c.text), f.Text());
    EXPECT_TRUE(shut);
    sent.clear();
    for (int32_t id : {kSgSaltRequest, kSgLogin, kSgTransaction, 77}) {
      const Bytes any = TransactionPayload(1, {0x03});
      receiver->OnReceive(id, any.data(), static_cast<int32_t>(any.size()));
    }
    EXPECT_TRUE(sent.empty());
  }
  EXPECT_TRUE(parent.Requests().empty());
}

// A salt serves one login: a second login on it, even after an accepted
// one, is refused with "No salt." and ends the conversation.
TEST_F(ProcessorFixture, SaltServesOneLogin) {
  Make("admin", "secret");
  const std::string salt = Salt();
  EXPECT_EQ(kSgLoginAccepted, Deliver(kSgLogin, LoginPayload(salt, "secret", "admin")).id);
  EXPECT_FALSE(shut);
  EXPECT_EQ(TextWithNul("No salt."), Deliver(kSgLogin, LoginPayload(salt, "secret", "admin")).Text());
  EXPECT_TRUE(shut);
}

// Before a login a frame may announce 1024 payload bytes, after it as many
// as the transport takes. The frame layer's error frame (a longer header)
// is logged and ends the conversation without an answer.
TEST_F(ProcessorFixture, FrameLimitBeforeAndAfterLogin) {
  Make("admin", "secret");
  EXPECT_EQ(MBProcessor::kMaxFrameBeforeLogin, limit);
  EXPECT_EQ(1024u, limit);
  // The longest login fits with room to spare.
  EXPECT_LT(static_cast<uint32_t>(kSgLoginUserOffset + kSgTextSize), limit);
  EXPECT_EQ(kSgLoginAccepted, Deliver(kSgLogin, LoginPayload(Salt(), "secret", "admin")).id);
  EXPECT_EQ(kShpMaxPayload, limit);

  Make("admin", "secret");
  sent.clear();
  const std::string error = TextWithNul("Error SHP packet size=1025");
  receiver->OnReceive(kShpErrorId, reinterpret_cast<const uint8_t *>(error.data()),
                      static_cast<int32_t>(error.size()));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(shut);
  EXPECT_TRUE(parent.WaitForLine("Receive Error(Error SHP packet size=1025)"));
}

// A clock the test moves.
struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  LoginLimiter::Clock Clock() {
    return [this] { return now; };
  }
};

// Processors of several connections sharing one limiter, as a server's do.
class LimitedFixture : public ::testing::Test {
protected:
  // One connection from peer: a salt request (unless salt is false), then
  // the login of password on that salt, or the recorded login when given.
  // The reply text, "" when none.
  std::string Attempt(const std::string &peer, const std::string &password, bool salt = true,
                      const Bytes &recorded = {}) {
    std::vector<SentFrame> sent;
    auto *connection = new RecordingShpSocket(&sent);
    MBProcessorSetup setup;
    setup.user = "admin";
    setup.password = "secret";
    setup.limiter = limiter.get();
    setup.peer = peer.c_str();
    RefHolder<MBProcessor> processor(CreateMBProcessorOver(&parent, setup, connection));
    SHPReceiver *receiver = connection->Receiver();
    std::string saltText = "0000";
    if (salt) {
      receiver->OnReceive(kSgSaltRequest, nullptr, 0);
      saltText = std::string(sent.back().payload.begin(), sent.back().payload.begin() + 4);
    }
    const Bytes login = recorded.empty() ? LoginPayload(saltText, password, "admin") : recorded;
    sent.clear();
    receiver->OnReceive(kSgLogin, login.data(), static_cast<int32_t>(login.size()));
    if (sent.empty())
      return "";
    return sent.back().id == kSgLoginAccepted ? "accepted" : std::string(sent.back().Text().c_str());
  }
  int LimitLines(const std::string &peer) {
    int n = 0;
    for (const std::string &line : parent.Lines())
      n += line == "Too many failed logins from " + peer + ": refused.";
    return n;
  }

  ManualClock clock;
  std::unique_ptr<LoginLimiter> limiter{CreateLoginLimiter(clock.Clock())};
  TestGatewayParent parent;
};

// Five failed logins a second per peer; the sixth is refused whatever its
// password, logged once a second, and another peer is not held up. Accepted
// logins do not count; a second later the peer may try again.
TEST_F(LimitedFixture, FiveFailuresASecondPerPeer) {
  const std::string tooMany = "Too many failed logins.";
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ("Wrong Password.", Attempt("10.0.0.9", "guess")) << i;
  EXPECT_EQ(tooMany, Attempt("10.0.0.9", "secret"));
  EXPECT_EQ(tooMany, Attempt("10.0.0.9", "guess"));
  EXPECT_EQ(1, LimitLines("10.0.0.9"));
  EXPECT_EQ("accepted", Attempt("10.0.0.8", "secret"));
  EXPECT_EQ("Wrong Password.", Attempt("10.0.0.8", "guess"));

  clock.now += std::chrono::milliseconds(999);
  EXPECT_EQ(tooMany, Attempt("10.0.0.9", "secret"));
  EXPECT_EQ(1, LimitLines("10.0.0.9"));
  clock.now += std::chrono::milliseconds(1);
  EXPECT_EQ("accepted", Attempt("10.0.0.9", "secret"));
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ("accepted", Attempt("10.0.0.9", "secret")) << i;
  // A login without a salt is refused before it could count.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ("No salt.", Attempt("10.0.0.9", "secret", false)) << i;
  EXPECT_EQ("accepted", Attempt("10.0.0.9", "secret"));
  // Still limited, the peer's refusals are logged again a second later.
  for (int i = 0; i < 5; ++i)
    Attempt("10.0.0.9", "guess");
  EXPECT_EQ(tooMany, Attempt("10.0.0.9", "secret"));
  EXPECT_EQ(2, LimitLines("10.0.0.9"));
}

// Salts asked for and left unused count as failed attempts: otherwise a
// recorded salt could be fished for by asking for salts alone.
TEST_F(LimitedFixture, UnusedSaltsCountAsFailures) {
  std::vector<SentFrame> sent;
  auto *connection = new RecordingShpSocket(&sent);
  MBProcessorSetup setup;
  setup.user = "admin";
  setup.password = "secret";
  setup.limiter = limiter.get();
  setup.peer = "10.0.0.7";
  RefHolder<MBProcessor> fishing(CreateMBProcessorOver(&parent, setup, connection));
  for (int i = 0; i < 5; ++i)
    connection->Receiver()->OnReceive(kSgSaltRequest, nullptr, 0);
  EXPECT_EQ(5u, sent.size());
  EXPECT_EQ("Too many failed logins.", Attempt("10.0.0.7", "secret"));
}

// A recorded salt and digest replayed at the highest rate: a login is only
// tried on five salts a second, so the ~65,536 salts a match takes on
// average need hours.
TEST_F(LimitedFixture, ReplayOfARecordedLoginTakesHours) {
  const Bytes recorded = LoginPayload("1234", "secret", "admin");
  int tried = 0, accepted = 0;
  const int seconds = 20;
  for (int ms = 0; ms < seconds * 1000; ++ms) {
    clock.now += std::chrono::milliseconds(1);
    const std::string reply = Attempt("10.0.0.6", "secret", true, recorded);
    ASSERT_NE("", reply);
    tried += reply != "Too many failed logins.";
    accepted += reply == "accepted";
  }
  EXPECT_GE(tried, LoginLimiter::kFailuresPerSecond * (seconds - 1));
  EXPECT_LE(tried, LoginLimiter::kFailuresPerSecond * (seconds + 1) + accepted);
  const double hoursForAMatch = 65536.0 / (static_cast<double>(tried) / seconds) / 3600.0;
  EXPECT_GT(hoursForAMatch, 3.0);
  // Refusals beyond the limit are logged once a second.
  EXPECT_LE(LimitLines("10.0.0.6"), seconds + 1);
  EXPECT_GE(LimitLines("10.0.0.6"), seconds - 1);
}

} // namespace
