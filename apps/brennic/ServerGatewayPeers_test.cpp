// The server gateway against independent peers: a Python client written from
// the protocol's tables, md5sum for the login digest, and a libmodbus TCP
// server as the device behind the gateway; and the other programs' client of
// the gateway through it to that server.
#include "brennic/MBServer.h"

#include "base/TestPeer.h"
#include "brennic/GatewayTestPeer.h"
#include "net/ModbusTestPeer_test.h"
#include "runtime/ServerGatewayNet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A gateway whose parent forwards to a libmodbus server.
class GatewayToLibmodbus : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may take the device,
    // the parent's connection and the port as given.
    ASSERT_GT(device.Port(), 0);
    ASSERT_TRUE(parent.Connected());
    server.reset(CreateMBServer(&parent));
    MBServerSettings settings;
    settings.port = 0;
    std::snprintf(settings.user, sizeof settings.user, "%s", "engineer");
    std::snprintf(settings.password, sizeof settings.password, "%s", "p4ss word");
    ASSERT_TRUE(server->Start(settings));
    port = server->LocalPort();
  }
  // The server goes first, while the parent it points to and the device behind it still exist.
  void TearDown() override { server.reset(); }

  // Members are built in the order they are declared, and parent's initializer reads
  // device.Port(), so device has to stay above it.
  LibmodbusServer device;
  ModbusTcpParent parent{device.Port()};
  RefHolder<MBServer> server;
  int port = 0;
};

TEST_F(GatewayToLibmodbus, HoldingRegistersReadThroughTheGatewayEqualTheServers) {
  GatewayClient c(port);
  ASSERT_TRUE(c.Login("engineer", "p4ss word"));
  // The request asks unit 1 for 0x0A registers from address 0x20 with function 3.
  SentFrame f = c.Exchange(kSgTransaction, TransactionPayload(1, {0x03, 0x00, 0x20, 0x00, 0x0A}));
  ASSERT_EQ(kSgTransactionDone, f.id) << f.Text();
  // The 23 bytes are the unit address, the function code, the byte count 20 and ten registers of
  // two bytes. Register i starts at index 3 + 2 * i, so the last one fills bytes 21 and 22.
  ASSERT_EQ(23u, f.payload.size());
  EXPECT_EQ(1, f.payload[0]);
  EXPECT_EQ(0x03, f.payload[1]);
  EXPECT_EQ(20, f.payload[2]);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(device.Register(0x20 + i), f.payload[3 + 2 * i] << 8 | f.payload[4 + 2 * i]) << i;

  // A write goes through to the server and comes back as its echo.
  const Bytes write = {0x06, 0x00, 0x21, 0xBE, 0xEF};
  f = c.Exchange(kSgTransaction, TransactionPayload(1, write));
  ASSERT_EQ(kSgTransactionDone, f.id) << f.Text();
  EXPECT_EQ(Bytes({1, 0x06, 0x00, 0x21, 0xBE, 0xEF}), f.payload);
  // The echo alone could come from anywhere on the way; the device's own register shows that the
  // write arrived.
  EXPECT_EQ(0xBEEF, device.Register(0x21));

  // The server's exception reply is a complete answer too.
  f = c.Exchange(kSgTransaction, TransactionPayload(1, {0x03, 0x01, 0x00, 0x00, 0x01}));
  // A Modbus exception comes back under the same id as a good answer, so a client has to look at
  // the function code: 0x83 is 3 with its top bit set, followed by the code 2.
  ASSERT_EQ(kSgTransactionDone, f.id);
  EXPECT_EQ(Bytes({1, 0x83, 0x02}), f.payload);
}

