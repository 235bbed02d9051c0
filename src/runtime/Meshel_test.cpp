// The web-service gateway transport against a stand-in service: a small
// Python http.server handler on a loopback port that records every request
// path and answers from files the test writes. md5sum gives the login texts.
#include "runtime/Meshel.h"

#include "base/LogRecord.h"
#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "net/HTTPClient.h"
#include "net/HTTPTestPeer.h"
#include "net/SerialTestPeers.h"
#include "net/TcpTestPeer.h"
#include "runtime/MeshelStandIn_test.h"
#include "runtime/ServerGatewayNet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using MeshelBytes = std::vector<uint8_t>;

constexpr const char *kUser = "engineer";
constexpr const char *kPassword = "Sup3r!Secret";
// Names the session under login.response.sessionID, where Login looks for it; the expected write
// paths below repeat this id.
constexpr const char *kSessionAnswer = R"({"login":{"response":{"sessionID":"S3SS10N"}}})";

// Computes the digest outside the program, so the login texts are checked against an independent
// MD5. The text stands in single quotes for the shell and so must not contain one. md5sum prints
// more after the 32 hex digits, hence the cut; a failed run gives an empty text.
std::string Md5Text(const std::string &text) {
  std::optional<std::string> out = RunPeer("printf '%s' '" + text + "' | md5sum");
  return out ? out->substr(0, 32) : "";
}

// One stand-in service for the whole suite (Python takes its time to start);
// each test begins with no requests and the good login answer.
class MeshelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    havePython_ = HavePython();
    if (!havePython_)
      return;
    folder_ = new TempFolder;
    folder_->Write("service.py", kStandInService);
    service_ = new PeerProcess({"python3", *folder_ / "service.py", folder_->Path()});
    // The service binds port 0, lets the system choose, and prints the result as its first line.
    // Text that is no number gives 0, which SetUp rejects.
    port_ = std::atoi(service_->ReadLine().c_str());
  }
  static void TearDownTestSuite() {
    // The service goes before the folder its handler reads and writes. Without Python both
    // pointers are still null, and deleting them does nothing.
    delete service_;
    delete folder_;
    service_ = nullptr;
    folder_ = nullptr;
  }
  void SetUp() override {
    SKIP_WITHOUT_PEER(havePython_, "python3");
    ASSERT_GT(port_, 0);
    // The pause is process-wide. At 0 the case that makes the TCP form send twice does not wait;
    // TearDown puts the 200 ms back for other tests.
    SetMeshelRetryPause(0);
    folder_->Write("requests", "");
    folder_->Write("login", kSessionAnswer);
    folder_->Write("write", "");
  }
  void TearDown() override { SetMeshelRetryPause(200); }

  RefHolder<Meshel> Make(bool tcpForm, int port = 0) {
    RefHolder<Meshel> net(CreateMeshelNet());
    net->Configure("127.0.0.1", port ? port : port_, kUser, kPassword, 42, tcpForm);
    return net;
  }
  void Answer(const std::string &body) { folder_->Write("write", body); }
  // Returns the recorded paths in order of arrival. The handler closes the file before it answers,
  // so the path of an answered request is already there.
  std::vector<std::string> Requests() {
    std::vector<std::string> lines;
    std::string all = folder_->Read("requests");
    for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(all.substr(start, end - start));
    return lines;
  }
  // The last two arguments, 1 and 0, have no effect here: this transport ignores both parameters.
  static RefHolder<MBResult> Transact(Meshel &net, int unit, const MeshelBytes &pdu) {
    return RefHolder<MBResult>(net.MBTransaction(unit, pdu.data(), static_cast<int>(pdu.size()), 1, 0));
  }
  static MeshelBytes Pdu(MBResult &r) { return MeshelBytes(r.GetPDU(), r.GetPDU() + r.GetPDULength()); }
  // The two digests follow each other without a separator, as Login builds them.
  static std::string LoginPath() {
    return "/services/user.ks/login?user=" + Md5Text(kUser) + Md5Text(kPassword);
  }

  static inline bool havePython_ = false;
  static inline TempFolder *folder_ = nullptr;
  static inline PeerProcess *service_ = nullptr;
  static inline int port_ = 0;
  // Must be declared before quillonHome_, which needs its path. Each test gets its own data
  // folder, so an error file left by one test cannot satisfy another.
  TempFolder home_;
  ScopedEnv quillonHome_{"QUILLON_HOME", home_.Path()};
};

