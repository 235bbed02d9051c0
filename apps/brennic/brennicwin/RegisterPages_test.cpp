// The four pages against a libmodbus TCP server through the window's gateway
// link: reads in chunks and their display modes (checked against mbpoll),
// exceptions, writes and their limits, the General page, Copy to File, and
// the Server Gateway page with a Python client and two clients at once.
#include "brennicwin/BrennicTestKit_test.h"

#include "brennic/GatewayTestPeer.h"
#include "brennic/RegisterText.h"
#include "brennic/MBServer.h"
#include "net/ModbusTestPeer_test.h"

#include <QDialog>
#include <QMessageBox>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using PduBytes = std::vector<uint8_t>;

// Salt, login with MD5(salt + password) and the user name, then a read of
// three holding registers from 7 at address 0 (the window's address).
const char *kPythonReader = R"PY(
import hashlib, socket, struct, sys
MARK = 0x76E6D291
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=20)
def receive(n):
    data = b''
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError('closed')
        data += chunk
    return data
def exchange(frame_id, payload=b''):
    s.sendall(struct.pack('<III', MARK, frame_id, len(payload)) + payload)
    mark, reply, length = struct.unpack('<III', receive(12))
    return reply, receive(length)
reply, salt = exchange(101)
assert reply == 201, reply
reply, _ = exchange(102, hashlib.md5(salt[:4] + b'p4ss').digest() + b'engineer\0')
assert reply == 202, reply
reply, answer = exchange(1001, struct.pack('<I', 0) + bytes([0, 3, 0, 7, 0, 3]))
print(reply, ' '.join('%02X' % b for b in answer))
)PY";

class RegisterPagesTest : public BrennicWindowTest {
protected:
  void SetUp() override {
    BrennicWindowTest::SetUp();
    ASSERT_GT(server.Port(), 0);
    Open();
    UseGateway(server.Port());
  }
  /// Sets the Read Registers page and sends.
  std::string Read(int32_t function, int32_t start, int32_t count, int32_t mode, int32_t columns = -1) {
    Form &page = Page(1);
    EXPECT_TRUE(harness.choose(page, kIdPageFunction, function));
    Retype(page, kIdPageStart, std::to_string(start));
    Retype(page, kIdPageCount, std::to_string(count));
    EXPECT_TRUE(harness.press(page, kIdPage8Bit + mode));
    if (columns >= 0)
      Retype(page, kIdPageColumns, std::to_string(columns));
    EXPECT_TRUE(harness.press(page, kIdPageSend));
    harness.settle();
    return harness.text(page, kIdPageAnswer);
  }
  /// The addresses and counts of the read requests the server answered.
  std::vector<std::pair<int, int>> ReadRequests() {
    std::vector<std::pair<int, int>> requests;
    for (const PduBytes &q : server.Queries())
      if (q.size() == 5 && q[0] <= 4)
        requests.emplace_back(q[1] << 8 | q[2], q[3] << 8 | q[4]);
    return requests;
  }
  static std::string Lines(const std::string &text) {
    std::string lines;
    for (char c : text)
      if (c != '\r')
        lines += c;
    return lines;
  }

  LibmodbusServer server;
};

