// The model tables of the Revod builder: the channel maps of the four
// physical block kinds, the seven-segment font of the display labels and the
// capacities of each model type.
#include "compiler/RevodProg.h"

#include <cstdlib>
#include <initializer_list>

namespace {

// A run of channels first .. first + count - 1 on ports port .. port + count - 1.
struct ChannelRun {
  int32_t first;
  uint8_t port;
  // The default covers a single channel, so {2, 17} maps only channel 2, while {5, 11, 8} maps
  // channels 5 to 12 to ports 11 to 18.
  int32_t count = 1;
};
using ChannelRuns = std::initializer_list<ChannelRun>;

// Scans the runs in order and returns the port of the first one holding the channel. With {5, 19,
// 8}, channel 7 is two past the start and gets port 21. A channel in no run gives 0, which no run
// in these tables produces as a port, so 0 can stand for "not mapped".
uint8_t PortFromRuns(ChannelRuns runs, int32_t channel) {
  for (const ChannelRun &run : runs)
    if (channel >= run.first && channel < run.first + run.count)
      return static_cast<uint8_t>(run.port + (channel - run.first));
  return 0;
}

bool ModelIn(int32_t model, std::initializer_list<int32_t> models) {
  for (int32_t m : models)
    if (m == model)
      return true;
  return false;
}

uint8_t AnalogInputPort(int32_t model, int32_t channel) {
  if (ModelIn(model, {8, 12}))
    return PortFromRuns({{0, 3}, {2, 17}, {3, 16}, {4, 15}, {5, 14}, {6, 13}, {7, 12}, {8, 11}, {20, 18}}, channel);
  if (ModelIn(model, {9, 10}))
    return PortFromRuns({{5, 11, 8}}, channel);
  // The channel order does not follow the port order here: channels 5 to 12 take ports 19 to 26,
  // and channels 18 to 25 take the lower ports 11 to 18.
  if (model == 13)
    return PortFromRuns({{5, 19, 8}, {18, 11, 8}, {28, 27, 8}, {40, 35, 8}}, channel);
  if (model == 15)
    return PortFromRuns({{0, 11, 8}, {13, 3}}, channel);
  if (model == 16)
    return PortFromRuns({{0, 11, 10}}, channel);
  if (ModelIn(model, {17, 19}))
    return PortFromRuns({{0, 3}, {6, 11, 8}}, channel);
  if (model == 18)
    return PortFromRuns({{2, 11, 13}}, channel);
  // Models without a branch of their own end here. Channels 3 and 4 share port 1, so a port cannot
  // be turned back into one channel.
  return PortFromRuns({{0, 3}, {2, 2}, {3, 1}, {4, 1}}, channel);
}

uint8_t AnalogOutputPort(int32_t model, int32_t channel) {
  switch (model) {
  case 8:
    return PortFromRuns({{12, 3}, {13, 4}}, channel);
  case 9:
    return PortFromRuns({{13, 11, 8}}, channel);
  case 12:
    return PortFromRuns({{12, 11, 7}}, channel);
  case 15:
    return PortFromRuns({{9, 4}, {11, 3}}, channel);
  case 16:
  case 20:
    return PortFromRuns({{13, 1, 4}}, channel);
  case 17:
    return PortFromRuns({{22, 3}, {24, 4}}, channel);
  case 18:
    return PortFromRuns({{32, 11, 4}}, channel);
  case 19:
    return PortFromRuns({{22, 1}, {24, 2}, {25, 3}, {26, 4}}, channel);
  default:
    return PortFromRuns({{2, 1}, {3, 2}, {8, 3}, {9, 4}}, channel);
  }
}

uint8_t DigitalInputPort(int32_t model, int32_t channel) {
  if (ModelIn(model, {3, 5}))
    return PortFromRuns({{4, 11}}, channel);
  // These models take their digital inputs from the analog map, so an edit to that map for one of
  // them moves both kinds.
  if (ModelIn(model, {8, 12, 13, 15, 16, 18}))
    return AnalogInputPort(model, channel);
  // The first run repeats the analog map of these models and the second continues with channels 13
  // to 25 on ports 50 to 62. An edit to the analog run is not picked up here.
  if (ModelIn(model, {9, 10}))
    return PortFromRuns({{5, 11, 8}, {13, 50, 13}}, channel);
  // Unlike the analog map of these models, channel 0 is left out and yields 0, which is why this
  // branch does not delegate.
  if (ModelIn(model, {17, 19}))
    return PortFromRuns({{6, 11, 8}}, channel);
  return PortFromRuns({{2, 12}, {3, 11}, {4, 1}}, channel);
}

uint8_t DigitalOutputPort(int32_t model, int32_t channel) {
  switch (model) {
  case 3:
    return PortFromRuns({{2, 21}, {3, 22}, {9, 3}, {10, 2}, {11, 1}}, channel);
  case 4:
  case 5:
    return PortFromRuns({{2, 4}, {3, 5}, {9, 3}, {10, 2}, {11, 1}}, channel);
  case 8:
    return PortFromRuns({{12, 23}, {13, 24}, {14, 31, 5}}, channel);
  case 9:
    return PortFromRuns({{13, 51, 8}}, channel);
  case 10:
    return PortFromRuns({{13, 31, 13}}, channel);
  case 12:
    return PortFromRuns({{12, 51, 7}}, channel);
  case 15:
    return PortFromRuns({{9, 24}, {11, 23}, {19, 31, 5}}, channel);
  case 16:
    return PortFromRuns({{13, 21, 4}, {17, 31, 8}}, channel);
  case 17:
    return PortFromRuns({{17, 31, 5}, {22, 23}, {24, 24}}, channel);
  case 18:
    // The gaps count: channels 27, 29 and 31 lie in no run and give 0.
    return PortFromRuns({{19, 31, 8}, {28, 39}, {30, 40}, {32, 51, 4}}, channel);
  case 19:
    return PortFromRuns({{17, 31, 5}, {22, 21}, {24, 22}, {25, 23}, {26, 24}}, channel);
  default:
    return PortFromRuns({{8, 23}, {9, 24}, {10, 31, 5}}, channel);
  }
}

// Active low: bit 0 segment a … bit 5 f, bit 7 g; 0xFF blank.
constexpr uint8_t kSevenSegmentFont[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
    0xFF, 0xCF, 0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xCF, 0xF9, 0xFF, 0xFF, 0xBF, 0x7F, 0xEF, 0xCF, //
    0xC0, 0xF9, 0x64, 0x70, 0x59, 0x52, 0x42, 0xF8, 0x40, 0x50, 0xCF, 0xCF, 0x5E, 0x77, 0x7C, 0xFF, //
    0xFF, 0x48, 0x40, 0xC6, 0xC0, 0x46, 0x4E, 0x42, 0x49, 0xF9, 0xE0, 0x4A, 0xC7, 0xC8, 0xC8, 0xC0, //
    0x4C, 0xC0, 0x48, 0x52, 0xF8, 0xC1, 0xC1, 0xC1, 0x49, 0x59, 0x64, 0xC6, 0x5B, 0xF0, 0xDC, 0xF7, //
    0xDF, 0x60, 0x43, 0x67, 0x61, 0x44, 0x4E, 0x50, 0x4B, 0xFB, 0xE1, 0x4F, 0xCF, 0x6B, 0x6B, 0x63, //
    0x4C, 0x58, 0x6F, 0x52, 0x47, 0xE3, 0xE3, 0xE3, 0x49, 0x51, 0x6D, 0x4F, 0xCF, 0x79, 0x7F, 0xFF, //
};

} // namespace