// The other programs' client pushes values without waiting for their
// answers; the gateway answers them all the same, and every read still gets
// its own answer.
TEST_F(GatewayToLibmodbus, ClientPushesWithoutWaitingAndEachReadGetsItsOwnAnswer) {
  RefHolder<ServerGatewayNet> net(CreateServerGatewayNet());
  net->Configure("127.0.0.1", port, "engineer", "p4ss word", 1);
  // The third argument tells pushes from reads: 0 returns without waiting for the answer, 1 waits
  // for it. The holder owns the result, so a temporary one lasts until the end of the statement
  // that checks it.
  auto transact = [&net](const Bytes &pdu, uint8_t expectReply) {
    return RefHolder<MBResult>(net->MBTransaction(1, pdu.data(), static_cast<int>(pdu.size()), expectReply, 0));
  };
  // Each round pushes a write and at once reads register 5, which holds 0x1005. If the push's late
  // echo were taken for the read's answer, the PDU would start with 0x06 instead of 0x03.
  for (int reg = 0x30; reg < 0x33; ++reg) {
    // The low byte serves as both the register and part of its value, so register 0x30 gets 0x7730
    // and each push is distinct.
    const auto low = static_cast<uint8_t>(reg);
    ASSERT_EQ(1, transact({0x06, 0x00, low, 0x77, low}, 0)->GetStatus());
    RefHolder<MBResult> read = transact({0x03, 0x00, 0x05, 0x00, 0x01}, 1);
    ASSERT_EQ(1, read->GetStatus()) << read->GetErrorText();
    EXPECT_EQ(Bytes({0x03, 2, 0x10, 0x05}), Bytes(read->GetPDU(), read->GetPDU() + read->GetPDULength())) << reg;
  }
  // A read of what the last push wrote.
  RefHolder<MBResult> read = transact({0x03, 0x00, 0x32, 0x00, 0x01}, 1);
  ASSERT_EQ(1, read->GetStatus()) << read->GetErrorText();
  // 0x7732 shows that the gateway had carried out the last push before it served the read behind
  // it.
  EXPECT_EQ(Bytes({0x03, 2, 0x77, 0x32}), Bytes(read->GetPDU(), read->GetPDU() + read->GetPDULength()));
}

// The login digest as md5sum computes it from the salt and the password.
TEST_F(GatewayToLibmodbus, LoginDigestAgreesWithMd5sum) {
  SKIP_WITHOUT_PEER(RunPeer("md5sum --version >/dev/null 2>&1").has_value(), "md5sum");
  GatewayClient c(port);
  // The salt belongs to this connection, so the login at the end has to use the same client.
  const std::string salt = c.Salt();
  ASSERT_EQ(4u, salt.size());
  // The salt comes before the password, and printf adds no newline, which would change the digest.
  // The quotes keep the space in the password.
  auto out = RunPeer("printf '%s%s' '" + salt + "' 'p4ss word' | md5sum");
  ASSERT_TRUE(out.has_value());
  // md5sum prints 32 hex digits and then a file name mark; only the digits are decoded, into 16
  // bytes.
  ASSERT_GE(out->size(), 32u);
  Bytes payload;
  for (char b : FromHex(out->substr(0, 32)))
    payload.push_back(static_cast<uint8_t>(b));
  // At this point payload holds just the digest. The 9 bytes still to come are the eight letters
  // of the user name and its closing zero, so the test client's own payload must be 25 bytes long.
  EXPECT_EQ(LoginPayload(salt, "p4ss word", "engineer").size(), payload.size() + 9);
  const std::string user = "engineer";
  payload.insert(payload.end(), user.begin(), user.end());
  payload.push_back(0);
  EXPECT_EQ(kSgLoginAccepted, c.Exchange(kSgLogin, payload).id);
}

// A client written in Python from the protocol's tables alone. A refused
// login ends its connection, so each refusal has a connection of its own.
const char *kPythonClient = R"PY(
import hashlib, re, socket, struct, sys

MARK = 0x76E6D291
port, user, password = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3].encode()

