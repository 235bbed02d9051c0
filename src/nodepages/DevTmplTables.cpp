// The device templates: the terminal tables of the models (constant data,
// checked against the control's limits when compiled), the kinds a terminal
// may be wired as, the aspect and cell size of each model's picture, and
// the choice of shell, display and table for a device.
#include "nodepages/DevTmpl.h"

#include "blocks/FncBlkDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "shellcore/OemConfig.h"

#include <array>
#include <cstddef>
#include <memory>

// Turns a device's model number into the painters and constant terminal data of its picture.
// NewDevTmpl takes a pair of creating functions from LookOf and a table by way of
// TerminalTableNumber, and falls back to a blank template when either is absent. The tables are
// built at compile time from kind lists, terminals, strips and kTables, each level pointing into
// the one below, and a static_assert runs KeepsLimits over them. A new model needs a case in both
// LookOf and TerminalTableNumber, and one in GeometryRow if its shape or cell differs.
// TerminalKinds is indexed by TerminalKindCode, so its rows must keep the enum's order.
const TerminalKind TerminalKinds[kTerminalKindCount] = {
    {"", kTdNone, 2, 0},
    {"AI", kTdInput, 1, kBlkAI},
    {"AO", kTdOutput, 1, kBlkAO},
    {"DI", kTdInput, 0, kBlkDI},
    {"DO", kTdOutput, 0, kBlkDO},
    {"AI10V", kTdInput, 1, 0},
    {"VCC", kTdOutput, 2, 0},
    {"GND", kTdInput, 2, 0},
    {"24V", kTdInput, 2, 0},
    {"VREF", kTdOutput, 2, 0},
    {"RS485+", kTdInput, 2, 0},
    {"RS485-", kTdInput, 2, 0},
    {"KCOM", kTdInput, 2, 0},
    {"RSV", kTdNone, 2, 0},
    {"N/C", kTdNone, 2, 0},
    {"+", kTdInput, 2, 0},
    {"EARTH", kTdInput, 2, 0},
    {"NEUT", kTdInput, 2, 0},
    {"220V", kTdInput, 2, 0},
    {"KCOM", kTdInput, 2, 0},
    {"RS485G", kTdInput, 2, 0},
    {"CI", kTdInput, 5, kBlkCI},
    {"FI", kTdInput, 6, kBlkFI},
};