// Negative channels carry a port number directly for both input kinds and, shifted, for digital
// outputs; the others go through the model maps.
uint8_t RevodChannelPort(RevodChannelKind kind, int32_t model, int32_t channel) {
  switch (kind) {
  case RevodChannelKind::kAI:
    // Has to precede the general negative case, which would turn -1 into port 1 instead of 3.
    if (channel == -1)
      return 3;
    // Channel -5 means port 5. Widening before the negation keeps the lowest int32_t value from
    // overflowing; the cast then keeps the low eight bits.
    if (channel < 0)
      return static_cast<uint8_t>(-static_cast<int64_t>(channel));
    return AnalogInputPort(model, channel);
  case RevodChannelKind::kAO:
    return channel < 0 ? 0 : AnalogOutputPort(model, channel);
  case RevodChannelKind::kDI:
    if (channel < 0)
      return static_cast<uint8_t>(-static_cast<int64_t>(channel));
    // Tested before the 100 range, which would otherwise look up 1002 as channel 902. For model 8,
    // channel 1002 is looked up as 2, giving port 17, and the result is 37.
    if (channel >= 1000)
      return static_cast<uint8_t>(DigitalInputPort(model, channel - 1000) + 20);
    if (channel >= 100)
      return DigitalInputPort(model, channel - 100);
    return DigitalInputPort(model, channel);
  case RevodChannelKind::kDO:
    // Direct digital outputs start above 5: channel -1 gives port 6 and -4 gives port 9.
    if (channel < 0)
      return static_cast<uint8_t>(5 - static_cast<int64_t>(channel));
    return DigitalOutputPort(model, channel);
  }
  return 0;
}

// The bound matches the table length, so codes from 128 up come out blank. '1' gives 0xF9, where
// bits 1 and 2 are clear and segments b and c light up.
uint8_t SevenSegmentCode(uint8_t character) { return character < 128 ? kSevenSegmentFont[character] : 0xFF; }

bool RevodShowsTextLabels(int32_t model) { return ModelIn(model, {8, 12, 15, 17, 18, 19}); }

RevodCapacity RevodCapacityOf(int32_t model) {
  RevodCapacity c{60, 128, 5632, 255};
  // Models 17 and 18 fall between the two conditions and are not large; 17 gets its own program
  // size below, while 18 keeps the initial values.
  const bool large = model == 16 || (model >= 19 && model <= 31);
  if (large)
    c.analogs = 120;
  if (model == 8 || model == 12)
    c.program = 5120;
  else if (model == 15 || model == 17)
    c.program = 4608;
  else if (large)
    c.program = 16384;
  return c;
}
