// The accounts client against the stand-in accounts server: every request's
// record, the query replies reaching the caller only on success, the
// connection's life, the server's status replies and the test list items.
#include "accountcore/AccountsIntf.h"

#include "base/ToolsException.h"
#include "cloud/MakerServerSession.h"
#include "cloud/ServerHosts.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/TransactionPeers_test.h"
#include "cloud/UdpIDserver.h"
#include "cloud/testkit/AccountsServerKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class AccountsTest : public testing::Test {
protected:
  void SetUp() override {
    // A client asks for the server's identity over UDP before it connects, so without the identity
    // side up every request would fail for the wrong reason.
    ASSERT_TRUE(server_.Kit().IdentityServerUp());
    SetAccountsServerHost("127.0.0.1");
    ASSERT_EQ(server_.Port(), GetAccountsServerPort());
    server_.AddAccount(Alice());
    // Credits mapped to their price in cents. An amount outside this table has no price, which a
    // later test uses to get a refusal.
    for (auto [credits, price] : {std::pair{100, 1550}, {1000, 10000}, {2000, 19000}, {5000, 45000}})
      server_.SetPrice(credits, price);
  }
  // The lookups outlive the fixture, so they are reset here to keep this test's host and port from
  // leaking into the next one.
  void TearDown() override { ResetServerLookups(); }

  // The expected values in the tests are spelled out from this account, so a change here has to be
  // carried into them. Fields not set here stay empty and travel as empty texts.
  static KitAccount Alice() {
    KitAccount a;
    a.account = "alice@example.com";
    a.password = "Secret-99";
    a.contactName = "Alice Liddell";
    a.companyName = "Looking Glass Ltd";
    a.address1 = "1 Rabbit Hole";
    a.telephone = "555-0100";
    a.notifyAddresses = "support@localhost,alice@example.com";
    a.credits = 12.5f;
    return a;
  }

  // The base port is read once: after a move, read it again.
  static void Reread() {
    // The reset comes first and the host is set again after it, because the reset would drop a
    // host set earlier.
    ResetServerLookups();
    SetAccountsServerHost("127.0.0.1");
  }
  std::unique_ptr<AccountsIntf> Client() { return std::unique_ptr<AccountsIntf>(AccountsIntfFactory()); }

  // Must stay declared before port_, whose initializer asks this server for its port. Members are
  // destroyed in reverse, so the port move also ends while the server still exists.
  AccountsServerKit server_;
  MovedServerPort port_{FixedServerPort::kCloudBase, server_.Port() - 3};
};

AccountRecord Record(const KitAccount &a) {
  AccountRecord r;
  std::snprintf(r.Account, sizeof r.Account, "%s", a.account.c_str());
  std::snprintf(r.Password, sizeof r.Password, "%s", a.password.c_str());
  std::snprintf(r.ContactName, sizeof r.ContactName, "%s", a.contactName.c_str());
  std::snprintf(r.CompanyName, sizeof r.CompanyName, "%s", a.companyName.c_str());
  std::snprintf(r.Address1, sizeof r.Address1, "%s", a.address1.c_str());
  std::snprintf(r.Telephone, sizeof r.Telephone, "%s", a.telephone.c_str());
  std::snprintf(r.NotifyAddresses, sizeof r.NotifyAddresses, "%s", a.notifyAddresses.c_str());
  return r;
}

using Strings = std::vector<std::string>;

// One row per operation: what it sends and the fields the stand-in reads
// from its record.
struct RequestCase {
  int32_t id;
  uint32_t version;
  // Returns the call's status and takes the client as an argument, so all rows can run over one
  // connection. The lambdas hold references to the test's locals, which must outlive the table.
  std::function<StatusResult(AccountsIntf &)> call;
  // One string per field, tagged by kind: t text, i signed 32-bit, b byte, u unsigned 64-bit, p
  // the unscrambled password. A nested record opens with r:type/version and closes with "end".
  Strings fields;
  // One letter per top-level field, using the same t, i, b and u, plus A for a nested account
  // record and P for a nested test item. An empty layout means the request carries no fields.
  const char *layout; // for the Python decoder
};

