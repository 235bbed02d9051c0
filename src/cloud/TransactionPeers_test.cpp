// Independent checks of the transaction protocol: a Python client written
// from the records' layout (struct, cryptography for AES-CBC, crcmod for the
// frame CRC) against our server; the same layout decoding a request our
// client sent; and openssl enciphering the plain record into the wire bytes.
#include "base/BlobCipher.h"
#include "cloud/TransactionClient.h"
#include "cloud/TransactionPeers_test.h"
#include "cloud/TransactionRecords.h"
#include "cloud/Transaction_test.h"
#include "cloud/testkit/TransactionServerKit.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

namespace {

// These tests pit the C++ client and server against implementations that share none of their code,
// so a mistake made alike on both of our sides still shows. A shared Python prelude holds the
// record layout, and each script appends its own steps and prints one line per fact, which the
// test compares as text. The cipher key and IV reach the peers as hex arguments. One test drives
// the server over a socket; the other two take a request captured from the client and decode it or
// encipher it again. A machine that lacks the peer tools skips the test.
std::string ToHex(const uint8_t *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < n; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

// "<key hex> <iv hex>" of the cipher pair in use.
std::string CipherArguments() {
  uint8_t key[16];
  uint8_t iv[16];
  // Both arrays are filled by the same call the product code's cipher relies on, so the scripts
  // need no copy of the key; 16 bytes become 32 hex digits each.
  GetBlobCipherKey(key, iv);
  return ToHex(key, 16) + " " + ToHex(iv, 16);
}

// The layout, as a peer of our own writing sees it.
const char kPeerLayout[] = R"PY(
import socket, struct, sys, crcmod
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key = bytes.fromhex(sys.argv[2]); iv = bytes.fromhex(sys.argv[3])
crc16 = crcmod.predefined.mkCrcFun('modbus')
def cipher(): return Cipher(algorithms.AES(key), modes.CBC(iv))
def enc(b):
    b = b + b'\0' * (-len(b) % 16)
    e = cipher().encryptor(); return e.update(b) + e.finalize()
def dec(b):
    d = cipher().decryptor(); return d.update(b) + d.finalize()
def rec(t, v, body): return struct.pack('<IIi', t, v, len(body)) + body
def djb2(b):
    h = 5381
    for c in b: h = (h * 33 + c) & 0xffffffff
    return h
def scramble(body, k=0x5A):
    n = len(body); size = (n + 271) // 256 * 256
    s = bytes(c ^ k for c in body)
    head = bytes(c ^ k for c in b'ABCDEFGH') + struct.pack('<IBBH', n, k, 0x33, crc16(s))
    return head + s + b'\x11' * (size - 16 - n)
def unscramble(f):
    k = f[12]
    assert bytes(c ^ k for c in f[:8]) == b'ABCDEFGH'
    n, = struct.unpack_from('<I', f, 8)
    crc, = struct.unpack_from('<H', f, 14)
    assert crc16(f[16:16 + n]) == crc
    return bytes(c ^ k for c in f[16:16 + n])
def request(txid, payload):
    head = rec(3011, 101, struct.pack('<II', txid, djb2(payload)) + b'pkwnz38h'.ljust(64, b'\0'))
    f = scramble(head)
    return rec(3010, 101, rec(3011, 101, struct.pack('<I', len(f)) + f) + rec(3012, 101, struct.pack('<I', len(payload)) + payload))
def child(b, at):
    t, v, n = struct.unpack_from('<IIi', b, at); return t, v, b[at + 12:at + 12 + n], at + 12 + n
)PY";

// Three exchanges run over one connection, and their order matters: the first obtains the
// transaction id, the second uses it, and the third sends that id plus one to be refused. Python
// pads the enciphered record with zeros to whole 16-byte blocks. For "hello kit" the record is 12
// + 272 + 25 = 309 bytes, sent as 320, and the server ignores the 11 extra bytes because it reads
// by the stored lengths.
TEST(TransactionPeersTest, PythonClientTalksToOurServer) {
  const std::string python = PythonWithModules("crcmod,cryptography");
  SKIP_WITHOUT_PEER(!python.empty(), "python3 with crcmod and cryptography");
  TransactionServerKit kit;
  // Matches the access string that request() in the prelude puts into the header.
  kit.SetExpectedAccessString("pkwnz38h");
  const std::string script = std::string(kPeerLayout) + R"PY(
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=60)
def readn(n):
    b = b''
    while len(b) < n:
        c = s.recv(n - len(b)); assert c; b += c
    return b
def send(i, p): s.sendall(struct.pack('<IiI', 0x76E6D291, i, len(p)) + p)
def recv():
    m, i, n = struct.unpack('<IiI', readn(12)); assert m == 0x76E6D291; return i, readn(n)
send(101, enc(request(0, rec(101, 101, b''))))
i, p = recv(); body = dec(p)
t, v, n = struct.unpack_from('<IIi', body); txid, = struct.unpack_from('<I', body, 12)
print(i, t, v, n, 1354786 <= txid <= 1387553)
send(11107, enc(request(txid, b'hello kit')))
i, p = recv(); print(i, dec(p)[:9].decode())
send(11107, enc(request(txid + 1, b'hello kit')))
i, p = recv(); body = dec(p); t, v, n = struct.unpack_from('<IIi', body); code, = struct.unpack_from('<i', body, 12)
print(i, t, code)
)PY";
  // The port becomes argv[1] and the key and IV argv[2] and argv[3], the positions the prelude
  // reads them from.
  std::optional<std::string> out =
      RunPythonScript(python, script, std::to_string(kit.Port()) + " " + CipherArguments());
  ASSERT_TRUE(out.has_value());
  // One line per exchange. The id reply is a type 101 record with a 4-byte body, and the id lies
  // in a range of 32768 values. The echo is cut to 9 characters to drop the cipher padding. The
  // refusal arrives as frame 10 holding record 10 with the server's own error code.
  EXPECT_EQ("101 101 101 4 True\n11107 hello kit\n10 10 121001\n", *out);
}

