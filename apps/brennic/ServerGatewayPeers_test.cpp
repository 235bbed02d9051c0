// The server gateway against independent peers: a Python client written from
// the protocol's tables, md5sum for the login digest, and a libmodbus TCP
// server as the device behind the gateway.
#include "brennic/MBServer.h"

#include "base/TestPeer.h"
#include "brennic/GatewayTestPeer.h"
#include "net/ModbusTestPeer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A gateway whose parent forwards to a libmodbus server.
class GatewayToLibmodbus : public ::testing::Test {
protected:
  void SetUp() override {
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
  void TearDown() override { server.reset(); }

  LibmodbusServer device;
  ModbusTcpParent parent{device.Port()};
  RefHolder<MBServer> server;
  int port = 0;
};

TEST_F(GatewayToLibmodbus, HoldingRegistersReadThroughTheGatewayEqualTheServers) {
  GatewayClient c(port);
  ASSERT_TRUE(c.Login("engineer", "p4ss word"));
  SentFrame f = c.Exchange(kSgTransaction, TransactionPayload(1, {0x03, 0x00, 0x20, 0x00, 0x0A}));
  ASSERT_EQ(kSgTransactionDone, f.id) << f.Text();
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
  EXPECT_EQ(0xBEEF, device.Register(0x21));

  // The server's exception reply is a complete answer too.
  f = c.Exchange(kSgTransaction, TransactionPayload(1, {0x03, 0x01, 0x00, 0x00, 0x01}));
  ASSERT_EQ(kSgTransactionDone, f.id);
  EXPECT_EQ(Bytes({1, 0x83, 0x02}), f.payload);
}

// The login digest as md5sum computes it from the salt and the password.
TEST_F(GatewayToLibmodbus, LoginDigestAgreesWithMd5sum) {
  SKIP_WITHOUT_PEER(RunPeer("md5sum --version >/dev/null 2>&1").has_value(), "md5sum");
  GatewayClient c(port);
  const std::string salt = c.Salt();
  ASSERT_EQ(4u, salt.size());
  auto out = RunPeer("printf '%s%s' '" + salt + "' 'p4ss word' | md5sum");
  ASSERT_TRUE(out.has_value());
  ASSERT_GE(out->size(), 32u);
  Bytes payload;
  for (char b : FromHex(out->substr(0, 32)))
    payload.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(LoginPayload(salt, "p4ss word", "engineer").size(), payload.size() + 9);
  const std::string user = "engineer";
  payload.insert(payload.end(), user.begin(), user.end());
  payload.push_back(0);
  EXPECT_EQ(kSgLoginAccepted, c.Exchange(kSgLogin, payload).id);
}

// A client written in Python from the protocol's tables alone.
const char *kPythonClient = R"PY(
import hashlib, re, socket, struct, sys

MARK = 0x76E6D291
port, user, password = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3].encode()
s = socket.create_connection(('127.0.0.1', port), timeout=20)

def receive_exactly(n):
    data = b''
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError('connection closed')
        data += chunk
    return data

def exchange(frame_id, payload=b''):
    s.sendall(struct.pack('<III', MARK, frame_id, len(payload)) + payload)
    mark, reply_id, length = struct.unpack('<III', receive_exactly(12))
    if mark != MARK:
        raise ValueError('start word %08X' % mark)
    return reply_id, receive_exactly(length)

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

expect('login before a salt', exchange(102, login(b'0000', password, user)), (203, b'No salt.\0'))
expect('transaction before a login', exchange(1001, read), (2004, b'Not Logged In.\0'))
reply_id, salt = exchange(101, b'ignored')
expect('salt reply', reply_id, 201)
if not re.fullmatch(rb'[0-9A-F]{4}\0', salt):
    faults.append('salt %r' % salt)
salt = salt[:4]
expect('login of 16 bytes', exchange(102, bytes(16)), (203, b'Authorization format error.\0'))
expect('another user', exchange(102, login(salt, password, user + b'2')), (203, b'Unknown User.\0'))
expect('wrong password', exchange(102, login(salt, password + b'2', user)), (203, b'Wrong Password.\0'))
expect('keep-alive', exchange(11, b'KA\0'), (12, b'KAR\0'))
expect('login', exchange(102, login(salt, password, user)), (202, b''))
expect('transaction of 5 bytes', exchange(1001, bytes(5)), (2004, b'Transaction format error.\0'))
expect('read', exchange(1001, read), answer)
expect('unknown id', exchange(77, b'\1'), (99, b'Unknown Server Gateway Command:77\0'))
expect('read after the unknown id', exchange(1001, read), answer)

# A new salt makes the old one stale.
fresh = salt
for attempt in range(100000):
    if fresh != salt:
        break
    fresh = exchange(101)[1][:4]
expect('stale salt', exchange(102, login(salt, password, user)), (203, b'Wrong Password.\0'))
expect('transaction after a refused login', exchange(1001, read), (2004, b'Not Logged In.\0'))
expect('fresh salt', exchange(102, login(fresh, password, user)), (202, b''))
expect('read after the fresh login', exchange(1001, read), answer)
print('\n'.join(faults) if faults else 'ok')
)PY";

TEST_F(GatewayToLibmodbus, PythonClientRunsTheProtocolTable) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder folder;
  folder.Write("client.py", kPythonClient);
  auto out = RunPeer("python3 " + folder / "client.py" + " " + std::to_string(port) + " engineer 'p4ss word' 2>&1 || true");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ("ok\n", *out);
}

} // namespace
