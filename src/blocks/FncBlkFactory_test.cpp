/*
 * Checks the block factories with small block classes of its own, so that the class table, the
 * record layout and cloning are tested apart from the real blocks. The fixture puts these classes
 * into the shared class table before a test and restores the former entries afterwards. A block is
 * typically filled, written to bytes under a parent record, read back through the factory and
 * compared, first field by field and then as bytes. Other tests build records by hand to cover
 * older base versions, unknown type codes, and cut or missing content.
 */
#include "blocks/FncBlkFactory.h"

#include "blocks/BlockFixtures_test.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/vlString.h"
#include "blocks/FncBlkDef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace blockfixtures;

// A block class built the way the block classes are: defaults, a reading
// constructor, and Write adding its class record.
template <int32_t Code> class OneFieldBlock : public FncBlkDef {
public:
  explicit OneFieldBlock(const char *name) : FncBlkDef(Code, name) {}
  // The base constructor takes the QNDef and base records first, so the next nested record of
  // outer is the class record. When none follows, the reads leave Input and Field at their member
  // defaults, which BaseRecordVersions relies on.
  explicit OneFieldBlock(pStreamReader &outer) : FncBlkDef(outer) {
    pStreamReader record(&outer);
    ClassVersion = static_cast<int32_t>(record.Version());
    Input.Read(record);
    record.GetInt32(&Field);
  }
  int32_t GetType() const override { return Code; }
  void Write(pStreamW &outer) const override {
    FncBlkDef::Write(outer);
    // The record type comes from ClassRecord() and not from 1100 + Code, because the two can
    // differ: PulseBlock is stored under outer type 1111 but its class record is 1110.
    pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
    Input.Write(record);
    record.PutInt32(Field);
  }

  BlkInput Input = BlkInput::Linked();
  int32_t Field = 7;
  // Version in the header of the class record that was read; stays 0 for a block made by name.
  int32_t ClassVersion = 0;
};

// Stands in for a channel-bound type. Its IOFncBlkDef base adds the channel record 1008 between
// the base record and this class record, so the base must be read and written first.
class ChannelInput : public IOFncBlkDef {
public:
  explicit ChannelInput(pStreamReader &outer) : IOFncBlkDef(outer) {
    pStreamReader record(&outer);
    record.GetInt32(&NormallyOpen);
  }
  ChannelInput(const char *name, int32_t channel) : IOFncBlkDef(kBlkDI, name, channel) {}
  int32_t GetType() const override { return kBlkDI; }
  void Write(pStreamW &outer) const override {
    IOFncBlkDef::Write(outer);
    pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
    record.PutInt32(NormallyOpen);
  }
  int32_t NormallyOpen = 0;
};

using ValueBlock = OneFieldBlock<kBlkAV>;
using LevelBlock = OneFieldBlock<kBlkLVD>;
using PulseBlock = OneFieldBlock<kBlkPUL>;

// Registers the test classes for the codes they stand for and puts the
// built-in entries back afterwards.
class FncBlkFactoryTest : public ::testing::Test {
protected:
  // DI gets a creator too, although CreateFncBlkDef must refuse that type. CreateByTypeCode
  // thereby shows that the refusal goes by the type code and not by a missing creator.
  void SetUp() override {
    Register(kBlkAV, {CreateBlockOf<ValueBlock>, ReadBlockOf<ValueBlock>});
    Register(kBlkLVD, {CreateBlockOf<LevelBlock>, ReadBlockOf<LevelBlock>});
    Register(kBlkPUL, {CreateBlockOf<PulseBlock>, ReadBlockOf<PulseBlock>});
    // Channel-bound: read by the factory, never made by CreateFncBlkDef.
    Register(kBlkDI, {[](const char *name) -> FncBlkDef * { return new ChannelInput(name, 0); },
                      ReadBlockOf<ChannelInput>});
  }
  // Entries go back in the order they were saved, so Register may be used only once per code in a
  // test, SetUp included. With two saves of one code, the last one restored would be the test's
  // own first entry and it would leak into later tests.
  void TearDown() override {
    for (auto &[code, entry] : saved_)
      RegisterFncBlkClass(code, entry);
  }
  void Register(int32_t code, const FncBlkClass &entry) { saved_.emplace_back(code, RegisterFncBlkClass(code, entry)); }

private:
  std::vector<std::pair<int32_t, FncBlkClass>> saved_;
};

