// Test helpers for the block classes: a block stored the way a device stores
// it, read back through the factory, and block records built by hand the
// way older writers left them.
#pragma once

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/RecordBytes_test.h"
#include "base/pStreamRecord.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace blockfixtures {

/// A new block of type code 1 to 41 named name; the channel-bound types,
/// which their device names, with a channel.
inline FncBlkDef *BlockOfType(int32_t code, const char *name) {
  switch (code) {
  case kBlkAI: return new AIFncBlkDef(2);
  case kBlkAO: return new AOFncBlkDef(1);
  case kBlkDI: return new DIFncBlkDef(3);
  case kBlkDO: return new DOFncBlkDef(0);
  case kBlkCI: return new CIFncBlkDef(1);
  case kBlkFI: return new FIFncBlkDef(1);
  default: return CreateFncBlkDef(code, name, 0);
  }
}

using Bytes = std::vector<uint8_t>;

/// Whatever fill writes, inside a device-like parent record.
inline Bytes InParent(const std::function<void(pStreamW &)> &fill) { return RecordBytes(fill, 3001, 112); }

/// The block as its device stores it.
inline Bytes Stored(const FncBlkDef &block) {
  return InParent([&](pStreamW &parent) { WriteFncBlkDef(parent, block); });
}

/// The first block stored in bytes, read through the factory.
inline std::unique_ptr<FncBlkDef> Read(const Bytes &bytes) {
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  return std::unique_ptr<FncBlkDef>(ReadFncBlkDef(parent));
}

/// The block read back as class T (null when it came back as another class).
template <class T> std::unique_ptr<T> ReadAs(const Bytes &bytes) {
  auto block = Read(bytes);
  if (!dynamic_cast<T *>(block.get()))
    return nullptr;
  return std::unique_ptr<T>(static_cast<T *>(block.release()));
}

/// ReadAs, failing the test when the block came back as another class.
template <class T> std::unique_ptr<T> ReadAsExpected(const Bytes &bytes) {
  auto block = ReadAs<T>(bytes);
  EXPECT_NE(block, nullptr);
  return block;
}

/// The block's outer record holding its base part (as the block writes it)
/// and then a class record of the given type and version whose body fill
/// writes, built by hand.
inline Bytes WithClassRecord(const FncBlkDef &base, uint32_t type, uint32_t version,
                             const std::function<void(pStreamW &)> &fill) {
  return InParent([&](pStreamW &parent) {
    pStreamWChild outer(parent, FncBlkDef::kOuterRecordBase + static_cast<uint32_t>(base.GetType()),
                        FncBlkDef::kOuterRecordVersion);
    base.FncBlkDef::Write(outer);
    pStreamWChild record(outer, type, version);
    fill(record);
  });
}

/// The stored block of the given type code with its outer record's body
/// cut to the first n bytes.
inline Bytes CutOuterBody(const Bytes &stored, int32_t code, int32_t n) {
  return InParent([&](pStreamW &parent) {
    pStreamWChild outer(parent, FncBlkDef::kOuterRecordBase + static_cast<uint32_t>(code),
                        FncBlkDef::kOuterRecordVersion);
    outer.Write(stored.data() + 2 * kRecordHeaderSize, n);
  });
}

/// Reads every block's stored record cut short at each length of its outer
/// body (every step-th length, step(type) of each block), which must read
/// back as a block of the same type that stores and reads back unchanged.
template <class Blocks>
void ExpectCutRecordsReadBack(const Blocks &blocks, const std::function<int32_t(int32_t type)> &step) {
  for (const auto &block : blocks) {
    SCOPED_TRACE(BlkTypeShortName(block->GetType()));
    const Bytes full = Stored(*block);
    const int32_t body = static_cast<int32_t>(full.size()) - 2 * kRecordHeaderSize;
    for (int32_t n = 0; n <= body; n += step(block->GetType())) {
      const Bytes cut = CutOuterBody(full, block->GetType(), n);
      auto got = Read(cut);
      ASSERT_EQ(got->GetType(), block->GetType()) << n;
      const Bytes once = Stored(*got);
      ASSERT_EQ(Stored(*Read(once)), once) << n;
      (void)got->GetInputLinks();
    }
  }
}

