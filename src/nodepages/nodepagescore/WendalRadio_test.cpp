// The coordinator's registers against a coordinator of our own behind a fake
// transport, and the transport over a scripted run time.
#include "nodepagescore/WendalRadio.h"

#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "net/MBResult.h"
#include "project/CommDef.h"
#include "project/ControllerRTDummy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Bytes become two upper-case digits separated by single spaces, so {3, 0, 99} reads "03 00 63".
// The four-character buffer is exactly full for a later byte: space, two digits and the
// terminating null.
std::string Hex(const std::vector<uint8_t> &bytes) {
  std::string text;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", text.empty() ? "" : " ", v);
    text += b;
  }
  return text;
}

/// A coordinator at unit 240 holding registers 0 ... 65535 (all 0 at the
/// start) that answers functions 3 and 16 as a device would. A script may
/// replace the answer of any request (by its number from 1).
class FakeCoordinator : public qnNet {
public:
  // Reads go through operator[], which inserts a 0 for a register nobody set. That is how the
  // whole range exists without being filled in.
  std::map<int, uint16_t> registers;
  std::vector<std::string> requests;
  /// Return a result to answer in place of the coordinator, null to let it answer.
  std::function<MBResult *(int n, const std::vector<uint8_t> &pdu)> script;

  // The request is logged before the script runs, so the number a script sees counts the current
  // request, and a request whose answer is replaced still shows in the log. A replaced answer also
  // skips the register update below, so a scripted write failure leaves the registers as they
  // were.
  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t, int) override {
    std::vector<uint8_t> request(pdu, pdu + length);
    requests.push_back(std::to_string(address) + ": " + Hex(request));
    if (script)
      if (MBResult *r = script(static_cast<int>(requests.size()), request))
        return r;
    std::vector<uint8_t> reply;
    // Both fields are big-endian 16-bit values. The table read 03 00 63 00 50 gives start 0x0063 =
    // 99 and count 0x0050 = 80.
    const int start = request[1] << 8 | request[2], count = request[3] << 8 | request[4];
    if (request[0] == 3) {
      // The byte count has to fit one byte: 80 registers give 160, and more than 127 would wrap.
      reply = {3, static_cast<uint8_t>(2 * count)};
      for (int r = start; r < start + count; ++r) {
        reply.push_back(static_cast<uint8_t>(registers[r] >> 8));
        reply.push_back(static_cast<uint8_t>(registers[r]));
      }
    } else if (request[0] == 16) {
      // The register values begin at byte 6, after the function, two start bytes, two count bytes
      // and the byte count.
      for (int k = 0; k < count; ++k)
        registers[start + k] = static_cast<uint16_t>(request[6 + 2 * k] << 8 | request[7 + 2 * k]);
      // The answer to a write echoes only function, start and count, which is where the "wrong
      // count" case below plants its 3.
      reply.assign(request.begin(), request.begin() + 5);
    }
    return Complete(reply);
  }
  // The comma expression zeroes the caller's length and then returns null.
  const uint8_t *GetLastTx(int &length) override { return length = 0, nullptr; }
  const uint8_t *GetLastRx(int &length) override { return length = 0, nullptr; }
  void Close() override {}
  void Lock() override {}
  void Unlock() override {}
  const char *GetName() override { return "coordinator"; }

  // Static, so that a script can build a reply without holding a coordinator.
  static MBResult *Complete(const std::vector<uint8_t> &pdu) {
    return CreateMBResultComplete(pdu.data(), static_cast<int32_t>(pdu.size()), 240, 0,
                                  static_cast<int32_t>(pdu.size()));
  }
  // A slot is two neighbouring registers, device first and radio second. Slot 0 is 99 and 100,
  // slot 39 is 177 and 178, so the 40 slots fill the 80 registers from 99.
  void Map(int slot, int device, int radio) {
    registers[99 + 2 * slot] = static_cast<uint16_t>(device);
    registers[100 + 2 * slot] = static_cast<uint16_t>(radio);
  }
  WendalMapping Slot(int slot) { return {registers[99 + 2 * slot], registers[100 + 2 * slot]}; }
  // The log is in hex, so the prefix "240: 10" picks out function 16, the register write.
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    for (const std::string &r : requests)
      if (r.rfind("240: 10", 0) == 0)
        out.push_back(r);
    return out;
  }
};

class WendalRadioTest : public ::testing::Test {
protected:
  // The pause is a static setting shared by every transport in the process. It is zeroed to keep
  // the tests fast, and the destructor must put it back for the tests that follow.
  WendalRadioTest() { qnNet::SetTransactPause(0); }
  ~WendalRadioTest() override { qnNet::SetTransactPause(qnNet::kTransactPauseMs); }
  FakeCoordinator coordinator;
};