// Moves the base fields away from their defaults, so that a field lost in a record shows up in a
// comparison. SetName reaches the name in the QNDef record, not the one GetName returns: a block
// made as "Door" stores "qn name" in record 3000 and "Door" in record 1007.
void FillBase(FncBlkDef &b) {
  b.SetFlag(1);
  b.SetName("qn name");
  b.SetPosition(12, 34);
  b.Register = 4001;
  b.AcceptBroadcasts = 1;
  b.Format.Set("kPa", 4, -1.5f, 99.5f);
  b.Flag5 = 1;
  b.ManualOverride = 1;
  b.ReadOnly1 = 1;
  b.ReadOnly2 = 1;
  b.BlockId = 12345;
  b.SecondText = "second";
  b.ValueType = FncBlkDef::kValueFloat32;
  b.Description = "a description\r\nof two lines";
}

// BlockId is left out because a clone must differ in it; RecordRoundTrip checks the id on its own.
void ExpectSameBase(const FncBlkDef &a, const FncBlkDef &b) {
  EXPECT_EQ(a.GetFlag(), b.GetFlag());
  EXPECT_STREQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.Column, b.Column);
  EXPECT_EQ(a.Row, b.Row);
  EXPECT_EQ(a.Register, b.Register);
  EXPECT_EQ(a.AcceptBroadcasts, b.AcceptBroadcasts);
  EXPECT_STREQ(a.Format.GetUnits(), b.Format.GetUnits());
  EXPECT_EQ(a.Format.GetFormatIndex(), b.Format.GetFormatIndex());
  EXPECT_EQ(a.Format.GetMin(), b.Format.GetMin());
  EXPECT_EQ(a.Format.GetMax(), b.Format.GetMax());
  EXPECT_EQ(a.Flag5, b.Flag5);
  EXPECT_EQ(a.ManualOverride, b.ManualOverride);
  EXPECT_EQ(a.ReadOnly1, b.ReadOnly1);
  EXPECT_EQ(a.ReadOnly2, b.ReadOnly2);
  EXPECT_EQ(a.SecondText, b.SecondText);
  EXPECT_EQ(a.ValueType, b.ValueType);
  EXPECT_EQ(a.Description, b.Description);
}

TEST_F(FncBlkFactoryTest, CreateByTypeCode) {
  std::unique_ptr<FncBlkDef> av(CreateFncBlkDef(kBlkAV, "Setpoint", 0x101));
  ASSERT_NE(av, nullptr);
  EXPECT_NE(dynamic_cast<ValueBlock *>(av.get()), nullptr);
  EXPECT_STREQ(av->GetName(), "Setpoint");
  EXPECT_EQ(av->GetFlag(), 1); // the low byte of the flag
  EXPECT_EQ(av->GetType(), kBlkAV);

  // Channel-bound types and codes without a class give nothing.
  Register(kBlkPID, {});
  // The codes 0 and 42 lie just outside the table's range of 1 to 41. PID is within it and gives
  // null only because its entry was emptied above.
  for (int32_t code : std::initializer_list<int32_t>{kBlkAI, kBlkAO, kBlkDI, kBlkDO, kBlkCI, kBlkFI, kBlkPID, 0, 42, -1, 1000})
    EXPECT_EQ(CreateFncBlkDef(code, "AI5", 0), nullptr) << code;
}

TEST_F(FncBlkFactoryTest, RecordRoundTrip) {
  ValueBlock block("AV17");
  FillBase(block);
  block.Input = BlkInput("AI1", true, 0.1);
  block.Field = -9;
  auto bytes = Stored(block);
  auto back = Read(bytes);
  auto *value = dynamic_cast<ValueBlock *>(back.get());
  ASSERT_NE(value, nullptr);
  ExpectSameBase(block, *back);
  EXPECT_EQ(back->BlockId, 12345u);
  EXPECT_STREQ(value->Input.Source.Text(), "AI1");
  // The value is stored as a float, and 0.1 has no exact float, so the result is the double
  // nearest to that float, about 0.10000000149. A second pass changes nothing more, which is why
  // the bytes below can match exactly.
  EXPECT_EQ(value->Input.Value, static_cast<double>(0.1f));
  EXPECT_EQ(value->Field, -9);
  EXPECT_EQ(value->ClassVersion, 126);
  EXPECT_EQ(Stored(*back), bytes); // and it writes the same bytes again

  ChannelInput di("Door", 5);
  di.NormallyOpen = 1;
  auto diBack = Read(Stored(di));
  auto *input = dynamic_cast<ChannelInput *>(diBack.get());
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Channel, 5);
  EXPECT_EQ(input->NormallyOpen, 1);
  // ChannelInput sets no format of its own, so this maximum of 1 is what the IOFncBlkDef
  // constructor gave a DI block, carried through the record.
  EXPECT_EQ(input->Format.GetMax(), 1);
}