TEST_F(RegisterPagesTest, ReadsInChunksOf64AsMbpollReads) {
  const std::string text = Read(2, 10, 150, kShow16BitIntegers);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{10, 64}, {74, 64}, {138, 22}}), ReadRequests());
  std::istringstream lines(Lines(text));
  std::string line;
  std::vector<std::string> shown;
  while (std::getline(lines, line))
    shown.push_back(line);
  ASSERT_EQ(150u, shown.size());
  EXPECT_EQ("[10] = 4106  0x100A", shown[0]);

  const bool have = RunPeer("command -v mbpoll").has_value();
  SKIP_WITHOUT_PEER(have, "mbpoll");
  // The server takes one client at a time: the window's link moves to a
  // closed port, which drops its connection.
  window->gateway()->SetAddress("127.0.0.1", 1);
  const uint8_t probe[] = {3, 0, 0, 0, 1};
  delete window->Transaction(probe, 5, 0);
  size_t matched = 0;
  // mbpoll reads at most 125 registers a request; with -0 its references
  // are addresses.
  for (const auto &[from, count] : {std::make_pair(10, 125), std::make_pair(135, 25)}) {
    auto out = RunPeer("mbpoll -1 -0 -t 4 -r " + std::to_string(from) + " -c " + std::to_string(count) + " -p " +
                       std::to_string(server.Port()) + " 127.0.0.1 2>&1 || echo failed");
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(std::string::npos, out->find("failed")) << *out;
    std::istringstream polled(*out);
    while (std::getline(polled, line)) {
      int reg = 0, value = 0;
      if (std::sscanf(line.c_str(), "[%d]: %d", &reg, &value) != 2)
        continue;
      ASSERT_GE(reg, 10);
      ASSERT_LT(reg - 10, 150);
      char expected[64];
      std::snprintf(expected, sizeof expected, "[%d] = %04d  0x%04X", reg, value, value);
      EXPECT_EQ(expected, shown[reg - 10]);
      ++matched;
    }
  }
  EXPECT_EQ(150u, matched);
}

TEST_F(RegisterPagesTest, TheResponseReadsIn12PointTypeAndEveryTextFits) {
  Form &read = Page(1);
  QWidget *answer = harness.widget(read, kIdPageAnswer);
  ASSERT_NE(answer, nullptr);
  // The size is given in tenths of a point: 12 points, not 1.2.
  EXPECT_NEAR(answer->font().pixelSize(), 12.0 * answer->physicalDpiY() / 72, 1.0);
  // The port and rate lists, the function lists and the labels read whole
  // in the window and on every page.
  EXPECT_EQ(FormHarness::clipped(*window), std::vector<std::string>{});
  for (int page = 0; page < 4; ++page)
    EXPECT_EQ(FormHarness::clipped(Page(page)), std::vector<std::string>{}) << "page " << page;
}

TEST_F(RegisterPagesTest, ColumnsBaseAndEightBitHex) {
  const std::string columns = Lines(Read(2, 0, 20, kShowColumns, 8));
  EXPECT_EQ("  4096,  4097,  4098,  4099,  4100,  4101,  4102,  4103,\n"
            "  4104,  4105,  4106,  4107,  4108,  4109,  4110,  4111,\n"
            "  4112,  4113,  4114,  4115,\n",
            columns);
  // A column count below 1 reads one register a line.
  EXPECT_EQ("  4096,\n  4097,\n", Lines(Read(2, 0, 2, kShowColumns, 0)));

  ASSERT_TRUE(harness.press(*window, kIdBase1));
  EXPECT_EQ("[0002]: 00 01 02\n", Lines(Read(2, 1, 3, kShow8BitHex)));
  EXPECT_EQ(std::make_pair(0, 3), ReadRequests().back());
  EXPECT_EQ(0u, Read(2, 1, 1, kShow16BitIntegers).find("[1] = 4096"));
}

TEST_F(RegisterPagesTest, ExceptionOnTheSecondRequestReplacesTheText) {
  const std::string text = Read(2, 130, 100, kShow16BitIntegers);
  EXPECT_EQ("Bad Rsponse, ExceptionCode:2( ILLEGAL DATA ADDRESS )", text);
  EXPECT_EQ(2u, ReadRequests().size());
}