TEST_F(AccountsTest, EveryRequestIsOneRecordOfItsIdWithItsFieldsInOrder) {
  // Sent by two rows. Request600012 copies the reply back over this item, so the Request600013 row
  // after it matches the same expected fields only if the round trip kept them all.
  PstreamableTestClass item;
  std::snprintf(item.Name, sizeof item.Name, "n1");
  item.Value = -7;
  std::snprintf(item.Text, sizeof item.Text, "tx");
  std::snprintf(item.Name2, sizeof item.Name2, "n2");
  item.Time = 133000000000000000ULL;
  // The update row captures this record by reference, so the password written after the table is
  // built is the one sent. That is why the row expects Temp12345Z and not Alice's first password.
  AccountRecord update = Record(Alice());
  std::snprintf(update.Address2, sizeof update.Address2, "Wonderland");
  auto names = std::unique_ptr<MutableNameList>(CreateMutableNameList());
  float f = 0;
  float g = 0;
  float h = 0;
  int32_t i = 0;
  uint8_t b = 0;
  AccountRecord read;
  std::vector<PstreamableTestClass> items;
  const std::string itemTime = "u:133000000000000000";
  const Strings itemFields{"r:1999/201", "t:n1", "i:-7", "t:tx", "t:n2", itemTime, "end"};
  const std::vector<RequestCase> cases{
      {600001, 102, [&](AccountsIntf &c) { return c.Request600001(names.get()); }, {}, ""},
      {600004, 102, [](AccountsIntf &c) { return c.Request600004("four"); }, {"t:four"}, "t"},
      {600003, 102, [](AccountsIntf &c) { return c.CreateAccount("new@x.org", "Pw1"); },
       {"t:new@x.org", "t:Pw1"}, "tt"},
      {600002, 102, [](AccountsIntf &c) { return c.Login("alice@example.com", "Secret-99"); },
       {"t:alice@example.com", "t:Secret-99"}, "tt"},
      {600007, 102, [&](AccountsIntf &c) { return c.GetCredits("alice@example.com", &f); },
       {"t:alice@example.com"}, "t"},
      {600008, 102, [&](AccountsIntf &c) { return c.Request600008("eight", &b, &i); }, {"t:eight"}, "t"},
      {600005, 103, [](AccountsIntf &c) { return c.Request600005("a", 5, "b", "c", "d"); },
       {"t:a", "i:5", "t:b", "t:c", "t:d"}, "tittt"},
      {600017, 102, [](AccountsIntf &c) { return c.PurchaseCredits("alice@example.com", 100, 1550); },
       {"t:alice@example.com", "i:100", "i:1550"}, "tii"},
      {600018, 102, [&](AccountsIntf &c) { return c.GetCreditPrice("alice@example.com", 1000, &i); },
       {"t:alice@example.com", "i:1000"}, "ti"},
      {600025, 102, [&](AccountsIntf &c) { return c.GetCloudHistCosts("alice@example.com", &f, &g, &h); },
       {"t:alice@example.com"}, "t"},
      {600021, 102, [&](AccountsIntf &c) { return c.Request600021("x21", &f); }, {"t:x21"}, "t"},
      {600020, 102, [&](AccountsIntf &c) { return c.Request600020("x20", &f); }, {"t:x20"}, "t"},
      {600019, 102, [&](AccountsIntf &c) { return c.Request600019("x19", &f); }, {"t:x19"}, "t"},
      {600024, 102, [](AccountsIntf &c) { return c.Request600024("x24", 24); }, {"t:x24", "i:24"}, "ti"},
      {600023, 102, [](AccountsIntf &c) { return c.Request600023("x23", 23); }, {"t:x23", "i:23"}, "ti"},
      {600022, 102, [](AccountsIntf &c) { return c.Request600022("x22", -22); }, {"t:x22", "i:-22"}, "ti"},
      {600009, 102, [](AccountsIntf &c) { return c.Request600009("x9", 200, 9); }, {"t:x9", "b:200", "i:9"}, "tbi"},
      {600006, 102, [](AccountsIntf &c) { return c.ResetPassword("alice@example.com", "Temp12345Z"); },
       {"t:alice@example.com", "t:Temp12345Z"}, "tt"},
      {600010, 102, [&](AccountsIntf &c) { return c.GetAccount("alice@example.com", &read); },
       {"t:alice@example.com"}, "t"},
      {600011, 102, [&](AccountsIntf &c) { return c.UpdateAccount("alice@example.com", update); },
       {"t:alice@example.com", "r:1238792/102", "t:alice@example.com", "t:Alice Liddell", "t:Alice Liddell",
        "t:Looking Glass Ltd", "t:1 Rabbit Hole", "t:Wonderland", "t:", "t:555-0100", "t:", "p:Temp12345Z",
        "t:support@localhost,alice@example.com", "end"},
       "tA"},
      {600012, 102, [&](AccountsIntf &c) { return c.Request600012(&item); }, itemFields, "P"},
      {600013, 102, [&](AccountsIntf &c) { return c.Request600013(item); }, itemFields, "P"},
      {600014, 102, [](AccountsIntf &c) { return c.Request600014("x14"); }, {"t:x14"}, "t"},
      {600016, 102, [](AccountsIntf &c) { return c.RedeemCredit("CODE-1", "alice@example.com"); },
       {"t:CODE-1", "t:alice@example.com"}, "tt"},
      {600015, 102, [&](AccountsIntf &c) { return c.Request600015(&items); }, {}, ""},
      {600026, 102,
       [](AccountsIntf &c) { return c.SendAccountReport("alice@example.com", 1, 0xFFFFFFFFFFULL, "alice@example.com"); },
       {"t:alice@example.com", "u:1", "u:1099511627775", "t:alice@example.com"}, "tuut"},
  };
  // The reset password is the one the update then carries.
  std::snprintf(update.Password, sizeof update.Password, "Temp12345Z");
  // The code has to be known to the server before the loop reaches the RedeemCredit row.
  server_.AddRedeemCode("CODE-1", 50);
  std::unique_ptr<AccountsIntf> client = Client();
  for (const RequestCase &c : cases) {
    const StatusResult result = c.call(*client);
    EXPECT_EQ(0, result.code) << c.id << " " << result.text;
    EXPECT_STREQ("Success", result.text) << c.id;
  }
  const std::vector<KitAccountsRequest> seen = server_.Requests();
  // Stops the test on a mismatch, because the loop below indexes both lists with the same n. Equal
  // sizes also show that no call sent a second record.
  ASSERT_EQ(cases.size(), seen.size());
  // Ids 600001 to 600026 make 26 requests; this catches a row dropped from the table, which the
  // size comparison alone would not notice.
  EXPECT_EQ(26u, seen.size());
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].id);
    EXPECT_EQ(cases[n].id, seen[n].requestId);
    EXPECT_EQ(static_cast<uint32_t>(cases[n].id), seen[n].type);
    EXPECT_EQ(cases[n].version, seen[n].version);
    EXPECT_TRUE(seen[n].wellFormed);
    EXPECT_EQ(cases[n].fields, seen[n].fields);
  }
  // One connection served them all.
  EXPECT_EQ(1u, server_.Kit().IdentityQueries());
  EXPECT_EQ(1u, server_.Kit().Connections());

  // A reader of the layout alone, in Python, reads the same fields from
  // the bytes the client sent, the scrambled password included.
  const std::string python = PythonWithModules("struct,crcmod");
  SKIP_WITHOUT_PEER(!python.empty(), "python3 with crcmod");
  std::string arguments;
  for (size_t n = 0; n < cases.size(); ++n) {
    static const char digits[] = "0123456789abcdef";
    // Each argument is layout:hex, parted from the next by a space. A request without fields gets
    // "-", which the script strips, so it reads nothing and then checks that the body is empty.
    arguments += std::string(cases[n].layout[0] ? cases[n].layout : "-") + ":";
    for (uint8_t byte : seen[n].bytes) {
      // High half first, as bytes.fromhex expects: 0x2F becomes "2" and then "f".
      arguments += digits[byte >> 4];
      arguments += digits[byte & 15];
    }
    arguments += ' ';
  }
  // A record is a 12-byte little-endian header (type, version, body length) and its body. A text
  // is a count that includes the final zero, so "four" has count 5. The password frame has a
  // 16-byte header with the key at byte 12; its CRC covers the bytes while still scrambled, so it
  // is checked before the XOR. The asserts on the end position catch bytes left over after the
  // last field.
  const char kDecode[] = R"PY(