// Has an independent decoder read the bytes, since a mistake made alike in Write and in the
// reading constructor would pass a round trip.
TEST_F(FncBlkFactoryTest, PythonDecodesTheRecordLayout) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  ChannelInput di("Door", 5);
  FillBase(di);
  // Four different bytes make the byte order visible: the value must appear below as 04030201,
  // lowest byte first.
  di.NormallyOpen = 0x01020304;
  auto bytes = Stored(di);
  auto json = DecodeStoredBlock(bytes, "block");
  ASSERT_TRUE(json.has_value());
  // Searches the decoder's text for fragments, so the checks depend on its key order and spacing
  // as well as on the values.
  auto has = [&](const std::string &part) { return json->find(part) != std::string::npos; };
  EXPECT_TRUE(has("\"outer_type\": 1103, \"outer_version\": 126")) << *json;
  EXPECT_TRUE(has("\"def\": {\"flag\": 1, \"name\": \"qn name\", \"type\": 3000, \"version\": 101}")) << *json;
  EXPECT_TRUE(has("\"format\": [\"kPa\", 4, -1.5, 99.5]")) << *json;
  EXPECT_TRUE(has("\"name\": \"Door\", \"read_only1\": 1, \"read_only2\": 1, \"register\": 4001, \"row\": 34, "
                  "\"second_text\": \"second\", \"type\": 1007, \"value_type\": 1, \"version\": 126"))
      << *json;
  EXPECT_TRUE(has("\"accept_broadcasts\": 1, \"block_id\": 12345, \"column\": 12, "
                  "\"description\": \"a description\\r\\nof two lines\", \"flag5\": 1"))
      << *json;
  EXPECT_TRUE(has("\"records\": [{\"body\": \"05000000\", \"type\": 1008, \"version\": 126}, "
                  "{\"body\": \"04030201\", \"type\": 1103, \"version\": 126}]"))
      << *json;
}

// The base record as a writer of the given version left it.
Bytes OldBase(uint32_t v) {
  // Only the fields known to version v are written, in record order. The reader has to apply the
  // same limits in the same order, because one field too many or too few would shift everything
  // after it.
  return InParent([v](pStreamW &parent) {
    pStreamWChild outer(parent, 1100 + kBlkAV, 126);
    {
      // The inner scopes end the text record and then the QNDef record before anything further is
      // written to the record around them.
      pStreamWChild def(outer, 3000, 101);
      {
        pStreamWChild text(def, 100, 100);
        text.PutString("");
      }
      def.PutByte(0);
    }
    {
      // Only this record carries v; the outer record stays at 126. The base fields must therefore
      // be chosen by the base record's own version.
      pStreamWChild base(outer, 1007, v);
      Name16("AV3").Write(base);
      base.PutInt32(77);
      ValueFormat("m", 1, 0, 10).Write(base);
      base.PutInt32(5);
      base.PutInt32(6);
      // Example: at version 104 the first of these bytes is present and the second is not, so
      // AcceptBroadcasts reads 1 and Flag5 keeps 0.
      if (v > 100)
        base.PutByte(1);
      if (v > 104)
        base.PutByte(1);
      // The value type and the description arrive together at 114, one version before the manual
      // override byte that follows them.
      if (v >= 114) {
        base.PutInt32(1);
        vlString("described").Write(base);
      }
      if (v > 114)
        base.PutByte(1);
      // Below 119 no id is stored, and the reader has to give the block a new one.
      if (v >= 119)
        base.PutUInt32(12345);
      if (v > 120) {
        base.PutByte(1);
        base.PutByte(1);
      }
      if (v >= 122)
        vlString("second").Write(base);
    }
  });
}