TEST_F(RegisterPagesTest, WriteRegister) {
  Form &page = Page(2);
  ChooseTab(2);
  // One register: function 6 whatever the list says.
  ASSERT_TRUE(harness.choose(page, kIdPageFunction, 0));
  Retype(page, kIdPageStart, "7");
  Retype(page, kIdPageCount, "1");
  Retype(page, kIdPageValue, "-2");
  EXPECT_EQ("FFFE", harness.text(page, kIdPageValueHex));
  ASSERT_TRUE(harness.press(page, kIdPageSend));
  EXPECT_EQ(0xFFFE, server.Register(7));
  EXPECT_EQ(6, server.Queries().back()[0]);
  EXPECT_EQ("[7] = -2  0xFFFE\n", Lines(harness.text(page, kIdPageAnswer)));

  Retype(page, kIdPageValueHex, "12345");
  EXPECT_EQ("9029", harness.text(page, kIdPageValue));

  // Three from 10 in 16-bit width.
  Retype(page, kIdPageStart, "10");
  Retype(page, kIdPageCount, "3");
  Retype(page, kIdPageValue, "10");
  ASSERT_TRUE(harness.press(page, kIdPage16Bit));
  ASSERT_TRUE(harness.press(page, kIdPageSend));
  EXPECT_EQ((PduBytes{16, 0, 10, 0, 3, 6, 0, 10, 0, 11, 0, 12}), server.Queries().back());
  EXPECT_EQ(10, server.Register(10));
  EXPECT_EQ(12, server.Register(12));
  EXPECT_EQ("3 registers  6 bytes written.\r\n", harness.text(page, kIdPageAnswer));

  // In 8-bit width the bytes go as they are; the server refuses the count.
  ASSERT_TRUE(harness.press(page, kIdPage8Bit));
  ASSERT_TRUE(harness.press(page, kIdPageSend));
  EXPECT_EQ("10000A0003030A0B0C", harness.text(*window, kIdRequest));
  EXPECT_EQ(0u, harness.text(page, kIdPageAnswer).find("Bad Rsponse: ExceptionCode:3"));

  // Too many for the request: refused before anything goes out.
  const int before = server.Requests();
  Retype(page, kIdPageCount, "300");
  ASSERT_TRUE(harness.press(page, kIdPage16Bit));
  ASSERT_TRUE(harness.press(page, kIdPageSend));
  EXPECT_EQ(0u, harness.text(page, kIdPageAnswer).find("Too many registers"));
  EXPECT_EQ(before, server.Requests());
}

TEST_F(RegisterPagesTest, GeneralShowsTheAnswerPdu) {
  Form &page = Page(0);
  ChooseTab(0);
  Retype(page, kIdPageFunctionHex, "xx1203");
  Retype(page, kIdPageData, "000a0002");
  ASSERT_TRUE(harness.press(page, kIdPageSend));
  EXPECT_EQ("0304100A100B", harness.text(page, kIdPageAnswer));
  Retype(page, kIdPageData, "00FF0002");
  ASSERT_TRUE(harness.press(page, kIdPageSend));
  EXPECT_EQ("8302", harness.text(page, kIdPageAnswer));
}

TEST_F(RegisterPagesTest, CopyToFileAddsTxt) {
  const std::string text = Read(2, 0, 3, kShow16BitIntegers);
  const std::string chosen = folder / "registers";
  harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {chosen})); });
  ASSERT_TRUE(harness.press(Page(1), kIdPageCopyToFile));
  std::ifstream in(chosen + ".txt", std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, saved);
  EXPECT_NE(std::string::npos, saved.find("\r\n"));
}

TEST_F(RegisterPagesTest, CopyToFileThatCannotBeWrittenSaysSo) {
  Read(2, 0, 3, kShow16BitIntegers);
  // A folder that takes no new files, whoever the user is.
  const std::string chosen = "/proc/registers";
  harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {chosen})); });
  std::string caption, said;
  harness.answermessage(&caption, &said);
  ASSERT_TRUE(harness.press(Page(1), kIdPageCopyToFile));
  EXPECT_EQ(caption, "Copy to File");
  EXPECT_EQ(said.rfind("Cannot write " + chosen + ".txt: ", 0), 0u) << "the registers were not saved, without a word";
  EXPECT_TRUE(harness.failures().empty());
  EXPECT_EQ(harness.pending(), 0u);
}

