/*
 * Checks each reply checker against a table of replies: a CheckerCase holds the reply bytes or the
 * failed transaction and what the checker must report. ResultOf turns a case into an MBResult, and
 * RunCases builds a fresh checker on it and compares status, text and values. The read tests share
 * BaseCases, whose texts differ only by function name, and append their own cases with With. The
 * write tests spell out their tables because their checkers also take the address and value that
 * were sent.
 */
#include "runtime/MBResponse.h"

#include "base/RefHolder.h"
#include "net/MBResult.h"
#include "runtime/QNDeviceFixtures_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::Bytes;

/// One reply and what the checker makes of it; status 1 with reply bytes is
/// a complete transaction, any other status a failed one with failText.
struct CheckerCase {
  // Names the case in the trace of a failed expectation.
  const char *name;
  Bytes pdu;
  int status; ///< the checker's status
  std::string text;
  // Compared from index 0 on; an empty list means no value is looked at, so a case that cares
  // about values must list them.
  std::vector<int> values = {};
  // With the default of 1 the reply is built from pdu and failText is ignored; with another number
  // pdu is ignored instead.
  int transaction = 1;
  const char *failText = "";
};

using MakeChecker = std::function<std::unique_ptr<MBResponse>(MBResult *)>;

// The holder owns the new result, so a checker made on its raw pointer must not be used after the
// holder is gone.
RefHolder<MBResult> ResultOf(const CheckerCase &c) {
  if (c.transaction != 1)
    return RefHolder<MBResult>(CreateMBResultError(c.failText, c.transaction));
  // The frame is made for device address 1, whatever the case; the cases vary only the PDU inside
  // it.
  const Bytes frame = qntest::RtuFrame(1, c.pdu);
  return RefHolder<MBResult>(CreateMBResultCommNetComplete(frame.data(), static_cast<int32_t>(frame.size())));
}

void RunCases(const std::vector<CheckerCase> &cases, const MakeChecker &make) {
  for (const CheckerCase &c : cases) {
    SCOPED_TRACE(c.name);
    RefHolder<MBResult> result = ResultOf(c);
    // Declared after result, so the checker is destroyed first and never outlives the reply it
    // reads.
    std::unique_ptr<MBResponse> check = make(result.get());
    EXPECT_EQ(check->Status(), c.status);
    EXPECT_EQ(check->IsGood(), c.status == 0);
    // One side is a std::string, so this compares the characters and not the pointers; a good
    // reply must give an empty text.
    EXPECT_EQ(check->ErrorText(), c.text);
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(check->Value(static_cast<int>(i)), c.values[i]) << "value " << i;
  }
}

// The base checks, in their order, as every read checker of function f
// (named name) shows them.
std::vector<CheckerCase> BaseCases(uint8_t f, const std::string &name) {
  // An exception reply carries the request's function code with the top bit set: 3 comes back as
  // 0x83.
  const uint8_t exception = static_cast<uint8_t>(f | 0x80);
  // Function 7 serves as the wrong code because no read checker expects it, so one row fits
  // functions 1 to 4. The last row has the right code and nothing after it: it passes the base
  // checks and must then fail on length.
  return {
      {"time-out", {}, 2, "MB " + name + " Response Error: COMM Receive timeout", {}, 2, "COMM Receive timeout"},
      {"line busy", {}, 3, "MB " + name + " Response Error: line busy", {}, 3, "line busy"},
      {"CRC error", {}, 5, "MB " + name + " Response Error: CRC error", {}, 5, "CRC error"},
      {"no PDU", {}, -1, "MB " + name + " Zero length response"},
      {"exception", {exception, 2}, -1, "MB " + name + " Exception:ILLEGAL DATA ADDRESS"},
      {"unknown exception", {exception, 0x33}, -1, "MB " + name + " Exception:Unknown Exception code"},
      {"exception without code", {exception}, -1, "MB " + name + " Bad Response"},
      {"other function", {7, 2, 0, 1}, -1, "MB " + name + " Wrong response function code=0x7"},
      {"function only", {f}, -1, "MB " + name + " invalid response length"},
  };
}

