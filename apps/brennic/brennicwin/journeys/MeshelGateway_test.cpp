// Journey: the Modbus test tool lends its Meshel link to the other programs.
// A stand-in for the Meshel web service answers for two function-70 devices,
// at addresses 5 and 6, about 50 ms after each request; the tool's link goes
// to it and its Server Gateway runs. Through the gateway the main program's
// server-gateway transport scans addresses 5 to 8 and reads a register of
// each device found, with the link in its RTU form and then in its TCP form:
// each answer is the asked device's own, and the silent addresses say why.
#include "brennicwin/BrennicTestKit_test.h"

#include "base/RefHolder.h"
#include "net/HTTPTestPeer.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/QNDeviceFixtures_test.h"
#include "runtime/ServerGatewayNet.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int32_t kServerPage = 3;

// The stand-in service: a login opens session "S3SS10N"; a request to a
// device is answered after 50 ms from the file answers/<address><first two
// PDU bytes> (an RTU reply frame in hexadecimal), in the form it was asked
// in; a request no file answers gets the service's error.
constexpr const char *kMeshelDevices = R"(
import http.server, json, os, sys, time, urllib.parse
folder = sys.argv[1]
class Service(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path.endswith('/login'):
            body = {'login': {'response': {'sessionID': 'S3SS10N'}}}
        else:
            time.sleep(0.05)
            frame = bytes.fromhex(query['data'][0])
            tcp = url.path.endswith('writeRawDataToDevice')
            address, pdu = (frame[6], frame[7:]) if tcp else (frame[0], frame[1:-2])
            name = os.path.join(folder, 'answers', '%02X%s' % (address, pdu[:2].hex().upper()))
            try:
                with open(name) as f:
                    reply = bytes.fromhex(f.read().strip())
                if tcp:
                    reply = frame[:4] + (len(reply) - 2).to_bytes(2, 'big') + reply[:-2]
                body = {'responseData': reply.hex().upper()}
            except OSError:
                body = {'error': 'Device %d: no response' % address}
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Service)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

std::string Hex(const qntest::Bytes &bytes) {
  std::string text;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    text += two;
  }
  return text;
}

class BrennicMeshelGatewayJourney : public BrennicWindowTest {
protected:
  static void Step(const char *name) { std::fprintf(stderr, "[journey] step: %s\n", name); }
};

TEST_F(BrennicMeshelGatewayJourney, TheDevicesBehindTheMeshelLinkAnswerThroughTheServerGateway) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder service;
  service.Write("service.py", kMeshelDevices);
  std::filesystem::create_directories(service / "answers");
  for (int address : {5, 6}) {
    const auto own = static_cast<uint8_t>(address);
    const std::string device = Hex({own});
    service.Write("answers/" + device + "4603",
                  Hex(qntest::RtuFrame(address, devrttest::IdentReply(0x0A00 + address).pdu)));
    service.Write("answers/" + device + "0300", Hex(qntest::RtuFrame(address, {3, 2, 0x10, own})));
  }
  PeerProcess peer({"python3", service / "service.py", service.Path()});
  const int servicePort = std::atoi(peer.ReadLine().c_str());
  ASSERT_GT(servicePort, 0);

  Step("start the tool with its Meshel link to the service and run the server gateway");
  Open();
  ASSERT_TRUE(harness.press(*window, kIdKindMeshel));
  Retype(*window, kIdHost, "127.0.0.1");
  Retype(*window, kIdTcpPort, std::to_string(servicePort));
  Retype(*window, kIdMeshelUser, "engineer");
  Retype(*window, kIdMeshelPassword, "p4ss");
  const int port = RunServerGateway(kServerPage, "engineer", "p4ss");
  ASSERT_GT(port, 0);
  RefHolder<ServerGatewayNet> client(CreateServerGatewayNet());
  client->Configure("127.0.0.1", port, "engineer", "p4ss", 0);

  for (const char *form : {"RTU", "TCP"}) {
    SCOPED_TRACE(form);
    if (std::string(form) == "TCP") {
      Step("the link in its TCP form");
      ASSERT_TRUE(harness.press(*window, kIdMeshelTcp));
    }
    Step("scan 5 to 8: the two devices give their identities, the silent addresses say why");
    ExpectScanOfFiveToEight(*client, "no response");

    Step("read a register of each device: each answer is the asked device's");
    for (int address : {5, 6}) {
      int value = -1;
      const StatusResult read = MBReadRegs(*client, address, 0x30, value);
      EXPECT_EQ(read.code, kRTOK) << address << ": " << read.text;
      EXPECT_EQ(value, 0x1000 + address);
    }
  }
}

} // namespace