TEST_F(FncBlkFactoryTest, BaseRecordVersions) {
  // Holds the version on either side of each limit in OldBase, for example 118 and 119 for the
  // block id, so a limit that is off by one fails here. 126 is the version written today.
  for (uint32_t v : {100u, 101u, 104u, 105u, 113u, 114u, 115u, 118u, 119u, 120u, 121u, 122u, 126u}) {
    SCOPED_TRACE(v);
    auto block = Read(OldBase(v));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block->GetName(), "AV3");
    EXPECT_EQ(block->Register, 77);
    EXPECT_STREQ(block->Format.GetUnits(), "m");
    EXPECT_EQ(block->Column, 5);
    EXPECT_EQ(block->Row, 6);
    EXPECT_EQ(block->AcceptBroadcasts, v > 100 ? 1 : 0);
    EXPECT_EQ(block->Flag5, v > 104 ? 1 : 0);
    EXPECT_EQ(block->ValueType, v >= 114 ? 1 : 0);
    EXPECT_EQ(block->Description, v >= 114 ? "described" : "");
    EXPECT_EQ(block->ManualOverride, v > 114 ? 1 : 0);
    if (v >= 119) {
      EXPECT_EQ(block->BlockId, 12345u);
    } else {
      EXPECT_NE(block->BlockId, 12345u); // a fresh id
    }
    EXPECT_EQ(block->ReadOnly1, v > 120 ? 1 : 0);
    EXPECT_EQ(block->ReadOnly2, v > 120 ? 1 : 0);
    EXPECT_EQ(block->SecondText, v >= 122 ? "second" : "");
    // No class record followed: the class fields keep their defaults.
    auto *value = dynamic_cast<ValueBlock *>(block.get());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Field, 7);
    EXPECT_TRUE(value->Input.IsLinked());
  }
}

TEST_F(FncBlkFactoryTest, SharedClassRecordTypes) {
  // PUL writes its class record as 1110 like LVD; the outer type decides.
  PulseBlock pulse("PUL1");
  pulse.Field = 42;
  auto bytes = Stored(pulse);
  uint32_t classType = 0;
  // parent header, outer header, then QNDef and base records; the class
  // record is the outer record's last nested record.
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader outer(&parent);
  EXPECT_EQ(outer.Type(), 1111u);
  // Each reader constructed on outer takes its next nested record, and an empty one marks the end.
  // classType therefore finishes as the type of the last record.
  for (;;) {
    pStreamReader child(&outer);
    if (child.IsEmpty())
      break;
    classType = child.Type();
  }
  EXPECT_EQ(classType, 1110u);

  auto back = Read(bytes);
  auto *pulseBack = dynamic_cast<PulseBlock *>(back.get());
  ASSERT_NE(pulseBack, nullptr);
  EXPECT_EQ(pulseBack->Field, 42);

  // The class record type is 1110 here as well, yet the block must come back as a LevelBlock,
  // chosen by its outer type.
  LevelBlock level("LVD1");
  level.Field = 43;
  auto levelBack = Read(Stored(level));
  ASSERT_NE(dynamic_cast<LevelBlock *>(levelBack.get()), nullptr);
  EXPECT_EQ(dynamic_cast<LevelBlock *>(levelBack.get())->Field, 43);
}

