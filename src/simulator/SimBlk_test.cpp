// The block simulation base, its factory and the input records.
#include "simulator/SimBlk.h"

#include "blocks/BlkInput.h"
#include "simulator/SimFixtures_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace simblktests {

using simtest::MakeSimDevice;
using simtest::SimBlockCase;

// Makes a one-block device for each type code and checks the factory's object through the RtSimBlk
// interface, so a class that loses its name or answers the non-volatile calls differently shows up
// with its code.
TEST(CreateSimBlk, EveryTypeCodeGetsAnObjectNamedAfterItsBlockAndSettableByItsFlags) {
  for (int32_t code = 1; code < kBlkTypeCount; ++code) {
    SimBlockCase blockCase{code, "B" + std::to_string(code)};
    RefHolder<DeviceDef> device = MakeSimDevice(1, {blockCase});
    if (device->BlockCount(63) == 0)
      continue; // a channel-bound type the factory of definitions does not make
    std::unique_ptr<RtSimBlk> block(CreateSimBlk(*device, 0));
    ASSERT_TRUE(block) << code;
    // A formula block is named once its formula compiles (a new one has
    // none); it, and the counter, keep a value by their own "Non-Volatile"
    // option (off in a new block) instead of the type's flag. The weather
    // blocks keep none: their value comes from the weather server.
    const bool formula = code == kBlkFX || code == kBlkFXD;
    const bool weather = code == kBlkWV || code == kBlkWFV;
    EXPECT_STREQ(block->Name(), formula ? "" : blockCase.name.c_str()) << code;
    const char *name = nullptr;
    float value = 0;
    // Starts from the type's flag and takes out the types whose classes decide for themselves.
    // SetNV and GetNV have to agree with it, since both depend on the same settable state.
    const bool settable =
        (BlkTypeFlagsOf(code) & kBlkNonVolatile) != 0 && !formula && !weather && code != kBlkCTR;
    EXPECT_EQ(block->GetNV(&name, value), settable) << code;
    EXPECT_EQ(block->SetNV(4.0f), settable) << code;
  }
}

// Pins the flag table itself, apart from the classes: the test above derives its expectation from
// these flags and would follow a wrong flag without failing. A type that gains or loses the flag
// needs its entry here changed too.
TEST(CreateSimBlk, TheSettableTypesAreTheNonVolatileOnes) {
  const std::vector<int32_t> settable = {kBlkAV,  kBlkDV,  kBlkFX,  kBlkCTR, kBlkRAV, kBlkRDV,
                                         kBlkSNP, kBlkWV,  kBlkWFV, kBlkTXT, kBlkFXD, kBlkLCDBRIGHTNESS};
  for (int32_t code = 1; code < kBlkTypeCount; ++code) {
    const bool expected = std::find(settable.begin(), settable.end(), code) != settable.end();
    EXPECT_EQ((BlkTypeFlagsOf(code) & kBlkNonVolatile) != 0, expected) << BlkTypeShortName(code);
  }
}

TEST(CreateSimBlk, AMissingBlockOrUnknownCodeGetsTheDefaultObject) {
  RefHolder<DeviceDef> device = MakeSimDevice(1, {{kBlkAV, "A"}});
  // Index 5 in a one-block device yields no definition, so the factory falls back to kBlkNone and
  // its default case.
  std::unique_ptr<RtSimBlk> missing(CreateSimBlk(*device, 5));
  ASSERT_TRUE(missing);
  EXPECT_STREQ(missing->Name(), "");
  EXPECT_TRUE(missing->SetNV(2.0f)); // settable when nothing says otherwise
  EXPECT_EQ(missing->GetValue(), 2.0f);
  float values[1] = {-1};
  EXPECT_FALSE(missing->Execute(values)); // index 5 lies outside: nothing written
  EXPECT_EQ(values[0], -1.0f);
}

