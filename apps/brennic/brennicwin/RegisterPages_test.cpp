// The four pages against a libmodbus TCP server through the window's gateway
// link: reads in chunks and their display modes (checked against mbpoll),
// exceptions, writes and their limits, the General page, Copy to File, and
// the Server Gateway page with a Python client and two clients at once. And
// what the pages refuse to send: registers the device does not have, values
// that do not fit, texts that are no number.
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
  // One register: function 6.
  ASSERT_TRUE(harness.choose(page, kIdPageFunction, 1));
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

// The pages against a server of all 65536 holding registers that keeps what
// arrives: a register the device does not have, a value that does not fit or
// a text that is no number is refused on the page before anything goes out;
// the edges that fit go as typed.
class RegisterRangeTest : public BrennicWindowTest {
protected:
  void SetUp() override {
    BrennicWindowTest::SetUp();
    ASSERT_GT(server.Port(), 0);
    Open();
    UseGateway(server.Port());
  }
  /// Replaces an edit's text as typed; an empty text is typed as a
  /// character taken back, as the user empties a field.
  void Type(Form &form, int32_t id, const std::string &text) { Retype(form, id, text.empty() ? "x\b" : text); }
  void UseBase(int32_t base) { ASSERT_TRUE(harness.press(*window, base == 1 ? kIdBase1 : kIdBase0)); }
  /// The PDUs that arrived since the server had answered `since`.
  std::vector<PduBytes> ArrivedSince(size_t since) {
    const std::vector<PduBytes> all = server.Queries();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(since, all.size())), all.end()};
  }

  LibmodbusServer server{65536};
};

TEST_F(RegisterRangeTest, ReadsOnlyTheRegistersTyped) {
  struct Case {
    int32_t base;
    int32_t function; // the list's index: 0 coils, 2 holding registers
    const char *start, *count;
    int32_t mode;
    const char *columns;   // Columns mode only
    const char *refused;   // the page's answer when nothing may go out
    std::vector<PduBytes> sent;
  };
  const Case cases[] = {
      {1, 2, "0", "1", kShow16BitIntegers, "", "Register 0 is outside 1 to 65536 (Base 1)", {}},
      {0, 2, "-1", "1", kShow16BitIntegers, "", "Register -1 is outside 0 to 65535 (Base 0)", {}},
      {0, 2, "65536", "1", kShow8BitHex, "", "Register 65536 is outside 0 to 65535 (Base 0)", {}},
      {0, 2, "65530", "7", kShow16BitIntegers, "", "Registers 65530 to 65536 do not fit in 0 to 65535 (Base 0)", {}},
      {1, 0, "65500", "100", kShow16BitIntegers, "", "Registers 65500 to 65599 do not fit in 1 to 65536 (Base 1)",
       {}},
      {0, 2, "3000000000", "1", kShow16BitIntegers, "", "Start Reg No. is out of range: \"3000000000\"", {}},
      {0, 2, "0", "0", kShow16BitIntegers, "", "Number of Registers must be 1 or more", {}},
      {0, 2, "12a", "1", kShow16BitIntegers, "", "Start Reg No. is not a number: \"12a\"", {}},
      {0, 2, "", "1", kShow16BitIntegers, "", "Start Reg No. is not a number: \"\"", {}},
      {0, 2, "5", "ten", kShow16BitIntegers, "", "Number of Registers is not a number: \"ten\"", {}},
      {0, 2, "0", "200", kShowColumns, "126", "Too many columns: a request holds at most 125 values", {}},
      {0, 0, "0", "3000", kShowColumns, "2001", "Too many columns: a request holds at most 2000 values", {}},
      // What fits goes as before.
      {0, 2, "65535", "1", kShow16BitIntegers, "", nullptr, {{3, 0xFF, 0xFF, 0, 1}}},
      {1, 2, "65536", "1", kShow16BitIntegers, "", nullptr, {{3, 0xFF, 0xFF, 0, 1}}},
      {1, 2, "1", "1", kShow16BitIntegers, "", nullptr, {{3, 0, 0, 0, 1}}},
      {0, 2, " +7 ", "2", kShow16BitIntegers, "", nullptr, {{3, 0, 7, 0, 2}}},
      {0, 2, "65408", "128", kShow8BitHex, "", nullptr, {{3, 0xFF, 0x80, 0, 64}, {3, 0xFF, 0xC0, 0, 64}}},
      {0, 2, "0", "125", kShowColumns, "125", nullptr, {{3, 0, 0, 0, 125}}},
      {0, 2, "0", "100", kShowColumns, "300", nullptr, {{3, 0, 0, 0, 100}}},
      {1, 0, "65536", "1", kShow16BitIntegers, "", nullptr, {{1, 0xFF, 0xFF, 0, 1}}},
      {0, 0, "0", "2000", kShowColumns, "2000", nullptr, {{1, 0, 0, 0x07, 0xD0}}},
  };
  Form &page = Page(1);
  for (const Case &c : cases) {
    const std::string what = std::string("start \"") + c.start + "\" count \"" + c.count + "\" base " +
                             std::to_string(c.base);
    UseBase(c.base);
    ASSERT_TRUE(harness.choose(page, kIdPageFunction, c.function));
    ASSERT_TRUE(harness.press(page, kIdPage8Bit + c.mode));
    Type(page, kIdPageStart, c.start);
    Type(page, kIdPageCount, c.count);
    if (c.mode == kShowColumns)
      Type(page, kIdPageColumns, c.columns);
    const size_t before = server.Queries().size();
    ASSERT_TRUE(harness.press(page, kIdPageSend));
    harness.settle();
    EXPECT_EQ(c.sent, ArrivedSince(before)) << what;
    const std::string answer = harness.text(page, kIdPageAnswer);
    if (c.refused)
      EXPECT_EQ(c.refused, answer) << what;
    else if (c.function == 0) // the server has no coils
      EXPECT_EQ(0u, answer.find("Bad Rsponse, ExceptionCode:2")) << what << ": " << answer;
    else
      EXPECT_NE(std::string::npos, answer.find('\n')) << what << ": " << answer;
  }
}