import crcmod, struct, sys
crc16 = crcmod.predefined.mkCrcFun('modbus')
def unscramble(d):
    key = d[12]
    if len(d) < 16 or bytes(c ^ key for c in d[:8]) != b'ABCDEFGH':
        return None
    n, = struct.unpack_from('<I', d, 8)
    crc, = struct.unpack_from('<H', d, 14)
    s = d[16:16 + n]
    if crc16(s) != crc:
        return None
    return bytes(c ^ key for c in s)
class R:
    def __init__(s, b, at=0):
        s.t, s.v, n = struct.unpack_from('<IIi', b, at)
        s.b, s.at = b[at + 12:at + 12 + n], 0
    def val(s, f):
        v, = struct.unpack_from(f, s.b, s.at); s.at += struct.calcsize(f); return v
    def text(s):
        c = s.val('<i'); t = s.b[s.at:s.at + c - 1].decode(); assert s.b[s.at + c - 1] == 0; s.at += c; return t
    def sub(s):
        r = R(s.b, s.at); s.at += 12 + len(r.b); return r
for arg in sys.argv[1:]:
    layout, hexa = arg.split(':')
    r = R(bytes.fromhex(hexa)); out = [str(r.t), str(r.v)]
    for k in layout.strip('-'):
        if k == 't': out.append('t:' + r.text())
        elif k == 'i': out.append('i:%d' % r.val('<i'))
        elif k == 'b': out.append('b:%d' % r.val('<B'))
        elif k == 'u': out.append('u:%d' % r.val('<Q'))
        elif k == 'A':
            a = r.sub(); out.append('r:%d/%d' % (a.t, a.v))
            out += ['t:' + a.text() for _ in range(9)]
            n = a.val('<i'); p = unscramble(a.b[a.at:a.at + n]); a.at += n
            out.append('p:' + p.split(b'\0')[0].decode() if p else 'p?')
            out.append('t:' + a.text()); assert a.at == len(a.b); out.append('end')
        elif k == 'P':
            a = r.sub(); out.append('r:%d/%d' % (a.t, a.v))
            out += ['t:' + a.text(), 'i:%d' % a.val('<i'), 't:' + a.text(), 't:' + a.text(), 'u:%d' % a.val('<Q'), 'end']
    assert r.at == len(r.b)
    print('|'.join(out))
)PY";
  std::optional<std::string> out = RunPythonScript(python, kDecode, arguments);
  ASSERT_TRUE(out.has_value());
  // Rebuilds the script's output from the table, one line per request: the row of Request600004
  // gives "600004|102|t:four".
  std::string expected;
  for (const RequestCase &c : cases) {
    expected += std::to_string(c.id) + "|" + std::to_string(c.version);
    for (const std::string &field : c.fields)
      expected += "|" + field;
    expected += "\n";
  }
  EXPECT_EQ(expected, *out);
}