// The wire bytes of the second request of a client (after GetTxID).
std::vector<uint8_t> CapturedRequest(const std::string &payload, int32_t *command) {
  LoopbackListener listener;
  // Declared before the client, so the client is destroyed first and the owner it points to is
  // still there at that time.
  CountingOwner<QNTransactionClientParent> owner;
  std::unique_ptr<QNTransactionClient> client(TransactionClientFactory(ConnectShp(listener.Port()), &owner));
  client->SetAccessString("pkwnz38h");
  const int fd = listener.Accept();
  // Transact waits for replies, so it runs on a second thread while this one plays the server. The
  // lambda captures locals by reference, which is why done.get() has to come before the function
  // returns.
  auto done = std::async(std::launch::async, [&] {
    BlobWrapper blob(payload.data(), static_cast<int32_t>(payload.size()));
    Blob *reply = nullptr;
    return client->Transact(11107, &blob, &reply, 600000, true);
  });
  // The first frame is the client's request for a transaction id; only its completeness matters
  // here.
  EXPECT_TRUE(ReadShpFrame(fd).complete);
  std::vector<uint8_t> idRecord(kRecordHeaderSize + 4);
  pStreamHeader{kTxIdRecordType, kTxVersion, 4}.Encode(idRecord.data());
  // A fixed id, so that the decoding test can expect exactly 1360000 in the header.
  StoreInt32(idRecord.data() + kRecordHeaderSize, 1360000);
  BlobWrapper idBlob(idRecord.data(), static_cast<int32_t>(idRecord.size()));
  // The client expects the id reply enciphered, unlike the plain error text sent further down.
  BlobSelfDel idReply = EncryptBlob(&idBlob);
  WriteShpFrame(fd, kTxGetTxId, BlobBytes(&idReply));
  RawShpFrame request = ReadShpFrame(fd);
  *command = request.id;
  // Any reply that ends the call will do. This one makes Transact return, and its result is
  // dropped because only the request bytes are of interest.
  WriteShpFrame(fd, kTxErrorTextId, {'o', 'k', 0});
  done.get();
  close(fd);
  return request.payload;
}