TEST_F(MeshelTest, TcpFormLogsInOnceAndNumbersItsFrames) {
  SetMeshelTransactionCounter(1);
  RefHolder<Meshel> net = Make(true);
  EXPECT_STREQ(net->GetName(), "Meshel");
  // 7 header bytes and a 4-byte PDU. The header's length field is 5, as it counts the unit byte as
  // well.
  Answer(R"({"responseData":"0001000000050903020007"})");
  RefHolder<MBResult> r = Transact(*net, 9, {0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(Pdu(*r), (MeshelBytes{0x03, 0x02, 0x00, 0x07}));
  EXPECT_EQ(r->GetFrameLength(), 11);
  EXPECT_EQ(r->GetAddress(), 9) << "the unit the reply names";
  int length = 0;
  const uint8_t *tx = net->GetLastTx(length);
  // Counter 1, then length 6 for the unit and 5 PDU bytes, then unit 9 and the PDU.
  EXPECT_EQ(MeshelBytes(tx, tx + length), (MeshelBytes{0, 1, 0, 0, 0, 6, 9, 3, 0, 0, 0, 1}));

  r = Transact(*net, 9, {0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  const std::string write = "/services/file.ks/writeRawDataToDevice?user=S3SS10N&deviceID=42&timeout=5000&data=";
  // A single login before two writes shows that the session is reused, and the second frame
  // carries counter 2.
  EXPECT_EQ(Requests(), (std::vector<std::string>{LoginPath(), write + "00010000000609" + "0300000001",
                                                  write + "00020000000609" + "0300000001"}));
}

TEST_F(MeshelTest, RtuFormCarriesTheFrameWithItsCrcAndTakesTheReplyUnchecked) {
  RefHolder<Meshel> net = Make(false);
  // 7 bytes: without the address in front and the 2 CRC bytes at the end, the 4-byte PDU remains.
  // The frame names device 1 although 9 is asked, to show which of them the result reports.
  Answer(R"({"responseData":"0103020007F9B4"})");
  RefHolder<MBResult> r = Transact(*net, 9, {0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(MeshelBytes(r->GetFrame(), r->GetFrame() + r->GetFrameLength()),
            (MeshelBytes{0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0xB4}));
  EXPECT_EQ(Pdu(*r), (MeshelBytes{0x03, 0x02, 0x00, 0x07}));
  EXPECT_EQ(r->GetAddress(), 1) << "the device the reply frame names";
  std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The request ends in its CRC with the low byte first, 85 42.
  EXPECT_EQ(requests[1], "/services/file.ks/writeRawData?user=S3SS10N&driverID=42&timeout=500&data=0903000000018542");
}

TEST_F(MeshelTest, AccessDeniedEndsTheSessionAndTheNextTransactionLogsInAgain) {
  RefHolder<Meshel> net = Make(false);
  // This is also a JSON error, so the test relies on the denial being looked for before the
  // "error" field; otherwise the session would stay open and the text would be a device error.
  Answer(R"({"error":"Access denied"})");
  RefHolder<MBResult> r = Transact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(r->GetStatus(), 3);
  EXPECT_STREQ(r->GetErrorText(), "The session has Timed-Out, please try again");
  Answer(R"({"responseData":"010302000AB9B4"})");
  r = Transact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  std::vector<std::string> requests = Requests();
  // Login, denied write, login, write: the denied transaction fails without sending again, and
  // only the next call renews the session.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2], LoginPath());
}

TEST_F(MeshelTest, AnswersThatAreNoReply) {
  struct Case {
    bool tcpForm;
    std::string answer;
    int status;
    std::string text;
    size_t writes; // write requests the transaction sent
  };
  // The TCP form repeats a request answered with an error, hence 2 writes against 1. The short
  // replies each miss by one byte: 2 bytes less address and CRC give -1, and 6 bytes less the
  // 7-byte header give -1.
  const std::vector<Case> cases = {
      {true, R"({"error":"Device 9 not responding"})", 3, "Meshel Device Error::Device 9 not responding", 2},
      {false, R"({"error":"Device 9 not responding"})", 3, "Meshel Device Error::Device 9 not responding", 1},
      {false, R"({"result":"fine"})", 3, "Unknown Meshel response", 1},
      {false, "not json at all", 3, "Unknown Meshel response", 1},
      {false, R"({"responseData":"0103"})", 5, "Meshel response too short (2)", 1},
      {true, R"({"responseData":"000100000003"})", 5, "Meshel response too short (6)", 1},
  };
  for (const Case &c : cases) {
    folder_->Write("requests", "");
    RefHolder<Meshel> net = Make(c.tcpForm);
    Answer(c.answer);
    RefHolder<MBResult> r = Transact(*net, 9, {0x03, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(r->GetStatus(), c.status) << c.answer;
    EXPECT_EQ(std::string(r->GetErrorText()), c.text);
    // The 1 is the login, which each case needs because it makes a new transport.
    EXPECT_EQ(Requests().size(), 1 + c.writes) << c.answer;
  }
}

TEST_F(MeshelTest, LoginFailuresAreSendFailuresAndTheNextTransactionTriesAgain) {
  RefHolder<Meshel> net = Make(false);
  Answer(R"({"responseData":"010302000AB9B4"})");
  // 12 characters, one fewer than the shortest answer Login tries to parse.
  folder_->Write("login", R"({"a":"1234"})");
  RefHolder<MBResult> r = Transact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(r->GetStatus(), 4);
  EXPECT_STREQ(r->GetErrorText(), "HTTP Response to short (12)");

  // Long enough to be parsed, but the field is called session instead of sessionID, so the lookup
  // fails.
  const std::string unreadable = R"({"login":{"response":{"session":"x"}}})";
  folder_->Write("login", unreadable);
  r = Transact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(r->GetStatus(), 4);
  EXPECT_EQ(std::string(r->GetErrorText()).rfind("JsonInterpreter::", 0), 0u) << r->GetErrorText();
  // The unreadable answer is kept for the user in the data folder.
  EXPECT_EQ(home_.Read(kMeshelErrorFileName), unreadable);

  folder_->Write("login", kSessionAnswer);
  EXPECT_EQ(Transact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01})->GetStatus(), 1);
  // Two failed logins without a write, then a login and its write.
  EXPECT_EQ(Requests().size(), 4u);
}

TEST_F(MeshelTest, NoAnswerIsKeptInTheDataFolderNotTheWorkingFolder) {
  int closedPort;
  {
    // Borrows a free port and gives it up at the end of the block, so that connecting to it is
    // refused.
    LoopbackListener closed;
    closedPort = closed.Port();
  }
  RefHolder<Meshel> net = Make(false, closedPort);
  RefHolder<MBResult> r = Transact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  // The login is the first request to fail, hence 4; a write without an answer would give 3.
  EXPECT_EQ(r->GetStatus(), 4);
  EXPECT_STREQ(r->GetErrorText(), "Meshel No Response: Error connecting");
  EXPECT_EQ(home_.Read(kMeshelErrorFileName), "Meshel No Response: Error connecting");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / kMeshelErrorFileName));
}

TEST_F(MeshelTest, RequestsTooLongAreRefusedBeforeAnyWriteGoesOut) {
  RefHolder<Meshel> net = Make(false);
  Answer(R"({"responseData":"010302000AB9B4"})");
  // Longer than a frame: refused before the login.
  RefHolder<MBResult> r = Transact(*net, 1, MeshelBytes(Meshel::kMaxFrame, 0x10));
  // The size check adds the 7 header bytes in both forms, so 1017 PDU bytes are the most that
  // pass.
  EXPECT_EQ(r->GetStatus(), 5);
  EXPECT_STREQ(r->GetErrorText(), "Meshel command(len=1024), exceeds max length");
  EXPECT_TRUE(Requests().empty());
  // A frame whose query the HTTP client's request cannot hold.
  r = Transact(*net, 1, MeshelBytes(300, 0x10));
  // 300 bytes pass the frame check but become 606 hex digits in the query. The client refuses that
  // only after the login, so the status is that of a failed write.
  EXPECT_EQ(r->GetStatus(), 3);
  EXPECT_EQ(std::string(r->GetErrorText()).rfind("Meshel No Response: Request too long", 0), 0u)
      << r->GetErrorText();
  EXPECT_EQ(Requests(), std::vector<std::string>{LoginPath()});
}

TEST_F(MeshelTest, PasswordsNeverReachTheLog) {
  serialtest::LogCapture log;
  RefHolder<Meshel> net = Make(false);
  Answer(R"({"result":"fine"})");
  Transact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  // Too short to hold a session. Configure ends the open session, so this second login runs and
  // its failure is covered too.
  folder_->Write("login", "short");
  net->Configure("127.0.0.1", port_, kUser, kPassword, 42, true);
  Transact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});

  int closedPort;
  {
    LoopbackListener closed;
    closedPort = closed.Port();
  }
  RefHolder<ServerGatewayNet> gateway(CreateServerGatewayNet());
  gateway->Configure("127.0.0.1", closedPort, kUser, kPassword, 1);
  RefHolder<MBResult>(gateway->MBTransaction(1, reinterpret_cast<const uint8_t *>("\x03\x00\x00\x00\x01"), 5, 1, 0));

  const std::string digest = Md5Text(kPassword);
  std::vector<std::string> texts = log.Texts(kLogRMsg, "MeshelImpl");
  // One line for each of the two logins.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "HTTP GetSession request http://127.0.0.1:" + std::to_string(port_) +
                          "/services/user.ks/login?user=" + Md5Text(kUser) + std::string(32, '*'));
  for (uint32_t kind = 0; kind < kLogKindCount; ++kind)
    for (const char *category : {"MeshelImpl", "ServerGatewayNetImpl"})
      for (const std::string &text : log.Texts(kind, category)) {
        EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
        EXPECT_EQ(text.find(digest), std::string::npos) << text;
      }
  // Guards the search above against passing merely because nothing was captured.
  EXPECT_FALSE(log.Texts(kLogW, "MeshelImpl").empty()) << "the unknown answer is logged";
}

// The HTTP client of a host and port, counted.
TEST(MeshelClients, ConfigureMakesAClientOnlyForANewHostOrPort) {
  // Records each call of the maker; no transaction runs, so only Configure can cause one.
  std::vector<std::string> made;
  RefHolder<Meshel> net(CreateMeshelNet([&made](const char *host, int port) {
    made.push_back(std::string(host) + ":" + std::to_string(port));
    return CreateHTTPClient(host, port);
  }));
  net->Configure("localhost", 80, "", "", 0, false);
  // Only user, password, driver and form change here, so the client stays: four calls make three
  // clients. The first call makes one although host and port equal the defaults, because none
  // exists yet.
  net->Configure("localhost", 80, "u", "p", 1, true);
  net->Configure("localhost", 8080, "u", "p", 1, true);
  net->Configure("gateway.local", 8080, "u", "p", 1, true);
  EXPECT_EQ(made, (std::vector<std::string>{"localhost:80", "localhost:8080", "gateway.local:8080"}));
}

} // namespace