TEST_F(AccountsTest, QueryRepliesReachTheCallerOnlyOnSuccess) {
  std::unique_ptr<AccountsIntf> client = Client();
  server_.SetNameList({"one", "two"});
  server_.SetCloudHistCosts(1.0f, 2.5f, 3.0f);
  auto names = std::unique_ptr<MutableNameList>(CreateMutableNameList());
  // An entry from before the request: with the reply's two names the count must be 3 and "two"
  // must sit at index 2. A list that was replaced would hold 2.
  names->Add("kept");
  ASSERT_EQ(0, client->Request600001(names.get()).code);
  ASSERT_EQ(3, names->Count()); // appended
  EXPECT_STREQ("two", names->Name(2));
  float credits = -1;
  ASSERT_EQ(0, client->GetCredits("alice@example.com", &credits).code);
  EXPECT_FLOAT_EQ(12.5f, credits);
  int32_t price = -1;
  ASSERT_EQ(0, client->GetCreditPrice("alice@example.com", 100, &price).code);
  EXPECT_EQ(1550, price);
  float c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(0, client->GetCloudHistCosts("alice@example.com", &c1, &c2, &c3).code);
  EXPECT_EQ((std::vector<float>{1.0f, 2.5f, 3.0f}), (std::vector<float>{c1, c2, c3}));
  uint8_t flag = 0;
  int32_t value = 0;
  ASSERT_EQ(0, client->Request600008("x", &flag, &value).code);
  EXPECT_EQ(1, flag);
  EXPECT_EQ(42, value);

  // Refused by the server: the out values stay.
  credits = -1;
  StatusResult result = client->GetCredits("nobody@example.com", &credits);
  // The server's own status code and text reach the caller unchanged.
  EXPECT_EQ(600101, result.code);
  EXPECT_STREQ("No such account", result.text);
  EXPECT_EQ(-1, credits);
  price = -1;
  // 7 is not among the amounts priced in SetUp, so the server refuses and price must keep its -1.
  EXPECT_NE(0, client->GetCreditPrice("alice@example.com", 7, &price).code);
  EXPECT_EQ(-1, price);
  AccountRecord record;
  // A marker in the record, to show that a refused GetAccount does not clear it either.
  std::snprintf(record.Account, sizeof record.Account, "untouched");
  EXPECT_NE(0, client->GetAccount("nobody@example.com", &record).code);
  EXPECT_STREQ("untouched", record.Account);
  // Brings the list to 4 entries. The failing request below must leave it there, although the
  // server still has two names to give.
  names->Add("four");
  server_.Kit().SetRefuseText("link down");
  result = client->Request600001(names.get());
  EXPECT_EQ(1, result.code);
  EXPECT_STREQ("link down", result.text);
  EXPECT_EQ(4, names->Count());
}