/// The records every block starts with, for any type code: the QNDef and
/// base records, and the channel record of the channel-bound classes.
class BaseOnly : public IOFncBlkDef {
public:
  BaseOnly(int32_t code, const char *name, int32_t channel) : IOFncBlkDef(code, name, channel), code_(code) {}
  int32_t GetType() const override { return code_; }
  void Write(pStreamW &outer) const override {
    if (IsIOBlkType(code_))
      IOFncBlkDef::Write(outer);
    else
      FncBlkDef::Write(outer);
  }

private:
  int32_t code_;
};

/// A stored block of the given code whose class record has the given
/// version and the body classBody writes, in an outer record of
/// outerVersion. The class record's type is the one the code writes today.
inline Bytes OldBlock(int32_t code, uint32_t classVersion, const std::function<void(pStreamW &)> &classBody,
                      uint32_t outerVersion = FncBlkDef::kOuterRecordVersion) {
  return InParent([&](pStreamW &parent) {
    pStreamWChild outer(parent, FncBlkDef::kOuterRecordBase + static_cast<uint32_t>(code), outerVersion);
    BaseOnly(code, "OLD1", 2).Write(outer);
    pStreamWChild record(outer, BlkClassRecordOf(code).type, classVersion);
    classBody(record);
  });
}

/// The nested records of the stored block's outer record, as {type, version}.
inline std::vector<std::pair<uint32_t, uint32_t>> OuterRecords(const Bytes &bytes) {
  std::vector<std::pair<uint32_t, uint32_t>> records;
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader outer(&parent);
  records.emplace_back(outer.Type(), outer.Version());
  for (;;) {
    pStreamReader child(&outer);
    if (child.IsEmpty())
      break;
    records.emplace_back(child.Type(), child.Version());
  }
  return records;
}

/// The last nested record of the stored block's outer record (its class
/// record), header and body.
inline Bytes ClassRecordBytes(const Bytes &bytes) {
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader outer(&parent);
  Bytes last;
  for (;;) {
    pStreamReader child(&outer);
    if (child.IsEmpty())
      break;
    last.assign(child.RecordBytes(), child.RecordBytes() + kRecordHeaderSize + child.Length());
  }
  return last;
}

/// What the independent Python decoder makes of a stored block's outer
/// record (see testdata/records/decode_block.py), as JSON; nothing when it
/// failed. stem names the temporary file.
inline std::optional<std::string> DecodeStoredBlock(const Bytes &stored, const std::string &stem) {
  const std::string path =
      (std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()) + ".rec")).string();
  {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
      return std::nullopt;
    std::fwrite(stored.data() + 12, 1, stored.size() - 12, f); // the outer record alone
    std::fclose(f);
  }
  auto json = RunPeer("python3 " QUILLON_TESTDATA_DIR "/records/decode_block.py " + path);
  std::filesystem::remove(path);
  return json;
}

/// What the independent Python decoder makes of each stored block's class
/// record read by its layout (see testdata/records/decode_class_record.py),
/// one JSON line each; nothing when it failed.
inline std::optional<std::vector<std::string>>
DecodeClassRecords(const std::vector<std::pair<Bytes, std::string>> &blocks) {
  std::string command = "python3 " QUILLON_TESTDATA_DIR "/records/decode_class_record.py";
  std::vector<std::string> paths;
  for (const auto &[stored, layout] : blocks) {
    const Bytes record = ClassRecordBytes(stored);
    paths.push_back((std::filesystem::temp_directory_path() /
                     ("class_" + std::to_string(getpid()) + "_" + std::to_string(paths.size()) + ".rec"))
                        .string());
    FILE *f = std::fopen(paths.back().c_str(), "wb");
    if (!f)
      return std::nullopt;
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
    command += " " + paths.back() + " '" + layout + "'";
  }
  auto output = RunPeer(command);
  for (const auto &path : paths)
    std::filesystem::remove(path);
  if (!output)
    return std::nullopt;
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = output->find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(output->substr(at, end - at));
  return lines;
}

} // namespace blockfixtures