TEST_F(WendalRadioTest, MapsEachDeviceIntoItsSlotOrTheFirstFreeOne) {
  coordinator.Map(0, 5, 0xAB12); // already this radio's: nothing written
  coordinator.Map(1, 7, 0x1111); // another radio's: rewritten in place
  coordinator.Map(2, 9, 0x2222); // someone else's, stays
  // Starts with stale text to show that a successful call empties it.
  std::string error = "old";
  ASSERT_TRUE(WendalWriteMappings(coordinator, 0xAB12, {5, 7, 12}, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(coordinator.requests.front(), "240: 03 00 63 00 50") << "the whole table in one read";
  // 0x65 is 101, the device register of slot 1, and 0x69 is 105, that of slot 3, the first slot
  // with both registers 0. Device 5 causes no write because its pair already matches.
  EXPECT_EQ(coordinator.Writes(), (std::vector<std::string>{"240: 10 00 65 00 02 04 00 07 AB 12",
                                                            "240: 10 00 69 00 02 04 00 0C AB 12"}));
  EXPECT_EQ(coordinator.Slot(0), (WendalMapping{5, 0xAB12}));
  EXPECT_EQ(coordinator.Slot(1), (WendalMapping{7, 0xAB12}));
  EXPECT_EQ(coordinator.Slot(2), (WendalMapping{9, 0x2222}));
  EXPECT_EQ(coordinator.Slot(3), (WendalMapping{12, 0xAB12}));

  // The cached table takes the new pair: a second device goes to the next slot.
  coordinator.requests.clear();
  ASSERT_TRUE(WendalWriteMappings(coordinator, 0xAB12, {20, 21}, error)) << error;
  EXPECT_EQ(coordinator.Slot(4), (WendalMapping{20, 0xAB12}));
  EXPECT_EQ(coordinator.Slot(5), (WendalMapping{21, 0xAB12}));
  // One table read and two writes. With no second read, device 21 can only skip slot 4 if the
  // table in memory was updated after device 20 was written.
  EXPECT_EQ(coordinator.requests.size(), 3u);
}

TEST_F(WendalRadioTest, AFullTableRefusesTheNewDeviceAndKeepsWhatWasMapped) {
  // Fills slots 0 to 38 and leaves only slot 39, so the first new device fits and the second does
  // not.
  for (int slot = 0; slot < 39; ++slot)
    coordinator.Map(slot, 100 + slot, 0x3333);
  std::string error;
  EXPECT_FALSE(WendalWriteMappings(coordinator, 0x00C4, {3, 4}, error));
  EXPECT_EQ(error, "Can't find a free Coordinator Mapping Slot for \ndev(04) mac(00C4). Try clearing it first.");
  EXPECT_EQ(coordinator.Slot(39), (WendalMapping{3, 0x00C4})) << "the device before it stays mapped";
  EXPECT_EQ(coordinator.Writes().size(), 1u);
}

TEST_F(WendalRadioTest, ClearWritesEverySlotInOrderAndStopsAtTheFirstFailure) {
  for (int slot = 0; slot < 40; ++slot)
    coordinator.Map(slot, slot + 1, 0x4444);
  std::string error;
  ASSERT_TRUE(WendalClearMappings(coordinator, error)) << error;
  // Exactly one write for each slot: clearing does not read the table first.
  ASSERT_EQ(coordinator.requests.size(), 40u);
  for (int slot = 0; slot < 40; ++slot) {
    char expected[64];
    // The start register runs from 99 (0x63) to 177 (0xB1), so its high byte can stay a literal
    // 00.
    std::snprintf(expected, sizeof expected, "240: 10 00 %02X 00 02 04 00 00 00 00", 99 + 2 * slot);
    EXPECT_EQ(coordinator.requests[static_cast<size_t>(slot)], expected);
    EXPECT_EQ(coordinator.Slot(slot), (WendalMapping{0, 0}));
  }

  coordinator.requests.clear();
  // The first clear zeroed the table, so slot 6 gets a marker again. The sixth request is the
  // write of slot 5; the marker survives only if clearing stops there.
  coordinator.Map(6, 1, 2);
  coordinator.script = [](int n, const std::vector<uint8_t> &) {
    return n == 6 ? CreateMBResultError("Timeout", 2) : nullptr;
  };
  EXPECT_FALSE(WendalClearMappings(coordinator, error));
  EXPECT_EQ(error, "Timeout Writing Wendal Wireless Mapping 5");
  EXPECT_EQ(coordinator.requests.size(), 6u);
  EXPECT_EQ(coordinator.Slot(6), (WendalMapping{1, 2})) << "a partly written table stays as written";
}

TEST_F(WendalRadioTest, EveryFailureHasItsText) {
  using Pdu = std::vector<uint8_t>;
  // This script fails every request, while the one from answer replaces only request number at and
  // lets the coordinator handle the rest.
  auto transport = [](const char *text) {
    return [=](int, const Pdu &) { return CreateMBResultError(text, 3); };
  };
  auto answer = [](Pdu pdu, int at = 1) {
    return [=](int n, const Pdu &) { return n == at ? FakeCoordinator::Complete(pdu) : nullptr; };
  };
  // The write cases fail request 2, because request 1 is the table read; clearing has no such
  // read, so its case fails request 1. In the short reply, {3, 4, 0, 1, 0, 2} carries 4 data
  // bytes, which is 2 registers of the 80 asked for. In the three-byte reply the second byte, 160,
  // is reported as the exception code.
  struct Case {
    const char *what;
    std::function<MBResult *(int, const Pdu &)> script;
    std::function<bool(std::string &)> run;
    std::string error;
  } cases[] = {
      {"table, transport", transport("No answer"),
       [&](std::string &e) { return WendalWriteMappings(coordinator, 1, {1}, e); },
       "No answer Reading Wendal Wireless Coord Mappings"},
      {"table, exception", answer({0x83, 2}),
       [&](std::string &e) { return WendalWriteMappings(coordinator, 1, {1}, e); },
       "ExceptionCode 2 Reading Wendal Wireless Coord Mappings"},
      {"table, three bytes are an exception too", answer({3, 160, 0}),
       [&](std::string &e) { return WendalWriteMappings(coordinator, 1, {1}, e); },
       "ExceptionCode 160 Reading Wendal Wireless Coord Mappings"},
      {"table, fewer registers than asked", answer({3, 4, 0, 1, 0, 2}),
       [&](std::string &e) { return WendalWriteMappings(coordinator, 1, {1}, e); },
       "Short reply (2 of 80 registers) Reading Wendal Wireless Coord Mappings"},
      {"write, transport", [](int n, const Pdu &) { return n == 2 ? CreateMBResultError("Lost", 2) : nullptr; },
       [&](std::string &e) { return WendalWriteMappings(coordinator, 1, {1}, e); },
       "Lost Writing Wendal Wireless Mapping 0"},
      {"write, exception", answer({0x90, 4, 0, 0}, 2),
       [&](std::string &e) { return WendalWriteMappings(coordinator, 1, {1}, e); },
       "ExceptionCode:4 Writing Wendal Wireless Mapping 0"},
      {"write, wrong count", answer({16, 0, 99, 0, 3}, 2),
       [&](std::string &e) { return WendalWriteMappings(coordinator, 1, {1}, e); },
       "Wrong number of registers:3, Writing Wendal Wireless Mapping 0"},
      {"clear, exception", answer({0x90, 1}),
       [&](std::string &e) { return WendalClearMappings(coordinator, e); },
       "ExceptionCode:1 Writing Wendal Wireless Mapping 0"},
  };
  for (const Case &c : cases) {
    coordinator.registers.clear();
    // Emptying the log also restarts the request numbers at 1, which the scripts depend on.
    coordinator.requests.clear();
    coordinator.script = c.script;
    std::string error;
    EXPECT_FALSE(c.run(error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST_F(WendalRadioTest, LinkStates) {
  using Pdu = std::vector<uint8_t>;
  // The expected requests show how far the check goes: the table, then two status registers of the
  // matching slot, then register 4012 (0x0FAC) only when the status is 2. A failed table or status
  // read gives 0, but silence at register 4012 gives 2.
  struct Case {
    const char *what;
    std::function<void(FakeCoordinator &)> setup;
    int state;
    std::vector<std::string> requests;
  } cases[] = {
      {"the table cannot be read",
       [](FakeCoordinator &c) { c.script = [](int, const Pdu &) { return CreateMBResultError("x", 3); }; }, 0,
       {"240: 03 00 63 00 50"}},
      {"in no slot", [](FakeCoordinator &c) { c.Map(0, 5, 0x1234); }, 1, {"240: 03 00 63 00 50"}},
      {"mapped, status 1",
       [](FakeCoordinator &c) {
         c.Map(3, 5, 0xBEEF);
         // The status pair of a slot starts at 199 + 2 * slot: 205 (0xCD) for slot 3 and 199
         // (0xC7) for slot 0.
         c.registers[205] = 1;
       },
       3, {"240: 03 00 63 00 50", "240: 03 00 CD 00 02"}},
      {"mapped in slot 3, status 2, register 4012 answers",
       [](FakeCoordinator &c) {
         c.Map(3, 5, 0xBEEF);
         c.registers[205] = 2;
       },
       4, {"240: 03 00 63 00 50", "240: 03 00 CD 00 02", "240: 03 0F AC 00 01"}},
      {"status 2 but the radio keeps silent",
       [](FakeCoordinator &c) {
         c.Map(3, 5, 0xBEEF);
         c.registers[205] = 2;
         // Request 3 is the read of register 4012, so the table and the status are still answered
         // normally.
         c.script = [](int n, const Pdu &) { return n == 3 ? CreateMBResultError("t", 2) : nullptr; };
       },
       2, {"240: 03 00 63 00 50", "240: 03 00 CD 00 02", "240: 03 0F AC 00 01"}},
      {"mapped, status 0", [](FakeCoordinator &c) { c.Map(0, 5, 0xBEEF); }, 2,
       {"240: 03 00 63 00 50", "240: 03 00 C7 00 02"}},
      {"the status read fails",
       [](FakeCoordinator &c) {
         c.Map(0, 5, 0xBEEF);
         c.script = [](int n, const Pdu &) { return n == 2 ? FakeCoordinator::Complete({0x83, 2}) : nullptr; };
       },
       0, {"240: 03 00 63 00 50", "240: 03 00 C7 00 02"}},
  };
  for (const Case &c : cases) {
    // Hides the fixture's coordinator on purpose of isolation: each case starts with empty
    // registers, no script and request number 1.
    FakeCoordinator coordinator;
    c.setup(coordinator);
    EXPECT_EQ(WendalRadioStatus(coordinator, 0xBEEF), c.state) << c.what;
    EXPECT_EQ(coordinator.requests, c.requests) << c.what;
  }
}

// A character that is not a hex digit counts as 0 but keeps its place: "zz1g" gives the digits 0,
// 0, 1, 0, hence 0x0010. Shorter text is read as it is, so "12" is 0x0012.
TEST(WendalMacText, TheLastFourCharactersAsHexDigits) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"00ab12", 0xAB12}, {"12", 0x0012}, {"AB12", 0xAB12}, {"zz1g", 0x0010},
               {"", 0},            {"FFFF", 0xFFFF}, {"1234567", 0x4567}};
  for (const Case &c : cases)
    EXPECT_EQ(ParseWendalMacText(c.text), c.value) << c.text;
  EXPECT_EQ(ParseWendalMacText(nullptr), 0);
}

/// A run time that carries the requests to a coordinator, or fails.
class CarryingRT : public ControllerRTDummy {
public:
  // Keeps only a reference, so the transport must outlive this object.
  explicit CarryingRT(qnNet &net) : net_(net) {}
  StatusResult answer = kResultOK;
  std::vector<std::string> cords;
  StatusResult CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t, int32_t) override {
    // Logged before the failure check, so a refused request is recorded too.
    cords.push_back(std::string(comm.ToText()) + " level " + std::to_string(comm.GetLevel()));
    // On failure the result pointer is left untouched; the caller has only the status to go by.
    if (!answer.IsOK())
      return answer;
    *result = net_.MBTransaction(address, request, length, 1, 0);
    return kResultOK;
  }

private:
  qnNet &net_;
};

TEST_F(WendalRadioTest, TheWrapperCarriesRequestsThroughTheRunTime) {
  RefHolder<CommDef> comm = CreateCommDef(3, false, "radio");
  CarryingRT rt(coordinator);
  RTqnNetWrapper wrapper(rt, *comm);
  coordinator.Map(2, 8, 0x0101);
  // Slot 2 is mapped but its status register, 203, is 0, so the check ends after two requests.
  EXPECT_EQ(WendalRadioStatus(wrapper, 0x0101), kWendalNotLinked);
  ASSERT_EQ(rt.cords.size(), 2u);
  EXPECT_EQ(rt.cords[0], rt.cords[1]);
  EXPECT_NE(rt.cords[0].find("level 2"), std::string::npos) << rt.cords[0];

  // From here the run time refuses before the coordinator is reached. The status text has to take
  // the place a transport error's text has in the message.
  rt.answer = StatusResult(101004, "Comm radio not found");
  std::string error;
  EXPECT_FALSE(WendalWriteMappings(wrapper, 1, {2}, error));
  EXPECT_EQ(error, "Comm radio not found Reading Wendal Wireless Coord Mappings");
  // A nonzero start value makes it visible that the wrapper sets the length to 0.
  int length = 5;
  EXPECT_EQ(wrapper.GetLastTx(length), nullptr);
  EXPECT_EQ(length, 0);
}

} // namespace