TEST_F(AccountsTest, TheConnectionIsMadeOnceAndAgainAfterAReplyOne) {
  std::unique_ptr<AccountsIntf> client = Client();
  // Creating the client sends nothing; the identity query belongs to the first request.
  EXPECT_EQ(0u, server_.Kit().IdentityQueries()); // nothing before a request
  float credits = 0;
  ASSERT_EQ(0, client->GetCredits("alice@example.com", &credits).code);
  ASSERT_EQ(0, client->Login("alice@example.com", "Secret-99").code);
  EXPECT_EQ(1u, server_.Kit().IdentityQueries());
  EXPECT_EQ(1u, server_.Kit().Connections());

  // A status reply (10) keeps the connection, whatever its code; code 0 is
  // success with the server's text.
  server_.Kit().SetErrorReply(0, "Done, thank you");
  StatusResult result = client->Login("alice@example.com", "Secret-99");
  EXPECT_EQ(0, result.code);
  EXPECT_STREQ("Done, thank you", result.text);
  // A non-zero code is a failure for the caller but not for the transport, so the connection
  // stays.
  server_.Kit().SetErrorReply(4711, "Account locked");
  result = client->Login("alice@example.com", "Secret-99");
  EXPECT_EQ(4711, result.code);
  EXPECT_STREQ("Account locked", result.text);
  // The null text is what ends the forced reply. Code 0 alone would not, since code 0 with a text
  // was itself a forced reply above.
  server_.Kit().SetErrorReply(0, nullptr);

  // An unexpected reply id to a command keeps it too.
  server_.SetCommandReplyId(930001);
  // This is a command, for which only reply 620001 means success. Any other id gives
  // kCloudUnexpectedReply with that id in the text.
  result = client->Request600014("x");
  EXPECT_EQ(kCloudUnexpectedReply, result.code);
  // The spelling is part of the text the client returns, so the two must change together.
  EXPECT_STREQ("unexpected responce id (930001)", result.text);
  server_.SetCommandReplyId(0);
  // Still the first connection, after two status replies and one unexpected reply id.
  EXPECT_EQ(1u, server_.Kit().Connections());

  // Reply 1: the next request connects again.
  server_.Kit().SetRefuseText("Server busy");
  result = client->Login("alice@example.com", "Secret-99");
  // The failure goes straight to the caller: the client drops the connection but does not send the
  // login again.
  EXPECT_EQ(1, result.code);
  EXPECT_STREQ("Server busy", result.text);
  server_.Kit().SetRefuseText(nullptr);
  EXPECT_EQ(0, client->Login("alice@example.com", "Secret-99").code);
  // Exactly two: one for the first request and one for the login after the failure. A hidden retry
  // would have raised the count.
  EXPECT_EQ(2u, server_.Kit().IdentityQueries());
  EXPECT_EQ(2u, server_.Kit().Connections());
  // A further request shows that the second connection is kept just like the first.
  EXPECT_EQ(0, client->Login("alice@example.com", "Secret-99").code);
  EXPECT_EQ(2u, server_.Kit().Connections());
}