// Contrasts the two ways to set a value: SetValue works on both blocks, while SetNV and ClearNV
// leave the DI alone because its type lacks the non-volatile flag.
TEST(SimBlkImpl, TheDefaultBlockStoresItsOutputAndClearNVResetsOnlySettableBlocks) {
  RefHolder<DeviceDef> device = MakeSimDevice(1, {{kBlkAV, "A"}, {kBlkDI, "D"}});
  // Looked up by name, so the checks do not depend on the order in which the device keeps its
  // blocks.
  const int32_t a = device->FindBlockIndex("A");
  const int32_t d = device->FindBlockIndex("D");
  std::unique_ptr<RtSimBlk> av(CreateSimBlk(*device, a));
  std::unique_ptr<RtSimBlk> di(CreateSimBlk(*device, d));
  float values[2] = {kSimNoValue, kSimNoValue};
  av->Execute(values);
  di->Execute(values);
  EXPECT_EQ(values[a], 0.0f);
  EXPECT_EQ(values[d], 0.0f); // a DI holds 0.0 until it is set
  av->SetValue(3.5f);
  di->SetValue(1.0f);
  EXPECT_FALSE(di->SetNV(7.0f));
  av->Execute(values);
  di->Execute(values);
  EXPECT_EQ(values[a], 3.5f);
  EXPECT_EQ(values[d], 1.0f);
  av->ClearNV();
  di->ClearNV();
  EXPECT_EQ(av->GetValue(), 0.0f);
  EXPECT_EQ(di->GetValue(), 1.0f);
}

// A block with logic of its own, written as the block classes are: it copies
// its input and counts rising edges of it.
class CopySimBlk final : public SimBlkImpl {
public:
  CopySimBlk(DeviceDef &device, int32_t index, const BlkInput &input)
      : SimBlkImpl(device, index), input_(device, input) {}
  bool Execute(SimValues values) override {
    // This has to come before the input is read. In manual it stores the held output itself, and
    // returning here keeps the edge detector from seeing inputs that arrive meanwhile.
    if (ExecuteManual(values))
      return false;
    // An input that reads nothing leaves both output and the detector's last reading as they were.
    if (std::optional<float> x = input_.Read(values)) {
      output = *x;
      if (edge_.Detect(SimTruth(*x)))
        ++edges;
    }
    // The base stores output in the array, so it is called last, once output is final.
    return SimBlkImpl::Execute(values);
  }
  int edges = 0;

private:
  SimInput input_;
  SimEdge edge_{false};
};

// Takes one block through automatic, manual and automatic again, and checks both the stored value
// and the edge count at each stage.
TEST(SimBlkImpl, ManualModeHoldsTheOutputAndTheLogicUntilReleased) {
  RefHolder<DeviceDef> device = MakeSimDevice(1, {{kBlkAV, "In"}, {kBlkAV, "Out"}});
  const int32_t in = device->FindBlockIndex("In");
  const int32_t out = device->FindBlockIndex("Out");
  CopySimBlk block(*device, out, BlkInput("In", true, 0));
  float values[2] = {};
  // The first reading only primes the detector. Without this pass, the 5 below would be that first
  // reading and edges would stay 0.
  values[in] = 0.0f;
  block.Execute(values);
  values[in] = 5.0f;
  block.Execute(values);
  EXPECT_EQ(values[out], 5.0f);
  EXPECT_EQ(block.edges, 1);

  block.SetManual(true);
  block.SetValue(9.0f);
  // Going to 0 and then to 6 would count a second edge if the logic still ran in manual.
  values[in] = 0.0f;
  block.Execute(values);
  values[in] = 6.0f;
  block.Execute(values);
  EXPECT_EQ(values[out], 9.0f);
  EXPECT_EQ(block.edges, 1); // the edge detector did not move either

  block.SetManual(false);
  block.Execute(values);
  EXPECT_EQ(values[out], 6.0f);
  EXPECT_EQ(block.edges, 1); // last seen true before manual, still true: no edge
}

// Runs each way of filling a BlkInput through the constructor and Read. Together the cases show
// that the linked flag, not the source name, decides between link and constant, and that both
// kinds without a source read as nothing.
TEST(SimInput, KindsFromTheDefinition) {
  RefHolder<DeviceDef> device = MakeSimDevice(1, {{kBlkAV, "A"}, {kBlkAV, "B"}});
  const int32_t b = device->FindBlockIndex("B");
  struct Case {
    const char *what;
    BlkInput input;
    SimInput::Kind kind;
    std::optional<float> read;
  };
  const Case cases[] = {
      {"constant", BlkInput::Constant(2.5), SimInput::kConstant, 2.5f},
      {"constant just above the limit", BlkInput::Constant(-9.9e35), SimInput::kConstant, -9.9e35f},
      {"constant at the limit", BlkInput::Constant(-1e36), SimInput::kNotConnected, std::nullopt},
      {"constant below the limit", BlkInput::Constant(-1e37), SimInput::kNotConnected, std::nullopt},
      {"linked", BlkInput("B", true, 0), SimInput::kLinked, 8.0f},
      {"linked to a missing block", BlkInput("Gone", true, 0), SimInput::kMissing, std::nullopt},
      {"linked to --none--", BlkInput::Linked(), SimInput::kMissing, std::nullopt},
      {"a source without the linked flag", BlkInput("B", false, 3.0), SimInput::kConstant, 3.0f},
  };
  float values[2] = {};
  // A's entry stays 0, so a link resolved to the wrong block would read 0 instead of 8.
  values[b] = 8.0f;
  for (const Case &c : cases) {
    SimInput input(*device, c.input);
    EXPECT_EQ(input.GetKind(), c.kind) << c.what;
    EXPECT_EQ(input.Read(values), c.read) << c.what;
  }
}