namespace {
namespace devtmpl {

// ---- kind lists ----
constexpr int32_t kInCodes[] = {kTkNone, kTkAI, kTkDI};
// The leading kTkNone leaves a terminal unwired by default. It also makes the list longer than one
// code, so a terminal with a single real choice, as here, still counts as changeable and not as
// fixed.
constexpr int32_t kDinCodes[] = {kTkNone, kTkDI};
constexpr int32_t kOutCodes[] = {kTkNone, kTkAO, kTkDO};
constexpr int32_t kDoutCodes[] = {kTkNone, kTkDO};
constexpr int32_t kAinCodes[] = {kTkNone, kTkAI};
constexpr int32_t kUinCodes[] = {kTkNone, kTkAI, kTkDI, kTkCI, kTkFI};
constexpr int32_t k24VCode[] = {kTk24V};
constexpr int32_t kGndCode[] = {kTkGND};
constexpr int32_t kKcomCode[] = {kTkKCOM};
constexpr int32_t kRsPlusCode[] = {kTkRS485P};
constexpr int32_t kRsMinusCode[] = {kTkRS485M};
constexpr int32_t kRsGndCode[] = {kTkRS485G};

// The counts are typed by hand and must match the arrays above. A count that is too small silently
// drops the last choices; one that is too large makes KeepsLimits read past the array, which
// constant evaluation rejects.
constexpr TmplKindList IN{3, kInCodes};
constexpr TmplKindList DIN{2, kDinCodes};
constexpr TmplKindList OUT{3, kOutCodes};
constexpr TmplKindList DOUT{2, kDoutCodes};
constexpr TmplKindList AIN{2, kAinCodes};
constexpr TmplKindList UIN{5, kUinCodes};
constexpr TmplKindList V24{1, k24VCode};
constexpr TmplKindList GND{1, kGndCode};
constexpr TmplKindList KCOM{1, kKcomCode};
constexpr TmplKindList RSP{1, kRsPlusCode};
constexpr TmplKindList RSM{1, kRsMinusCode};
constexpr TmplKindList RSG{1, kRsGndCode};

// ---- builders of the strips' terminals ----

constexpr TmplTerminal Terminal(const char *label, int32_t number, int32_t index, const TmplKindList &kinds,
                                int32_t sw) {
  // Value initialisation fills the label with zeros, so the text stays terminated as long as the
  // loops below write at most seven of its eight characters.
  TmplTerminal t{};
  size_t n = 0;
  for (; label[n] && n < sizeof t.label - 1; ++n)
    t.label[n] = label[n];
  // A negative number means a label without digits; One passes -1 for this. Otherwise the number
  // is appended to the prefix, so "AI" and 1 give "AI1".
  if (number >= 0) {
    char digits[4] = {};
    int32_t d = 0;
    // Collects the digits from the lowest up: 14 gives '4', '1', and the next loop writes them
    // back to front as "14". The d == 0 test lets 0 yield one digit. The buffer holds four digits,
    // so numbers must stay below 10000.
    for (int32_t v = number; d == 0 || v > 0; v /= 10)
      digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0 && n < sizeof t.label - 1)
      t.label[n++] = digits[--d];
  }
  t.index = index;
  t.sw = sw;
  // Only the address is kept, so the list must be one of the namespace constants above and not a
  // temporary.
  t.kinds = &kinds;
  return t;
}

/// One terminal of a fixed label ("" for none).
constexpr std::array<TmplTerminal, 1> One(const char *label, int32_t index, const TmplKindList &kinds, int32_t sw = 0) {
  // Numbered labels such as "16" arrive here as finished text, hence the -1 that switches off the
  // digits.
  return {Terminal(label, -1, index, kinds, sw)};
}

/// A run of N terminals whose label numbers and indexes step together.
template <size_t N>
constexpr std::array<TmplTerminal, N> Run(const char *prefix, int32_t firstNumber, int32_t firstIndex, int32_t step,
                                          const TmplKindList &kinds, int32_t sw = 0) {
  std::array<TmplTerminal, N> out{};
  for (size_t i = 0; i < N; ++i) {
    // A negative step counts down, for strips whose highest number comes first: Run<5>("", 15, 14,
    // -1, DOUT) gives labels 15 to 11 with indexes 14 to 10.
    const auto k = static_cast<int32_t>(i) * step;
    out[i] = Terminal(prefix, firstNumber + k, firstIndex + k, kinds, sw);
  }
  return out;
}

// The result's size is the sum of the parts' sizes, so at least one part is required. The comma
// fold runs left to right, which makes the order of the arguments the order of the terminals on
// the strip.
template <size_t... N> constexpr auto Join(const std::array<TmplTerminal, N> &...parts) {
  std::array<TmplTerminal, (N + ...)> out{};
  size_t i = 0;
  auto put = [&](const auto &part) {
    for (const TmplTerminal &t : part)
      out[i++] = t;
  };
  (put(parts), ...);
  return out;
}

// N is taken from the array, so the count cannot drift from the terminals. The strip stores a
// pointer into that array, which is why each joined run is a named constant with static storage.
template <size_t N>
constexpr TmplStrip Strip(int32_t side, int32_t x, int32_t y, const std::array<TmplTerminal, N> &terminals,
                          int32_t headOnly = 0) {
  return {side, headOnly, x, y, static_cast<int32_t>(N), terminals.data()};
}

constexpr int32_t A = kStripAbove, B = kStripBelow, L = kStripLeft, R = kStripRight;

// ---- Rerov5 D, C and A/B ----
constexpr auto kRerov5DInputs = Join(One("1", 0, V24), One("2", 1, GND), Run<2>("", 3, 2, 1, IN), One("5", 4, DIN));
constexpr auto kRerov5Bus = Join(One("6", 5, RSM), One("7", 6, RSP), One("8", 7, GND));
// Numbered downwards from 16 to 9 and so indexed from 15 to 8. With the inputs (0 to 4) and the
// bus (5 to 7) the table uses each index from 0 to 15 once.
constexpr auto kRerov5DOutputs = Join(One("16", 15, KCOM), Run<5>("", 15, 14, -1, DOUT), Run<2>("", 10, 9, -1, OUT));
// Same numbering as the D outputs, but terminals 10 and 9 are fixed GND here, so they offer no
// choice.
constexpr auto kRerov5COutputs = Join(One("16", 15, KCOM), Run<5>("", 15, 14, -1, DOUT), Run<2>("", 10, 9, -1, GND));
// Terminals 3 and 4 are outputs here and only terminal 5 takes an input, whereas the D and C strip
// has inputs in all three places.
constexpr auto kRerov5AInputs = Join(One("1", 0, V24), One("2", 1, GND), Run<2>("", 3, 2, 1, OUT), One("5", 4, IN));
constexpr auto kRerov5AOutputs = Join(Run<3>("", 12, 11, -1, DOUT), One("9", 8, KCOM));
constexpr TmplStrip kTable1[] = {Strip(A, 20000, 60000, kRerov5DInputs), Strip(A, 55000, 60000, kRerov5Bus),
                                 Strip(B, 20000, 80000, kRerov5DOutputs)};
constexpr TmplStrip kTable2[] = {Strip(A, 20000, 60000, kRerov5DInputs), Strip(A, 55000, 60000, kRerov5Bus),
                                 Strip(B, 20000, 80000, kRerov5COutputs)};
constexpr TmplStrip kTable3[] = {Strip(A, 20000, 60000, kRerov5AInputs), Strip(A, 55000, 60000, kRerov5Bus),
                                 Strip(B, 40000, 80000, kRerov5AOutputs)};

// ---- Rerov5E ----
constexpr auto kRerov5ETop = Join(One("1", 0, V24), One("2", 1, GND), Run<7>("", 3, 2, 1, IN), One("10", 9, RSM),
                                  One("11", 10, RSP), One("12", 11, GND));
constexpr auto kRerov5EBottom = Join(One("20", 19, KCOM), Run<5>("", 19, 18, -1, DOUT), Run<2>("", 14, 13, -1, OUT));
// Index 20 is the first one free after the top strip (0 to 11) and the bottom strip (12 to 19).
// The terminal gets a strip of its own because its reference point lies apart from both.
constexpr auto kRerov5EIn8 = One("IN8", 20, IN);
constexpr TmplStrip kTable4[] = {Strip(A, 10000, 70000, kRerov5ETop), Strip(B, 25000, 80000, kRerov5EBottom),
                                 Strip(A, 10000, 100000, kRerov5EIn8)};

// ---- R4 modules ----
constexpr auto kR4Bus = Join(One("1", 0, V24), One("2", 1, GND), One("3", 2, RSM), One("4", 3, RSP), One("5", 4, GND));
constexpr auto kR4Inputs = Run<8>("", 6, 5, 1, IN);
constexpr auto kR4Outputs = Run<8>("", 14, 13, 1, OUT);
// Starts at the same number and index as kR4Outputs. That is allowed because the two runs stand in
// different tables, 6 and 5, and indexes need to be unique only within a table. The last argument
// gives these terminals override switch boxes.
constexpr auto kR4Relays = Run<13>("", 14, 13, 1, DOUT, 1);
constexpr TmplStrip kTable5[] = {Strip(L, 27000, 15000, kR4Bus), Strip(L, 27000, 45000, kR4Inputs),
                                 Strip(R, 60000, 45000, kR4Outputs)};
constexpr TmplStrip kTable6[] = {Strip(L, 27000, 15000, kR4Bus), Strip(L, 27000, 43000, kR4Inputs),
                                 Strip(R, 60000, 16000, kR4Relays)};

constexpr auto kR432Bus2 =
    Join(One("14", 13, V24), One("15", 14, GND), One("16", 15, RSM), One("17", 16, RSP), One("18", 17, GND));
constexpr auto kR432In19 = Run<8>("", 19, 18, 1, IN);
constexpr auto kR432Gnd27 = Run<2>("", 27, 26, 1, GND);
constexpr auto kR432Gnd37 = Run<2>("", 37, 36, 1, GND);
constexpr auto kR432In29 = Run<8>("", 29, 28, 1, IN);
constexpr auto kR432In41 = Run<8>("", 41, 40, 1, IN);
constexpr auto kR432Bus39 = Join(One("39", 38, RSM), One("40", 39, RSP));
constexpr auto kR432Bus49 = Join(One("49", 48, RSM), One("50", 49, RSP));
// The strips stand in close pairs, a left one and a right one 6500 or 7000 units apart, and all
// use arrow heads without shaft. Reusing kR4Bus and kR4Inputs for terminals 1 to 13 works because
// the other runs continue from 14 up to 50. Ten strips stay below the limit of 12.
constexpr TmplStrip kTable7[] = {
    Strip(L, 20000, 15000, kR4Bus, 1),     Strip(R, 26500, 15000, kR432Bus2, 1),
    Strip(R, 26500, 42000, kR432In19, 1),  Strip(L, 20000, 42000, kR4Inputs, 1),
    Strip(L, 58000, 16000, kR432Gnd27, 1), Strip(R, 65000, 16000, kR432Gnd37, 1),
    Strip(L, 58000, 30000, kR432In29, 1),  Strip(R, 65000, 30000, kR432In41, 1),
    Strip(L, 58000, 72000, kR432Bus39, 1), Strip(R, 65000, 72000, kR432Bus49, 1)};

constexpr auto kR44Inputs = Run<10>("", 1, 0, 1, IN);
// RSP comes before RSM here, the reverse of the R4 bus, so kR4Bus with other numbers would not do.
constexpr auto kR44Bus = Join(One("11", 10, RSP), One("12", 11, RSM), One("13", 12, GND));
constexpr auto kR44Outputs = Join(Run<4>("", 14, 13, 1, OUT), Run<8>("", 18, 17, 1, DOUT));
constexpr TmplStrip kTable8[] = {Strip(L, 27000, 15000, kR44Inputs), Strip(L, 27000, 67000, kR44Bus),
                                 Strip(R, 60000, 17000, kR44Outputs)};

// ---- wall units ----
constexpr auto kZozuv6Left =
    Join(One("1", 0, RSM), One("2", 1, RSP), One("3", 2, RSG), Run<3>("", 4, 3, 1, GND), Run<8>("", 7, 6, 1, IN));
constexpr auto kZozuv6Right = Join(One("15", 14, GND), One("16", 15, V24), One("17", 16, KCOM),
                                   Run<5>("", 18, 17, 1, DOUT), One("23", 22, OUT), One("24", 23, GND),
                                   One("25", 24, OUT), Run<3>("", 26, 25, 1, GND));
// Takes index 28, after the 0 to 27 of the two side strips. Its y of 113000 is still inside the
// picture: at an aspect of 4 to 5 the width is 100000 units and the height 125000.
constexpr auto kZozuv6CO2 = One("CO2", 28, AIN);
constexpr TmplStrip kTable9[] = {Strip(L, 27000, 23000, kZozuv6Left), Strip(R, 55000, 23000, kZozuv6Right),
                                 Strip(L, 27000, 113000, kZozuv6CO2)};

constexpr auto kMarlo6Left = Join(One("", 0, RSM), One("", 1, RSP), One("", 2, RSG), One("", 3, GND), One("", 4, GND),
                                  One("", 5, GND), Run<8>("AI", 1, 6, 1, UIN));
// Labels count by function while indexes follow the position on the strip, so the two no longer
// differ by one. AO1 has index 22, the GND after it 23, and AO2 to AO4 continue at 24 to 26, which
// is why the AO run is split.
constexpr auto kMarlo6Right = Join(One("", 14, GND), One("", 15, V24), One("", 16, KCOM), Run<5>("K", 1, 17, 1, DOUT),
                                   One("AO1", 22, OUT), One("", 23, GND), Run<3>("AO", 2, 24, 1, OUT), One("", 27, GND));
constexpr TmplStrip kTable10[] = {Strip(L, 27000, 23000, kMarlo6Left), Strip(R, 55000, 23000, kMarlo6Right)};

// ---- MX-9 and MX9TA ----
constexpr auto kMX9Top = Join(Run<8>("", 1, 0, 1, IN), One("9", 8, GND), One("10", 9, OUT), One("11", 10, GND),
                              One("12", 11, OUT), One("13", 12, GND), One("14", 13, IN), One("15", 14, GND),
                              One("16", 15, RSM), One("17", 16, RSP), One("18", 17, GND));
constexpr auto kMX9Bottom =
    Join(One("19", 18, V24), Run<6>("", 20, 19, 1, DOUT), Run<3>("", 26, 25, 1, V24), One("29", 28, GND));
constexpr TmplStrip kTable11[] = {Strip(A, 14000, 40000, kMX9Top), Strip(B, 35000, 69000, kMX9Bottom)};

constexpr auto kMX9TATop = Join(One("1", 0, V24), One("2", 1, GND), Run<13>("", 3, 2, 1, IN), One("16", 15, RSM),
                                One("17", 16, RSP), One("18", 17, GND));
// Single DOUT terminals alternate with KCOM from 28 to 32, so these are listed one by one; the
// numbers still run on without a gap from 19 to 36, with each index one lower.
constexpr auto kMX9TABottom =
    Join(One("19", 18, KCOM), Run<8>("", 20, 19, 1, DOUT), One("28", 27, KCOM), One("29", 28, DOUT),
         One("30", 29, KCOM), One("31", 30, DOUT), One("32", 31, KCOM), Run<4>("", 33, 32, 1, OUT));
constexpr TmplStrip kTable12[] = {Strip(A, 11000, 40000, kMX9TATop), Strip(B, 11000, 69000, kMX9TABottom)};

// ---- RAVEL6, RAVEL6LCD and SaberE ----
constexpr auto kRavelBus = Join(One("", 0, V24), One("", 1, GND), One("", 2, RSM), One("", 25, RSP), One("", 26, GND));
// AI1 to AI10 take indexes 3 to 12, AO1 to AO4 take 13 to 16 and K1 to K8 take 17 to 24. The bus
// uses what is left on either side, 0 to 2 and then 25 and 26, so its indexes jump in the middle
// of the strip.
constexpr auto kRavelInputs = Run<10>("AI", 1, 3, 1, UIN);
constexpr auto kRavelOutputsSw = Run<4>("AO", 1, 13, 1, OUT, 1);
constexpr auto kRavelRelaysSw = Run<8>("K", 1, 17, 1, DOUT, 1);
constexpr auto kRavelOutputs = Run<4>("AO", 1, 13, 1, OUT);
constexpr auto kRavelRelays = Run<8>("K", 1, 17, 1, DOUT);
constexpr TmplStrip kTable13[] = {Strip(L, 28000, 13500, kRavelBus), Strip(L, 28000, 47000, kRavelInputs),
                                  Strip(R, 56000, 17000, kRavelOutputsSw), Strip(R, 58000, 53000, kRavelRelaysSw)};
// Without switch boxes both right-hand strips start at x 60000, not at 56000 and 58000 as in table
// 13. The indexes are the same in both, so a terminal keeps its channel when the switch setting
// selects the other table.
constexpr TmplStrip kTable16[] = {Strip(L, 28000, 13500, kRavelBus), Strip(L, 28000, 47000, kRavelInputs),
                                  Strip(R, 60000, 17000, kRavelOutputs), Strip(R, 60000, 53000, kRavelRelays)};
// Drops the switch boxes but keeps the strip positions of table 13, which is what sets it apart
// from table 16.
constexpr TmplStrip kTable18[] = {Strip(L, 28000, 13500, kRavelBus), Strip(L, 28000, 47000, kRavelInputs),
                                  Strip(R, 56000, 17000, kRavelOutputs), Strip(R, 58000, 53000, kRavelRelays)};

// ---- Dunmore ----
constexpr auto kDunmoreInputs = Run<16>("DI", 1, 0, 1, DIN);
// K1 to K16 continue at indexes 16 to 31 after the 0 to 15 of the DI terminals, and the AO run
// follows with 32 and 33.
constexpr auto kDunmoreRelays = Run<16>("K", 1, 16, 1, DOUT);
constexpr auto kDunmoreOutputs = Run<2>("AO", 1, 32, 1, OUT);
constexpr TmplStrip kTable14[] = {Strip(L, 20000, 13500, kDunmoreInputs), Strip(R, 30000, 13500, kDunmoreRelays),
                                  Strip(R, 55000, 94500, kDunmoreOutputs)};

// ---- CORLA ----
constexpr auto kCorlaTop = Join(One("", 50, V24), One("", 51, GND), One("", 52, RSM), One("", 53, RSP),
                                One("", 54, GND), Run<4>("AI", 1, 3, 1, UIN), One("", 59, GND), One("", 50, GND),
                                Run<2>("AO", 1, 13, 1, OUT));
constexpr auto kCorlaBottom = Join(Run<5>("K", 1, 17, 1, DOUT), One("", 55, RSM), One("", 56, RSP), One("", 57, GND));
constexpr TmplStrip kTable15[] = {Strip(A, 26000, 40000, kCorlaTop), Strip(B, 47000, 69000, kCorlaBottom)};

// ---- Harrow, Hamlin and HarrowE ----
constexpr auto kHarrowOutputs = Run<2>("AO", 1, 13, 1, OUT);
constexpr auto kHarrowRelays = Run<4>("K", 1, 17, 1, DOUT);
constexpr auto kHarrowPower = Join(One("", 0, V24), One("", 1, GND));
constexpr auto kHarrowInputs = Run<6>("AI", 1, 3, 1, UIN);
constexpr auto kHarrowBus = Join(One("", 2, RSM), One("", 25, RSP), One("", 26, GND));
// Repeats the same three terminals, so indexes 2, 25 and 26 each occur twice. KeepsLimits accepts
// this because bus terminals are fixed; with a changeable terminal in kHarrowBus the build would
// fail.
constexpr auto kHarrowBus2 = Join(kHarrowBus, kHarrowBus);
constexpr TmplStrip kTable19[] = {Strip(A, 12000, 60000, kHarrowOutputs), Strip(A, 32000, 60000, kHarrowRelays),
                                  Strip(A, 66000, 60000, kHarrowPower), Strip(B, 8000, 80000, kHarrowInputs),
                                  Strip(B, 50000, 80000, kHarrowBus2)};
constexpr auto kHamlinOutput = One("AO1", 13, OUT);
constexpr auto kHamlinRelays = Run<2>("K", 1, 17, 1, DOUT);
constexpr auto kHamlinInputs = Run<4>("AI", 1, 3, 1, UIN);
// Shares the power and bus runs with the Harrow tables, so a change to either run alters tables
// 19, 20 and 21 together.
constexpr TmplStrip kTable20[] = {Strip(A, 12000, 60000, kHamlinOutput), Strip(A, 32000, 60000, kHamlinRelays),
                                  Strip(A, 66000, 60000, kHarrowPower), Strip(B, 8000, 80000, kHamlinInputs),
                                  Strip(B, 66000, 80000, kHarrowBus)};
constexpr TmplStrip kTable21[] = {Strip(A, 12000, 60000, kHarrowOutputs), Strip(A, 32000, 60000, kHarrowRelays),
                                  Strip(A, 66000, 60000, kHarrowPower), Strip(B, 17000, 80000, kHarrowInputs),
                                  Strip(B, 66000, 80000, kHarrowBus)};

template <size_t N> constexpr TmplTerminalTable Table(const TmplStrip (&strips)[N]) {
  return {static_cast<int32_t>(N), strips};
}

// The position is the table number less one, so entries may not be reordered. Tables 17 and 22
// reuse the strips of 13 and 18. A forgotten entry at the end would become an empty table, which
// KeepsLimits lets pass.
constexpr TmplTerminalTable kTables[kTerminalTableCount] = {
    Table(kTable1),  Table(kTable2),  Table(kTable3),  Table(kTable4),  Table(kTable5),  Table(kTable6),
    Table(kTable7),  Table(kTable8),  Table(kTable9),  Table(kTable10), Table(kTable11), Table(kTable12),
    Table(kTable13), Table(kTable14), Table(kTable15), Table(kTable16), Table(kTable13), Table(kTable18),
    Table(kTable19), Table(kTable20), Table(kTable21), Table(kTable18)};

// Has to name the same kinds as the rows of TerminalKinds with a block type. That array is not
// constexpr, so the compile-time check cannot read it.
constexpr bool HasBlock(int32_t kind) {
  return kind == kTkAI || kind == kTkAO || kind == kTkDI || kind == kTkDO || kind == kTkCI || kind == kTkFI;
}

// Stops at the first broken rule. It is constexpr so that one body serves both the static_assert
// below and the run-time call through TerminalTableKeepsLimits.
constexpr bool KeepsLimits(const TmplTerminalTable &table) {
  if (table.count < 0 || table.count > kMaxTmplStrips)
    return false;
  for (int32_t s = 0; s < table.count; ++s) {
    const TmplStrip &strip = table.strips[s];
    if (strip.count < 0 || strip.count > kMaxStripTerminals || strip.side < 0 || strip.side > 3)
      return false;
    for (int32_t t = 0; t < strip.count; ++t) {
      const TmplTerminal &terminal = strip.terminals[t];
      // An empty list would leave the terminal without a default, since the first code is the
      // default.
      if (!terminal.kinds || terminal.kinds->count < 1)
        return false;
      for (int32_t k = 0; k < terminal.kinds->count; ++k)
        if (terminal.kinds->codes[k] < 0 || terminal.kinds->codes[k] >= kTerminalKindCount)
          return false;
      if (terminal.kinds->count == 1) {
        if (HasBlock(terminal.kinds->codes[0]))
          return false;
        // Fixed terminals skip the comparison and so may share an index with one another. A clash
        // between a fixed and a changeable terminal is still found, because the changeable one is
        // compared with all strips, the earlier ones included.
        continue;
      }
      // A changeable terminal shares its index with no other terminal.
      for (int32_t s2 = 0; s2 < table.count; ++s2)
        for (int32_t t2 = 0; t2 < table.strips[s2].count; ++t2)
          if ((s2 != s || t2 != t) && table.strips[s2].terminals[t2].index == terminal.index)
            return false;
    }
  }
  return true;
}

constexpr bool AllTablesKeepLimits() {
  for (const TmplTerminalTable &table : kTables)
    if (!KeepsLimits(table))
      return false;
  return true;
}
// A table that breaks a rule stops the build, so the tables need no checking at run time.
static_assert(AllTablesKeepLimits(), "a terminal table leaves the control's limits");

// Only the shorter side measures 100000 units, so the row decides how far strip coordinates may
// reach: 7 to 5 gives a width of 140000, 4 to 5 a height of 125000. Changing a row therefore
// affects the strip positions of its models' tables.
constexpr TmplGeometryRow GeometryRow(int32_t model) {
  switch (model) {
  case 9:
  case 10:
  case 13:
  case 16:
    // These four models share the R4 look and tables 5 to 8. Their picture is square, so x and y
    // both end at 100000.
    return {4, 4, 5000};
  case 15:
  case 18:
  case 24:
    return {7, 5, 6400};
  case 23:
    return {4, 5, 6100};
  default:
    return {4, 5, 6400};
  }
}

// Stands in when there is nothing to show, so callers of NewDevTmpl get a usable object and need
// no null test.
class BlankDevTmpl final : public DevTmpl {
public:
  void Draw(DrawContext *) override {}
  GrRect DisplayRect() override { return {}; }
  const TmplTerminalTable &Terminals() override {
    // Static, so the returned reference stays valid after the template is deleted. With a count of
    // 0 the null strip pointer is not to be followed.
    static constexpr TmplTerminalTable kNone{0, nullptr};
    return kNone;
  }
};

class DevTmplImpl final : public DevTmpl {
public:
  // Takes ownership of shell and display but not of the table, which lives in kTables. None of the
  // three may be null, as the methods below use them without a test.
  DevTmplImpl(TmplShell *shell, TmplDisplay *display, const TmplTerminalTable *table)
      : shell_(shell), display_(display), table_(table) {}
  void Draw(DrawContext *dc) override {
    // The housing goes first so that the display ends up on top where the two overlap.
    shell_->Draw(dc);
    display_->Draw(dc);
  }
  GrRect DisplayRect() override { return display_->Rect(); }
  const TmplTerminalTable &Terminals() override { return *table_; }

private:
  std::unique_ptr<TmplShell> shell_;
  std::unique_ptr<TmplDisplay> display_;
  const TmplTerminalTable *table_;
};

using ShellMaker = TmplShell *(*)(SizedDrawingTools *);
using DisplayMaker = TmplDisplay *(*)(DeviceDef *, SizedDrawingTools *);

// Both pointers are set or both are null; NewDevTmpl relies on this and tests only the shell.
struct Look {
  ShellMaker shell = nullptr;
  DisplayMaker display = nullptr;
};

// Must cover the same models as TerminalTableNumber, because NewDevTmpl needs both answers. A
// model added to only one of them gets the blank template.
Look LookOf(int32_t model) {
  switch (model) {
  case 3:
  case 4:
  case 5:
  case 6:
  case 7:
  case 11:
    // One look serves three tables: models 3, 4, 5 and 11 show table 3, model 6 table 2 and model
    // 7 table 1.
    return {CreateTmplShell_Rerov5, CreateTmplDisplay_Rerov5ABCD};
  case 8:
  case 12:
    return {CreateTmplShell_Rerov5, CreateTmplDisplay_Rerov5E};
  case 9:
  case 10:
  case 13:
  case 16:
    return {CreateTmplShell_R4, CreateTmplDisplay_R4};
  case 15:
  case 18:
    return {CreateTmplShell_MX9, CreateTmplDisplay_MX9};
  case 17:
    return {CreateTmplShell_ZOZUV6, CreateTmplDisplay_Quern6};
  case 19:
  case 31:
    return {CreateTmplShell_MARLO6, CreateTmplDisplay_Quern6};
  case 20:
  case 21:
    return {CreateTmplShell_RAVEL6, CreateTmplDisplay_RAVEL6};
  case 22:
    return {CreateTmplShell_RAVEL6D, CreateTmplDisplay_RAVEL6D};
  case 23:
    return {CreateTmplShell_Dunmore, CreateTmplDisplay_Dunmore};
  case 24:
    return {CreateTmplShell_CORLA, CreateTmplDisplay_CORLA};
  case 25:
    return {CreateTmplShell_Harrow, CreateTmplDisplay_Harrow};
  case 26:
    return {CreateTmplShell_ESP32_SABER, CreateTmplDisplay_ESP32_SABER};
  case 28:
  case 29:
    return {CreateTmplShell_HarrowE, CreateTmplDisplay_HarrowE};
  case 30:
    return {CreateTmplShell_Hamlin, CreateTmplDisplay_Hamlin};
  default:
    // Reached by 14 and 27 among others; the null pair leads to the blank template.
    return {};
  }
}

} // namespace devtmpl
} // namespace