class Connection:
    def __init__(self):
        self.s = socket.create_connection(('127.0.0.1', port), timeout=20)

    def receive_exactly(self, n):
        data = b''
        while len(data) < n:
            chunk = self.s.recv(n - len(data))
            if not chunk:
                raise EOFError('connection closed')
            data += chunk
        return data

    def exchange(self, frame_id, payload=b''):
        self.s.sendall(struct.pack('<III', MARK, frame_id, len(payload)) + payload)
        mark, reply_id, length = struct.unpack('<III', self.receive_exactly(12))
        if mark != MARK:
            raise ValueError('start word %08X' % mark)
        return reply_id, self.receive_exactly(length)

    def salt(self):
        reply_id, salt = self.exchange(101, b'ignored')
        expect('salt reply', reply_id, 201)
        if not re.fullmatch(rb'[0-9A-F]{4}\0', salt):
            faults.append('salt %r' % salt)
        return salt[:4]

    def closed(self):
        try:
            return self.s.recv(1) == b''
        except ConnectionResetError:
            return True

def login(salt, password, name):
    return hashlib.md5((salt + password)[:255]).digest() + name + b'\0'

def transaction(address, pdu):
    return struct.pack('<I', 0xCAFE) + bytes([address]) + pdu

faults = []
def expect(what, got, want):
    if got != want:
        faults.append('%s: got %r, want %r' % (what, got, want))

read = transaction(1, bytes([0x03, 0x00, 0x05, 0x00, 0x02]))
answer = (2001, bytes([1, 0x03, 4, 0x10, 0x05, 0x10, 0x06]))

def refused(what, with_salt, payload, text):
    c = Connection()
    salt = c.salt() if with_salt else b'0000'
    expect(what, c.exchange(102, payload(salt)), (203, text + b'\0'))
    expect(what + ' closes the connection', c.closed(), True)

refused('login before a salt', False, lambda s: login(s, password, user), b'No salt.')
refused('login of 16 bytes', True, lambda s: bytes(16), b'Authorization format error.')
refused('another user', True, lambda s: login(s, password, user + b'2'), b'Unknown User.')
refused('wrong password', True, lambda s: login(s, password + b'2', user), b'Wrong Password.')

c = Connection()
expect('transaction before a login', c.exchange(1001, read), (2004, b'Not Logged In.\0'))
salt = c.salt()
expect('keep-alive', c.exchange(11, b'KA\0'), (12, b'KAR\0'))
expect('login', c.exchange(102, login(salt, password, user)), (202, b''))
expect('transaction of 5 bytes', c.exchange(1001, bytes(5)), (2004, b'Transaction format error.\0'))
expect('read', c.exchange(1001, read), answer)
expect('unknown id', c.exchange(77, b'\1'), (99, b'Unknown Server Gateway Command:77\0'))
expect('read after the unknown id', c.exchange(1001, read), answer)
expect('login again on the same salt', c.exchange(102, login(salt, password, user)), (203, b'No salt.\0'))
expect('the second login closes the connection', c.closed(), True)

# A recorded login is refused on a new connection, whose salt is another.
c = Connection()
fresh = c.salt()
if fresh != salt:
    expect('replayed login', c.exchange(102, login(salt, password, user)), (203, b'Wrong Password.\0'))

# Four failed logins so far: the fifth attempt of this second is allowed.
c = Connection()
expect('fresh login', c.exchange(102, login(c.salt(), password, user)), (202, b''))
expect('read after the fresh login', c.exchange(1001, read), answer)
print('\n'.join(faults) if faults else 'ok')
)PY";

// The script notes each mismatch in a list and goes on, printing ok only if the list stays empty.
// It first provokes four refusals, each on its own connection, then logs in and checks that errors
// after a login leave the connection usable. A salt serves one login: using it again on the same
// connection is refused and closes it.
TEST_F(GatewayToLibmodbus, PythonClientRunsTheProtocolTable) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder folder;
  folder.Write("client.py", kPythonClient);
  // The / binds tighter than +, so the script's path is joined before the command is put together.
  // Error output is merged into the result and "|| true" hides the exit status, so a Python
  // traceback ends up in the text compared below.
  auto out = RunPeer("python3 " + folder / "client.py" + " " + std::to_string(port) + " engineer 'p4ss word' 2>&1 || true");
  ASSERT_TRUE(out.has_value());
  // The whole output is compared, so a failure prints the script's list of mismatches or its
  // traceback.
  EXPECT_EQ("ok\n", *out);
}

} // namespace