TEST(SimInput, ALinkBeyondTheValuesReadsNothing) {
  RefHolder<DeviceDef> device = MakeSimDevice(1, {{kBlkAV, "A"}, {kBlkAV, "B"}});
  SimInput input(*device, BlkInput("B", true, 0));
  float one[1] = {4.0f};
  // The span is cut to as many entries as B's index, which makes that index the first one past its
  // end. With B at 1 it holds one entry, so a bounds check off by one would be caught.
  EXPECT_EQ(input.Read(SimValues(one, input.Index())), std::nullopt);
  EXPECT_EQ(input.ReadOr(SimValues(one, input.Index()), 7.0f), 7.0f);
}

TEST(SimLinkInput, ReadsTheNamedBlockOrNothing) {
  RefHolder<DeviceDef> device = MakeSimDevice(1, {{kBlkAV, "A"}, {kBlkAV, "B"}});
  float values[2] = {1.0f, 2.0f};
  SimLinkInput a(*device, "A");
  EXPECT_EQ(a.Read(values), values[device->FindBlockIndex("A")]);
  // "Z" goes through the device's lookup and is not found; the empty and null names below are
  // turned away before any lookup.
  EXPECT_EQ(SimLinkInput(*device, "Z").Read(values), std::nullopt);
  EXPECT_EQ(SimLinkInput(*device, "").Read(values), std::nullopt);
  EXPECT_EQ(SimLinkInput(*device, nullptr).Read(values), std::nullopt);
}

// Feeds sequences of readings to a detector and compares its answer after each one. In the first
// case the leading true is not reported, and the later change from false to true is.
TEST(SimEdge, TheFirstReadingNeverReportsAnEdge) {
  struct Case {
    bool falling;
    std::vector<bool> readings;
    std::vector<bool> edges;
  };
  const Case cases[] = {
      {false, {true, false, true, true, false}, {false, false, true, false, false}},
      {false, {false, true}, {false, true}},
      {true, {false, true, false, false}, {false, false, true, false}},
      {true, {true, false}, {false, true}},
  };
  for (const Case &c : cases) {
    // The detector remembers its last reading, so each case needs a new one.
    SimEdge edge(c.falling);
    for (size_t i = 0; i < c.readings.size(); ++i)
      EXPECT_EQ(edge.Detect(c.readings[i]), c.edges[i]) << (c.falling ? "falling " : "rising ") << i;
  }
}

// Set takes the state before inversion; the inversion is applied when Value is read, so the
// inverted pulse starts at 1 and drops to 0 once set.
TEST(SimPulse, ValueFollowsStateAndInversion) {
  SimPulse plain(false);
  SimPulse inverted(true);
  EXPECT_EQ(plain.Value(), 0.0f);
  EXPECT_EQ(inverted.Value(), 1.0f);
  plain.Set(true);
  inverted.Set(true);
  EXPECT_EQ(plain.Value(), 1.0f);
  EXPECT_EQ(inverted.Value(), 0.0f);
}

TEST(SimValuesTruth, TheNoValueMarkerIsTrueAndNaNIsFound) {
  // The marker is an ordinary nonzero number, so a truth test cannot tell it from a real value.
  EXPECT_TRUE(SimTruth(kSimNoValue));
  EXPECT_FALSE(SimTruth(0.0f));
  EXPECT_FALSE(SimTruth(-0.0f));
  EXPECT_EQ(SimDigital(true), 1.0f);
  EXPECT_TRUE(IsNaNFloat(std::nanf("")));
  // A NaN check does not find the marker either; code that cares has to compare with kSimNoValue.
  EXPECT_FALSE(IsNaNFloat(kSimNoValue));
}

} // namespace simblktests