// Numbers count from 1, which leaves 0 free for "no table". NewDevTmpl passes the 0 of an unknown
// model straight in and gets null back.
const TmplTerminalTable *TerminalTable(int32_t number) {
  if (number < 1 || number > kTerminalTableCount)
    return nullptr;
  return &devtmpl::kTables[number - 1];
}

int32_t TerminalTableNumber(int32_t model, bool ravel6Switches) {
  switch (model) {
  case 3:
  case 4:
  case 5:
  case 11:
    return 3;
  case 6:
    return 2;
  case 7:
    return 1;
  case 8:
  case 12:
    return 4;
  case 9:
    return 5;
  case 10:
    return 6;
  case 13:
    return 7;
  case 16:
    return 8;
  case 15:
    return 11;
  case 18:
    return 12;
  case 17:
    return 9;
  case 19:
  case 31:
    return 10;
  case 20:
  case 21:
    // The flag matters only to models 20, 21 and 22. Here it picks between table 13 with override
    // switch boxes and table 16 without.
    return ravel6Switches ? 13 : 16;
  case 22:
    // Table 17 has the same strips as 13, but the version without switches is 18 and not 16, so
    // this model's strips stay in place when the setting changes.
    return ravel6Switches ? 17 : 18;
  case 23:
    return 14;
  case 24:
    return 15;
  case 25:
    return 19;
  case 26:
    // Table 22 has the strips of table 18, so this model shows no switch boxes whatever the flag
    // says.
    return 22;
  case 28:
  case 29:
    return 21;
  case 30:
    return 20;
  default:
    return 0;
  }
}

bool TerminalTableKeepsLimits(const TmplTerminalTable &table) { return devtmpl::KeepsLimits(table); }

TmplGeometryRow TmplGeometryOf(int32_t model) { return devtmpl::GeometryRow(model); }

DevTmpl *NewDevTmpl(DeviceDef *device, SizedDrawingTools *tools) {
  // The device is asked for its model and the tools are handed to the painters, so both are needed
  // before anything else can be chosen.
  if (!device || !tools)
    return new devtmpl::BlankDevTmpl;
  const int32_t model = device->GetModelType();
  const devtmpl::Look look = devtmpl::LookOf(model);
  // RAVEL6_Switches is read just once, here. The template keeps the chosen table, so a later
  // change of the setting shows only after a new template is made.
  const TmplTerminalTable *table = TerminalTable(TerminalTableNumber(model, RAVEL6_Switches));
  // Tested before any painter is created, so the blank path has nothing to release.
  if (!look.shell || !table)
    return new devtmpl::BlankDevTmpl;
  TmplDisplay *display = look.display(device, tools);
  TmplShell *shell = look.shell(tools);
  // From here the template owns both painters and deletes them with itself; the caller has only
  // the template to delete.
  return new devtmpl::DevTmplImpl(shell, display, table);
}