TEST_F(RegisterPagesTest, ServerGatewayPageRunsTheServer) {
  Form &page = Page(3);
  ChooseTab(3);
  Retype(page, kIdPageServerPort, "0");
  Retype(page, kIdPageServerUser, "engineer");
  Retype(page, kIdPageServerPassword, "p4ss");
  ASSERT_TRUE(harness.press(page, kIdPageRunServer));
  harness.settle();
  EXPECT_TRUE(harness.checked(page, kIdPageRunServer));
  EXPECT_NE(std::string::npos, harness.text(page, kIdPageLog).find("Server On"));
  EXPECT_FALSE(harness.enabled(page, kIdPageServerPort));
  const int port = PageServer(window->page(3))->LocalPort();
  ASSERT_GT(port, 0);

  GatewayClient client(port);
  ASSERT_TRUE(client.Login("engineer", "p4ss"));
  const auto reply = client.Exchange(kSgTransaction, TransactionPayload(0, {3, 0, 4, 0, 2}));
  EXPECT_EQ(kSgTransactionDone, reply.id);
  EXPECT_EQ((Bytes{1, 3, 4, 0x10, 0x04, 0x10, 0x05}), reply.payload);
  harness.settle();
  EXPECT_EQ("0300040002", harness.text(*window, kIdRequest));
  EXPECT_EQ(std::string::npos, harness.text(page, kIdPageLog).find("p4ss")) << "no password in the log";

  // A client written in Python from the protocol's tables reads through
  // the page's server and the window's link.
  if (HavePython()) {
    folder.Write("read.py", kPythonReader);
    auto out = RunPeer("python3 " + folder / "read.py" + " " + std::to_string(port) + " 2>&1 || true");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ("2001 01 03 06 10 07 10 08 10 09\n", *out);
  }

  // Leaving the tab stops it.
  ChooseTab(1);
  harness.settle();
  EXPECT_FALSE(harness.checked(page, kIdPageRunServer));
  EXPECT_EQ(0, PageServer(window->page(3))->LocalPort());
  EXPECT_NE(std::string::npos, harness.text(page, kIdPageLog).find("Server Off"));
}

TEST_F(RegisterPagesTest, AFailedStartUnticks) {
  Form &page = Page(3);
  ChooseTab(3);
  // The libmodbus server holds its port: the gateway cannot listen there.
  Retype(page, kIdPageServerPort, std::to_string(server.Port()));
  ASSERT_TRUE(harness.press(page, kIdPageRunServer));
  harness.settle();
  EXPECT_FALSE(harness.checked(page, kIdPageRunServer));
  EXPECT_TRUE(harness.enabled(page, kIdPageServerPort));
  EXPECT_NE(std::string::npos, harness.text(page, kIdPageLog).find("Listner"));
}

TEST_F(RegisterPagesTest, TwoGatewayClientsAndTheReadPageAtOnce) {
  Form &page = Page(3);
  ChooseTab(3);
  Retype(page, kIdPageServerPort, "0");
  ASSERT_TRUE(harness.press(page, kIdPageRunServer));
  const int port = PageServer(window->page(3))->LocalPort();
  ASSERT_GT(port, 0);
  std::atomic<int> good{0}, done{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 2; ++c)
    clients.emplace_back([&, c] {
      GatewayClient client(port);
      if (client.Login("", "")) {
        for (int i = 0; i < 10; ++i) {
          const uint8_t reg = static_cast<uint8_t>(c * 20 + i);
          const auto reply = client.Exchange(kSgTransaction, TransactionPayload(1, {3, 0, reg, 0, 1}));
          if (reply.id == kSgTransactionDone && reply.payload.size() == 5 && reply.payload[4] == reg)
            ++good;
        }
      }
      ++done;
    });
  // Meanwhile the GUI thread reads through the same link (the Read page
  // is driven while the server page stays shown).
  int reads = 0;
  while (done < 2) {
    Form &read = Page(1);
    read.newselect(kIdPage16Bit, -1, 1);
    if (read.Action(kIdPageSend))
      ++reads;
    harness.settle();
  }
  for (auto &t : clients)
    t.join();
  harness.settle();
  EXPECT_EQ(20, good.load());
  EXPECT_GT(reads, 0);
  ChooseTab(1);
}

} // namespace