TEST(TransactionPeersTest, PythonDecodesARequestOurClientSent) {
  const std::string python = PythonWithModules("crcmod,cryptography");
  SKIP_WITHOUT_PEER(!python.empty(), "python3 with crcmod and cryptography");
  int32_t command = 0;
  // The record is 12 + 272 + 33 = 317 bytes, not a whole number of cipher blocks, so the script
  // also shows that the stored lengths separate the 17 payload bytes from what follows them.
  const std::vector<uint8_t> wire = CapturedRequest("python reads this", &command);
  EXPECT_EQ(11107, command);
  TempFolder folder;
  // Written with an explicit length, as the enciphered bytes may contain NULs.
  folder.Write("request.bin", std::string(wire.begin(), wire.end()));
  const std::string script = std::string(kPeerLayout) + R"PY(
b = dec(open(sys.argv[1], 'rb').read())
t, v, body, _ = child(b, 0)
ht, hv, hbody, at = child(body, 0)
n, = struct.unpack_from('<I', hbody, 0)
head = unscramble(hbody[4:4 + n])
x, y, fields, _ = child(head, 0)
txid, checksum = struct.unpack_from('<II', fields, 0)
access = fields[8:72].split(b'\0')[0].decode()
pt, pv, pbody, _ = child(body, at)
m, = struct.unpack_from('<I', pbody, 0)
payload = pbody[4:4 + m]
print(t, v, ht, n, x, len(head), txid, checksum == djb2(payload), access, pt, payload.decode())
)PY";
  std::optional<std::string> out = RunPythonScript(python, script, (folder / "request.bin") + " " + CipherArguments());
  ASSERT_TRUE(out.has_value());
  // Read in order: request type and version, header child type, its 256-byte frame, the inner
  // record's type and 84-byte size, the id handed out by CapturedRequest, the checksum match, the
  // access string, and the payload child's type and text.
  EXPECT_EQ("3010 101 3011 256 3011 84 1360000 True pkwnz38h 3012 python reads this\n", *out);
}

TEST(TransactionPeersTest, OpensslEnciphersThePlainRecordIntoTheWireBytes) {
  SKIP_WITHOUT_PEER(RunPeer("openssl version >/dev/null 2>&1").has_value(), "openssl");
  int32_t command = 0;
  // With 100 payload bytes the record is 12 + 272 + 116 = 400 bytes, exactly 25 cipher blocks, so
  // padding plays no part in the comparison.
  const std::vector<uint8_t> wire = CapturedRequest(std::string(100, 'w'), &command);
  BlobWrapper wireBlob(wire.data(), static_cast<int32_t>(wire.size()));
  // Using our own deciphering here does not make the test circular: openssl turns the result back
  // into the wire bytes only if it was deciphered correctly.
  BlobSelfDel plain = DecryptBlob(&wireBlob);
  TempFolder folder;
  folder.Write("plain.bin", std::string(reinterpret_cast<char *>(plain.Data()), plain.Size()));
  uint8_t key[16];
  uint8_t iv[16];
  GetBlobCipherKey(key, iv);
  // Without -nopad openssl would append a whole padding block to input that is already aligned,
  // giving 416 bytes instead of 400.
  std::optional<std::string> out = RunPeer("openssl enc -aes-128-cbc -nopad -K " + ToHex(key, 16) + " -iv " +
                                           ToHex(iv, 16) + " -in " + (folder / "plain.bin"));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(std::string(wire.begin(), wire.end()), *out);
}

} // namespace