// A query waits 3000 ms for its reply; a later one is reply 1 and the next
// request connects again.
TEST_F(AccountsTest, AQueryReplyLaterThanItsWaitFailsAndTheNextRequestReconnects) {
  std::unique_ptr<AccountsIntf> client = Client();
  // Connects before the delay is set, so that the delay hits the query's reply and not the setup
  // of the connection.
  ASSERT_EQ(0, client->Login("alice@example.com", "Secret-99").code);
  // Lies between the two waits, 3000 ms for queries and 10000 ms for commands. The query fails
  // only if it uses its own wait; with the command's wait it would succeed after 7 seconds.
  server_.Kit().SetReplyDelay(7000);
  float credits = -1;
  StatusResult result = client->GetCredits("alice@example.com", &credits);
  EXPECT_EQ(1, result.code);
  EXPECT_EQ(-1, credits);
  server_.Kit().SetReplyDelay(0);
  EXPECT_EQ(0, client->GetCredits("alice@example.com", &credits).code);
  EXPECT_FLOAT_EQ(12.5f, credits);
  // One query for the login's connection and one for the reconnect after the timeout.
  EXPECT_EQ(2u, server_.Kit().IdentityQueries());
}

TEST_F(AccountsTest, AnUnreachableServerGivesNotOnLineOrTheFixedConnectText) {
  {
    // Nobody answers the identity query.
    MovedServerPort silent(FixedServerPort::kCloudBase, SilentUdpPort() - 3);
    Reread();
    std::unique_ptr<AccountsIntf> client = Client();
    const StatusResult result = client->Login("alice@example.com", "x");
    EXPECT_EQ(kCloudNotConnected, result.code);
    // The text names the host, which tells this case from the refused connection below; the code
    // is the same for both.
    EXPECT_STREQ("Accounts Server (127.0.0.1) Not On-Line", result.text);
  }
  {
    // The identity query is answered, the connection refused: a UDP
    // identity server on a port whose TCP side is held without a listener.
    std::unique_ptr<UdpIDserver> identity;
    // The callback tries to open the UDP side on the offered port and accepts it only if the
    // server really got that number. The server is held outside the callback, so it goes on
    // answering during the login below.
    const std::unique_ptr<RefusingTcpPort> refusing = RefuseWithUdpTwin([&](int port) {
      identity.reset(UdpIDserverFactory(port, "AccountsServerKit", 1, "127.0.0.1"));
      return identity->LocalPort() == port;
    });
    ASSERT_TRUE(refusing);
    const int32_t port = refusing->Port();
    // The same step of 3 as in the fixture, so that the accounts port lands on the refusing one.
    MovedServerPort moved(FixedServerPort::kCloudBase, port - 3);
    Reread();
    std::unique_ptr<AccountsIntf> client = Client();
    const StatusResult result = client->Login("alice@example.com", "x");
    EXPECT_EQ(kCloudNotConnected, result.code);
    // The identity was answered, so the failure lies in the TCP connection, and this fixed text
    // carries no host.
    EXPECT_STREQ("Accounts Server Connection Failed", result.text);
  }
  // Neither login reached the fixture's server, so both blocks really used the moved ports.
  EXPECT_EQ(0u, server_.Requests().size());
}