// Takes cases by value, so the rows are appended to its own copy and the base cases run first.
std::vector<CheckerCase> With(std::vector<CheckerCase> cases, const std::vector<CheckerCase> &more) {
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

TEST(MBResponse, ReadCoils) {
  // Bits are numbered from the lowest of the first byte: 0b10100110 gives 0, 1, 1, 0, 0, 1, 0, 1,
  // and value 8 is then bit 0 of the second byte, which is 1. A byte count of 0 with no data is
  // refused for its length, although the function code is right.
  RunCases(With(BaseCases(1, "READ_COIL"),
                {
                    {"one coil on", {1, 1, 0x01}, 0, "", {1}},
                    {"bits in order", {1, 2, 0b10100110, 0b1}, 0, "", {0, 1, 1, 0, 0, 1, 0, 1, 1, 0}},
                    {"byte count only", {1, 0}, -1, "MB READ_COIL invalid response length"},
                }),
           [](MBResult *r) { return std::make_unique<MBReadCoilRegResponse>(r); });
}

TEST(MBResponse, ReadDiscreteInputs) {
  // 0x81 sets the lowest and the highest bit, so inputs 0 and 7 are on. A coil reply has the same
  // layout as an input reply, so only the function code tells them apart.
  RunCases(With(BaseCases(2, "READ_DISCRETE_INPUT"),
                {
                    {"input off", {2, 1, 0x00}, 0, "", {0}},
                    {"inputs", {2, 1, 0x81}, 0, "", {1, 0, 0, 0, 0, 0, 0, 1}},
                    {"coil reply", {1, 1, 1}, -1, "MB READ_DISCRETE_INPUT Wrong response function code=0x1"},
                }),
           [](MBResult *r) { return std::make_unique<MBReadDiscreteRegResponse>(r); });
}

TEST(MBResponse, ReadHoldingRegisters) {
  // Words are high byte first and signed: 0x80 0x00 is -32768 and 0x7F 0xFF is 32767. The third
  // value expected there lies beyond the two words received and must be 0. Half a register
  // announces two bytes but brings one, so the length check must catch it before a value is read
  // past the end.
  RunCases(With(BaseCases(3, "READ_HOLDING_REG"),
                {
                    {"register", {3, 2, 0x12, 0x34}, 0, "", {0x1234}},
                    {"all ones reads as -1", {3, 2, 0xFF, 0xFF}, 0, "", {-1}},
                    {"signed words", {3, 4, 0x80, 0x00, 0x7F, 0xFF}, 0, "", {-32768, 32767, 0}},
                    {"half a register", {3, 2, 0x12}, -1, "MB READ_HOLDING_REG invalid response length"},
                    {"input reply", {4, 2, 0, 1}, -1, "MB READ_HOLDING_REG Wrong response function code=0x4"},
                }),
           [](MBResult *r) { return std::make_unique<MBReadHoldingRegResponse>(r); });
}

TEST(MBResponse, ReadInputRegisters) {
  // 0x07D0 is 2000 and 0xFFFE is -2, so input registers are signed in the same way as holding
  // registers.
  RunCases(With(BaseCases(4, "READ_INPUT_REG"),
                {
                    {"register", {4, 2, 0x07, 0xD0}, 0, "", {2000}},
                    {"negative", {4, 2, 0xFF, 0xFE}, 0, "", {-2}},
                    {"holding reply", {3, 2, 0, 1}, -1, "MB READ_INPUT_REG Wrong response function code=0x3"},
                }),
           [](MBResult *r) { return std::make_unique<MBReadInputRegResponse>(r); });
}

// The write checkers compare the address sent: register number 10 is 9.
TEST(MBResponse, WriteSingleCoil) {
  auto on = [](MBResult *r) { return std::make_unique<MBWriteCoilRegResponse>(r, 9, 1); };
  auto off = [](MBResult *r) { return std::make_unique<MBWriteCoilRegResponse>(r, 9, 0); };
  // An echo of 0x0001 passes for on, since only zero against non-zero counts. The row for the
  // other register carries the right value, so it can fail on the address alone; the register
  // reply matches in address and value and must fail on its function code.
  RunCases(
      {
          {"echo of on", {5, 0, 9, 0xFF, 0x00}, 0, "", {0}},
          {"any non-zero is on", {5, 0, 9, 0x00, 0x01}, 0, ""},
          {"echo of off", {5, 0, 9, 0, 0}, -1, "MB WRITE_SINGLE_COIL wrong value response"},
          {"other register", {5, 0, 10, 0xFF, 0}, -1, "MB WRITE_SINGLE_COIL wrong register response"},
          {"short echo", {5, 0, 9, 0xFF}, -1, "MB WRITE_SINGLE_COIL invalid response length"},
          {"exception", {0x85, 4}, -1, "MB WRITE_SINGLE_COIL Exception:SLAVE DEVICE FAILURE"},
          {"register reply", {6, 0, 9, 0xFF, 0}, -1, "MB WRITE_SINGLE_COIL Wrong response function code=0x6"},
          {"time-out", {}, 2, "MB WRITE_SINGLE_COIL Response Error: timed out", {}, 2, "timed out"},
      },
      on);
  // The same two echoes as above with the expectations swapped, as a write of off accepts only a
  // zero word.
  RunCases({{"off echoed", {5, 0, 9, 0, 0}, 0, ""},
            {"on echoed", {5, 0, 9, 0xFF, 0}, -1, "MB WRITE_SINGLE_COIL wrong value response"}},
           off);
}

TEST(MBResponse, WriteSingleRegister) {
  auto positive = [](MBResult *r) { return std::make_unique<MBWriteSingleRegResponse>(r, 9, 12345); };
  // The highest address together with a negative value: the address must be compared as the
  // unsigned 65535, while the value -1 has to match the word 0xFFFF.
  auto negative = [](MBResult *r) { return std::make_unique<MBWriteSingleRegResponse>(r, 0xFFFF, -1); };
  // 12345 is 0x3039, so 0x30 0x38 is off by one in the low byte only.
  RunCases(
      {
          {"echo", {6, 0, 9, 0x30, 0x39}, 0, "", {0}},
          {"other value", {6, 0, 9, 0x30, 0x38}, -1, "MB WRITE_SINGLE_REG wrong value response"},
          {"other register", {6, 0, 8, 0x30, 0x39}, -1, "MB WRITE_SINGLE_REG wrong register response"},
          {"short echo", {6, 0, 9}, -1, "MB WRITE_SINGLE_REG invalid response length"},
          {"no PDU", {}, -1, "MB WRITE_SINGLE_REG Zero length response"},
          {"exception", {0x86, 3}, -1, "MB WRITE_SINGLE_REG Exception:ILLEGAL DATA VALUE"},
          {"send failed", {}, 4, "MB WRITE_SINGLE_REG Response Error: write failed", {}, 4, "write failed"},
      },
      positive);
  RunCases({{"signed echo", {6, 0xFF, 0xFF, 0xFF, 0xFF}, 0, ""}}, negative);
  // A value is sent as its low 16 bits; their echo acknowledges it.
  struct Sent {
    // The value handed to the checker, which may lie outside the signed 16-bit range; high and low
    // are the bytes of its low word.
    int value;
    uint8_t high, low;
  };
  // 40000 is 0x9C40, which a signed read would turn into -25536. 32768 and -32768 share the word
  // 0x8000, so both must accept the same echo.
  for (const Sent &v : {Sent{40000, 0x9C, 0x40}, Sent{32768, 0x80, 0x00}, Sent{65535, 0xFF, 0xFF},
                        Sent{-32768, 0x80, 0x00}, Sent{32767, 0x7F, 0xFF}}) {
    SCOPED_TRACE(v.value);
    auto sent = [&](MBResult *r) { return std::make_unique<MBWriteSingleRegResponse>(r, 9, v.value); };
    // Flipping the lowest bit, 0x40 to 0x41 for 40000, gives the nearest wrong word. The cast is
    // needed because the exclusive or yields an int, which braces would not narrow to a byte.
    RunCases({{"echo of the word sent", {6, 0, 9, v.high, v.low}, 0, ""},
              {"another word", {6, 0, 9, v.high, static_cast<uint8_t>(v.low ^ 1)}, -1,
               "MB WRITE_SINGLE_REG wrong value response"}},
             sent);
  }
}

// A checker's status 0 means good while a transaction's status 0 does not, so passing it through
// unchanged would turn an unfinished transaction into a good reply. A null result must give an
// error text as well, not a crash.
TEST(MBResponse, NoResultOrStatusZeroIsABadReply) {
  MBReadHoldingRegResponse none(nullptr);
  EXPECT_EQ(none.Status(), -1);
  EXPECT_STREQ(none.ErrorText(), "MB READ_HOLDING_REG Response Error: no transaction result");
  RefHolder<MBResult> unset(CreateMBResultError("Not Implemented", 0));
  MBReadHoldingRegResponse zero(unset.get());
  EXPECT_FALSE(zero.IsGood());
  EXPECT_STREQ(zero.ErrorText(), "MB READ_HOLDING_REG Response Error: Not Implemented");
}

} // namespace
