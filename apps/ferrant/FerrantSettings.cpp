/*
 * Turns the uploader's settings into one versioned record and back, and keeps that record in a
 * file named after the application. The writer stores the current version in a fixed field order;
 * the reader follows the same order and stops at the first field that is not whole, leaving the
 * later ones as they were. A new field therefore belongs at the end, behind a version test.
 * Loading and saving only add file access to the two byte functions.
 */
#include "ferrant/FerrantSettings.h"

#include "base/ApplicationName.h"
#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <cstring>
#include <limits>
#include <memory>

namespace {

// A raw text block of the record: the whole buffer, cut to end inside it
// when read.
void ReadTextBlock(pStreamReader &record, char *block, int32_t size) {
  // Only a block read whole is terminated here. Its last byte is given up for the zero, so a text
  // has at most 255 characters.
  if (record.Read(block, size) == size)
    block[size - 1] = 0;
}

} // namespace

FerrantSettings::FerrantSettings() : comm(CreateCommDef(kPortSerial, false, "CommDef")) {}

std::vector<uint8_t> FerrantSettingsBytes(const FerrantSettings &s) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter record(stream.get(), kFerrantSettingsType, kFerrantSettingsVersion);
    record.PutInt32(s.commKind);
    // The reader expects a comm record at this place, so a null comm is written as a blank one to
    // keep the later fields in position.
    if (s.comm) {
      s.comm->Write(record, true);
    } else {
      RefHolder<CommDef> blank = CreateCommDef(kPortSerial, false, "CommDef");
      blank->Write(record, true);
    }
    // Both texts go out as full 256-byte blocks, whatever their length, because the reader takes
    // them by size.
    record.Write(s.addresses, FerrantSettings::kTextSize);
    record.Write(s.programPath, FerrantSettings::kTextSize);
    record.PutString(s.espAddress);
    record.PutString(s.espConnectName);
    record.PutString(s.espPassword);
    record.PutInt32(s.espPort);
    record.PutByte(s.espCloud ? 1 : 0);
    s.programDevice.Write(record);
  }
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->StreamSize());
}

bool ReadFerrantSettings(const uint8_t *bytes, size_t size, FerrantSettings &s) {
  if (!bytes || size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return false;
  pStreamReader record(bytes, static_cast<int32_t>(size));
  if (record.IsEmpty())
    return false;
  const uint32_t version = record.Version();
  // Each field in order; the first one missing ends the reading and what
  // follows keeps its value.
  if (!record.GetInt32(&s.commKind) || !record.NextRecordFits())
    return true;
  s.comm = ReadCommDef(record);
  // The two blocks count as one field of 512 bytes. With 300 bytes left neither is read, though
  // the first would fit.
  if (record.Remaining() < 2 * FerrantSettings::kTextSize)
    return true;
  ReadTextBlock(record, s.addresses, FerrantSettings::kTextSize);
  ReadTextBlock(record, s.programPath, FerrantSettings::kTextSize);
  if (version < 102)
    return true;
  // The calls run from left to right and stop at the first failure, so texts read before it are
  // kept.
  if (!record.GetString(s.espAddress, FerrantSettings::kTextSize) ||
      !record.GetString(s.espConnectName, FerrantSettings::kTextSize) ||
      !record.GetString(s.espPassword, FerrantSettings::kTextSize) || !record.GetInt32(&s.espPort))
    return true;
  uint8_t cloud = 0;
  if (!record.GetByte(&cloud))
    return true;
  s.espCloud = cloud != 0;
  // Both tests are needed: an older version has no device here, and a cut file of version 103 may
  // lack it.
  if (version >= 103 && record.NextRecordFits())
    s.programDevice.Read(record);
  return true;
}

std::string FerrantSettingsPath() { return DataFolder() + theApplicationName + ".dat"; }

bool LoadFerrantSettings(const std::string &path, FerrantSettings &settings) {
  std::vector<uint8_t> bytes;
  // A missing, unreadable or empty file ends the chain before the settings are touched.
  return ReadFileBytes(path.c_str(), bytes) && !bytes.empty() &&
         ReadFerrantSettings(bytes.data(), bytes.size(), settings);
}

bool SaveFerrantSettings(const std::string &path, const FerrantSettings &settings, std::string *error) {
  const std::vector<uint8_t> bytes = FerrantSettingsBytes(settings);
  return WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), error, true);
}