TEST_F(AccountsTest, TheAccountRecordTravelsWithThePasswordOnlyScrambled) {
  std::unique_ptr<AccountsIntf> client = Client();
  AccountRecord record = Record(Alice());
  // A distinctive text, so that a search through the raw request bytes cannot hit it by chance. It
  // is also longer than the password it overwrites, which leaves no old bytes behind its end.
  std::snprintf(record.Password, sizeof record.Password, "Plain-Password-Marker");
  std::snprintf(record.Text, sizeof record.Text, "carried along");
  ASSERT_EQ(0, client->UpdateAccount("alice@example.com", record).code);
  const std::vector<KitAccountsRequest> seen = server_.Requests();
  ASSERT_EQ(1u, seen.size());
  const std::string bytes(seen[0].bytes.begin(), seen[0].bytes.end());
  EXPECT_EQ(std::string::npos, bytes.find("Plain-Password-Marker"));
  // The server could unscramble what it got, so the missing clear text above does not come from a
  // password that was never sent.
  EXPECT_EQ("Plain-Password-Marker", server_.Account("alice@example.com").password);

  AccountRecord back;
  ASSERT_EQ(0, client->GetAccount("alice@example.com", &back).code);
  // Compares the whole record, including the bytes behind each text's final zero. It therefore
  // also covers Text and any field the checks above do not name.
  EXPECT_EQ(0, std::memcmp(&record, &back, sizeof record));
}

TEST_F(AccountsTest, TestListItemsInBothFormsAndItemsOfAnotherType) {
  std::unique_ptr<AccountsIntf> client = Client();
  const std::vector<KitTestItem> sent{{"a", "text a", "a2", 1, 133000000000000000ULL}, {"b", "", "b2", -2, 5}};
  // Three blank items, so that a reply of two shows the list is replaced: appending would give 5.
  std::vector<PstreamableTestClass> items(3);
  // The second argument is the version of the item records. Version 201 carries the time.
  server_.SetTestItems(sent, 201);
  ASSERT_EQ(0, client->Request600015(&items).code);
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ(133000000000000000ULL, items[0].Time);
  std::vector<PstreamableTestClass> old;
  // Version 200 has no time, so the reader fills in kTestItemDefaultTime; the other fields must
  // match those read from version 201.
  server_.SetTestItems(sent, 200);
  ASSERT_EQ(0, client->Request600015(&old).code);
  ASSERT_EQ(2u, old.size());
  for (size_t n = 0; n < 2; ++n) {
    EXPECT_STREQ(items[n].Name, old[n].Name);
    EXPECT_STREQ(items[n].Name2, old[n].Name2);
    EXPECT_STREQ(items[n].Text, old[n].Text);
    EXPECT_EQ(items[n].Value, old[n].Value);
    EXPECT_EQ(kTestItemDefaultTime, old[n].Time);
  }

  // The third argument replaces the items' record type, 1999, by 2000. The version stays valid, so
  // only the type can cause the exception.
  server_.SetTestItems(sent, 201, 2000);
  try {
    client->Request600015(&items);
    // Reached only if the call returns; without it, a missing exception would pass unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const ToolsException &e) {
    EXPECT_STREQ("Unexpected PstreamableTestClassID 2000", e.Text());
  }
  EXPECT_EQ(2u, items.size()); // the list of the last success stays

  PstreamableTestClass item;
  std::snprintf(item.Name, sizeof item.Name, "echo");
  item.Value = 99;
  item.Time = 77;
  // The reply overwrites the item passed in, so a copy is sent.
  PstreamableTestClass copy = item;
  ASSERT_EQ(0, client->Request600012(&copy).code);
  EXPECT_STREQ("echo", copy.Name);
  EXPECT_EQ(99, copy.Value);
  EXPECT_EQ(77u, copy.Time);
  // The single-item reader checks the type just as the list reader does: 1998 is not 1999, so it
  // throws instead of returning a status.
  server_.SetTestItemReplyType(1998);
  EXPECT_THROW(client->Request600012(&copy), ToolsException);
}

} // namespace