TEST_F(RegisterRangeTest, WritesOnlyTheRegisterAndValueTyped) {
  struct Case {
    int32_t base;
    const char *reg, *value, *count;
    int32_t width;
    const char *refused;
    PduBytes sent; // empty: nothing may go out
  };
  const Case cases[] = {
      {1, "0", "5", "1", 2, "Register 0 is outside 1 to 65536 (Base 1)", {}},
      {0, "65536", "5", "1", 2, "Register 65536 is outside 0 to 65535 (Base 0)", {}},
      {0, "7", "70000", "1", 2, "Value 70000 is outside -32768 to 65535", {}},
      {0, "7", "-32769", "1", 2, "Value -32769 is outside -32768 to 65535", {}},
      {0, "65534", "1", "3", 2, "Registers 65534 to 65536 do not fit in 0 to 65535 (Base 0)", {}},
      {1, "0", "1", "3", 2, "Register 0 is outside 1 to 65536 (Base 1)", {}},
      {0, "10", "65534", "3", 2, "Values 65534 to 65536 do not fit in -32768 to 65535 (16 Bit Int)", {}},
      {0, "10", "-40000", "2", 2, "Value -40000 is outside -32768 to 65535 (16 Bit Int)", {}},
      {0, "10", "250", "10", 1, "Values 250 to 259 do not fit in -128 to 255 (8 Bit Int)", {}},
      {0, "10", "-129", "2", 1, "Value -129 is outside -128 to 255 (8 Bit Int)", {}},
      {0, "0", "0", "124", 2, "Too many registers: a request holds at most 123 values of 2 bytes", {}},
      {0, "0", "0", "247", 1, "Too many registers: a request holds at most 246 values of 1 bytes", {}},
      {0, "7", "12x", "1", 2, "Value is not a number: \"12x\"", {}},
      {0, "", "1", "1", 2, "Reg No. is not a number: \"\"", {}},
      {0, "7", "1", "two", 2, "Number of Registers is not a number: \"two\"", {}},
      // What fits goes as before.
      {0, "65535", "1", "1", 2, nullptr, {6, 0xFF, 0xFF, 0, 1}},
      {1, "65536", "65535", "1", 2, nullptr, {6, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0, "7", "-32768", "1", 2, nullptr, {6, 0, 7, 0x80, 0}},
      {0, "7", "300", "1", 1, nullptr, {6, 0, 7, 1, 44}}, // a single write is a whole register
      {0, "65533", "-1", "3", 2, nullptr, {16, 0xFF, 0xFD, 0, 3, 6, 0xFF, 0xFF, 0, 0, 0, 1}},
      {1, "1", "32767", "2", 2, nullptr, {16, 0, 0, 0, 2, 4, 0x7F, 0xFF, 0x80, 0}},
      {0, "10", "253", "3", 1, nullptr, {16, 0, 10, 0, 3, 3, 253, 254, 255}},
      {0, "10", "-128", "2", 1, nullptr, {16, 0, 10, 0, 2, 2, 0x80, 0x81}},
  };
  Form &page = Page(2);
  ChooseTab(2);
  for (const Case &c : cases) {
    const std::string what = std::string("register \"") + c.reg + "\" value \"" + c.value + "\" count \"" +
                             c.count + "\" width " + std::to_string(c.width) + " base " + std::to_string(c.base);
    UseBase(c.base);
    ASSERT_TRUE(harness.press(page, c.width == 1 ? kIdPage8Bit : kIdPage16Bit));
    Type(page, kIdPageStart, c.reg);
    Type(page, kIdPageValue, c.value);
    Type(page, kIdPageCount, c.count);
    const size_t before = server.Queries().size();
    ASSERT_TRUE(harness.press(page, kIdPageSend));
    harness.settle();
    const std::vector<PduBytes> arrived = ArrivedSince(before);
    if (c.refused) {
      EXPECT_EQ(std::vector<PduBytes>{}, arrived) << what;
      EXPECT_EQ(c.refused, harness.text(page, kIdPageAnswer)) << what;
    } else {
      EXPECT_EQ(std::vector<PduBytes>{c.sent}, arrived) << what;
    }
  }
  // The registers typed hold what was written there; the refused writes
  // left theirs as they were.
  EXPECT_EQ(300, server.Register(7));
  EXPECT_EQ((std::vector<int>{0xFFFF, 0, 1}),
            (std::vector<int>{server.Register(0xFFFD), server.Register(0xFFFE), server.Register(0xFFFF)}));
  EXPECT_EQ(0x100A, server.Register(10));

  // The most a multiple write holds still goes out whole.
  UseBase(0);
  Retype(page, kIdPageStart, "100");
  Retype(page, kIdPageValue, "0");
  Retype(page, kIdPageCount, "123");
  ASSERT_TRUE(harness.press(page, kIdPage16Bit));
  ASSERT_TRUE(harness.press(page, kIdPageSend));
  ASSERT_FALSE(server.Queries().empty());
  const PduBytes most = server.Queries().back();
  EXPECT_EQ(252u, most.size());
  EXPECT_EQ((PduBytes{16, 0, 100, 0, 123, 246}), PduBytes(most.begin(), most.begin() + 6));
  EXPECT_EQ(122, server.Register(222));
  EXPECT_EQ("123 registers  246 bytes written.\r\n", harness.text(page, kIdPageAnswer));

  // A value that was no number is replaced by one typed in hexadecimal.
  Retype(page, kIdPageCount, "1");
  Retype(page, kIdPageValue, "seven");
  ASSERT_TRUE(harness.press(page, kIdPageSend));
  EXPECT_EQ("Value is not a number: \"seven\"", harness.text(page, kIdPageAnswer));
  Retype(page, kIdPageValueHex, "0010");
  EXPECT_EQ("16", harness.text(page, kIdPageValue));
  ASSERT_TRUE(harness.press(page, kIdPageSend));
  EXPECT_EQ((PduBytes{6, 0, 100, 0, 16}), server.Queries().back());
}

// The Write Register page against a server that keeps coils apart from its
// holding registers, typed and clicked through the window: a coil write
// changes the coils asked for and leaves the registers of the same numbers
// as they were; a value a coil cannot hold is refused on the page before
// anything goes out; a register write writes registers as before.
class CoilWriteTest : public BrennicWindowTest {
protected:
  void SetUp() override {
    BrennicWindowTest::SetUp();
    ASSERT_GT(server.Port(), 0);
    Open();
    UseGateway(server.Port());
  }
  void SystemRetype(Form &form, int32_t id, const std::string &text, int32_t next) {
    ASSERT_TRUE(harness.systemretype(form, id, text, next)) << "typing into " << id;
  }
  bool SystemPress(Form &form, int32_t id) {
    QWidget *w = harness.widget(form, id);
    return w && harness.systemclick(form, id, w->rect().center());
  }

  LibmodbusServer server{LibmodbusServer::kRegisters, LibmodbusServer::kRegisters};
};

TEST_F(CoilWriteTest, ACoilWriteWritesCoilsAndLeavesTheRegisters) {
  constexpr int kFirst = 4; // coils and registers 4 to 6 are looked at
  struct Case {
    int32_t function; // the list's index: 0 "(05) Write Single Coil", 1 "(06) Write Single Register"
    const char *value, *count;
    bool onBefore; // coils 4 to 6 are on before the write
    PduBytes sent; // empty: nothing may go out
    const char *answer;
    std::vector<int> coils, registers; // 4 to 6 after the write
  };
  const std::vector<int> kRegistersAsThey = {0x1004, 0x1005, 0x1006};
  const char *const kNotACoilValue = "Value 9 is outside 0 to 1: a coil is 0 (off) or 1 (on)";
  const Case cases[] = {
      {0, "1", "1", false, {5, 0, 4, 0xFF, 0x00}, "[4] = 1  0xFF00\r\n", {1, 0, 0}, kRegistersAsThey},
      {0, "0", "1", true, {5, 0, 4, 0x00, 0x00}, "[4] = 0  0x0000\r\n", {0, 1, 1}, kRegistersAsThey},
      {0, "9", "1", false, {}, kNotACoilValue, {0, 0, 0}, kRegistersAsThey},
      {0, "1", "3", false, {15, 0, 4, 0, 3, 1, 0x07}, "3 coils written.\r\n", {1, 1, 1}, kRegistersAsThey},
      {0, "0", "3", true, {15, 0, 4, 0, 3, 1, 0x00}, "3 coils written.\r\n", {0, 0, 0}, kRegistersAsThey},
      {0, "9", "3", true, {}, kNotACoilValue, {1, 1, 1}, kRegistersAsThey},
      // A register write stays as it was.
      {1, "1", "1", true, {6, 0, 4, 0, 1}, "[4] = 1  0x0001\r\n", {1, 1, 1}, {1, 0x1005, 0x1006}},
      {1, "1", "3", false, {16, 0, 4, 0, 3, 6, 0, 1, 0, 2, 0, 3}, "3 registers  6 bytes written.\r\n", {0, 0, 0},
       {1, 2, 3}},
  };
  Form &page = Page(2);
  ChooseTab(2);
  for (const Case &c : cases) {
    const std::string what = harness.entries(page, kIdPageFunction).at(static_cast<size_t>(c.function)) +
                             " value " + c.value + " count " + c.count;
    for (int i = 0; i < 3; ++i) {
      server.SetCoil(kFirst + i, c.onBefore);
      server.SetRegister(kFirst + i, static_cast<uint16_t>(0x1000 + kFirst + i));
    }
    ASSERT_TRUE(harness.choose(page, kIdPageFunction, c.function));
    SystemRetype(page, kIdPageStart, std::to_string(kFirst), kIdPageValue);
    SystemRetype(page, kIdPageValue, c.value, kIdPageCount);
    SystemRetype(page, kIdPageCount, c.count, kIdPageStart);
    const size_t before = server.Queries().size();
    ASSERT_TRUE(SystemPress(page, kIdPageSend)) << what;
    harness.settle();
    const std::vector<PduBytes> all = server.Queries();
    const std::vector<PduBytes> arrived(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(c.sent.empty() ? std::vector<PduBytes>{} : std::vector<PduBytes>{c.sent}, arrived) << what;
    EXPECT_EQ(c.answer, harness.text(page, kIdPageAnswer)) << what;
    std::vector<int> coils, registers;
    for (int i = 0; i < 3; ++i) {
      coils.push_back(server.Coil(kFirst + i));
      registers.push_back(server.Register(kFirst + i));
    }
    EXPECT_EQ(c.coils, coils) << what;
    EXPECT_EQ(c.registers, registers) << what;
  }
}

} // namespace