TEST_F(FncBlkFactoryTest, UnknownTypesKeepTheirClassBytes) {
  // A block of a type this program does not know: its class records come
  // back byte for byte when it is written again.
  ValueBlock source("NEW1");
  FillBase(source);
  auto original = InParent([&](pStreamW &parent) {
    // 1150 gives code 50, beyond the class table. The block's content is a complete AV block
    // followed by a record of type 1199, so the placeholder has two class records to keep.
    pStreamWChild outer(parent, 1150, 126);
    source.Write(outer);
    pStreamWChild extra(outer, 1199, 300);
    extra.PutString("something newer");
  });
  auto block = Read(original);
  auto *unknown = dynamic_cast<NEWUNKOWNFncBlkDef *>(block.get());
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(block->GetType(), 50);
  EXPECT_EQ(block->TypeFlags(), 0);
  EXPECT_FALSE(block->IsDigital());
  ExpectSameBase(source, *block);
  EXPECT_FALSE(unknown->KeptBytes().empty());
  EXPECT_EQ(Stored(*block), original);

  // The same for a known code whose class is not there: once it is, the
  // saved block reads as its class with its fields intact.
  RegisterFncBlkClass(kBlkAV, {});
  source.Field = 1234;
  auto saved = Stored(source);
  auto placeholder = Read(saved);
  ASSERT_NE(dynamic_cast<NEWUNKOWNFncBlkDef *>(placeholder.get()), nullptr);
  // The placeholder keeps the code it was read with, so it is written under the same outer type
  // and a later program with the class can still recognise it.
  EXPECT_EQ(placeholder->GetType(), kBlkAV);
  EXPECT_EQ(placeholder->TypeFlags(), BlkTypeFlagsOf(kBlkAV));
  auto resaved = Stored(*placeholder);
  EXPECT_EQ(resaved, saved);
  // Calls the table directly because SetUp has already saved the built-in AV entry; going through
  // Register would save the test's own empty entry as well.
  RegisterFncBlkClass(kBlkAV, {CreateBlockOf<ValueBlock>, ReadBlockOf<ValueBlock>});
  auto restored = Read(resaved);
  ASSERT_NE(dynamic_cast<ValueBlock *>(restored.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ValueBlock *>(restored.get())->Field, 1234);

  // Outer types outside 1101 to 1141, the empty type included, still give a block.
  for (uint32_t type : {0u, 1100u, 1142u, 5u, 0xFFFFFFFFu}) {
    auto odd = InParent([&](pStreamW &parent) {
      pStreamWChild outer(parent, type, 126);
      // The qualified call skips the class's own Write, so the outer record holds only the QNDef
      // and base records.
      source.FncBlkDef::Write(outer);
    });
    auto got = Read(odd);
    ASSERT_NE(got, nullptr);
    // The subtraction is unsigned and wraps before the conversion: type 0 becomes code -1100 and
    // 0xFFFFFFFF becomes -1101. Adding 1100 on writing wraps back to the same type, as the byte
    // comparison shows.
    EXPECT_EQ(got->GetType(), static_cast<int32_t>(type - 1100u));
    EXPECT_EQ(Stored(*got), odd) << type;
  }
}

TEST_F(FncBlkFactoryTest, Clone) {
  ValueBlock block("AV9");
  FillBase(block);
  block.Input = BlkInput("AI2", true, 2.2);
  block.Field = 99;
  std::unique_ptr<FncBlkDef> copy(CloneFncBlkDef(block));
  auto *value = dynamic_cast<ValueBlock *>(copy.get());
  ASSERT_NE(value, nullptr);
  ExpectSameBase(block, *copy);
  EXPECT_NE(copy->BlockId, block.BlockId);
  EXPECT_EQ(value->Field, 99);
  EXPECT_EQ(value->Input.Value, static_cast<double>(2.2f)); // inputs pass through a float

  std::unique_ptr<FncBlkDef> second(CloneFncBlkDef(*copy));
  // A clone of the clone must have the higher id, so new ids have to rise from one block to the
  // next.
  EXPECT_GT(second->BlockId, copy->BlockId);
}

TEST_F(FncBlkFactoryTest, ShortAndMissingRecords) {
  // Only the QNDef record: every base field keeps its default.
  auto bare = InParent([](pStreamW &parent) {
    // The base record is missing altogether, so the name, register, format and id below are what
    // the reading constructor starts from.
    pStreamWChild outer(parent, 1100 + kBlkAV, 126);
    pStreamWChild def(outer, 3000, 101);
  });
  auto block = Read(bare);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block->GetName(), "");
  EXPECT_EQ(block->Register, FncBlkDef::kNoRegister);
  EXPECT_EQ(block->Format.GetMax(), 100);
  EXPECT_NE(block->BlockId, 0u);

  // Every prefix of a stored block reads without harm and writes back.
  ChannelInput di("Door", 5);
  FillBase(di);
  auto full = Stored(di);
  // The first 24 bytes are the parent and outer headers. What remains is the outer record's body,
  // the part that is cut.
  const int32_t outerBody = static_cast<int32_t>(full.size()) - 24;
  // Runs from an empty body up to the complete one, so nested records are also cut inside their
  // headers and fields. The outer record is written afresh each time and matches the shortened
  // body.
  for (int32_t n = 0; n <= outerBody; ++n) {
    auto cut = InParent([&](pStreamW &parent) {
      pStreamWChild outer(parent, 1100 + kBlkDI, 126);
      outer.Write(full.data() + 24, n);
    });
    auto got = Read(cut);
    ASSERT_NE(got, nullptr) << n;
    // A name cut in the middle must still end within its fixed buffer, or reading it as a C string
    // would run past the end.
    EXPECT_EQ(std::strlen(got->GetName()) < Name16::kSize, true);
    // The bytes are not compared, since a cut block may be written back with defaults filled in;
    // only the writing itself is exercised.
    Stored(*got);
  }

  // An empty parent still yields a block.
  Bytes empty = InParent([](pStreamW &) {});
  EXPECT_NE(Read(empty), nullptr);
}

} // namespace
