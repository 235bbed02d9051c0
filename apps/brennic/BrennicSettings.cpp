/*
 * Turns the settings structs into file bytes and back. The window's record passes through
 * BrennicFields in both directions, so one list fixes its layout after the header. A page's record
 * is saved as the struct's own memory but read field by field, so its ReadSettingsRecord must
 * follow the order of the members. Missing bytes leave the caller's values alone, which is how
 * defaults survive a short file.
 */
#include "brennic/BrennicSettings.h"

#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/pStreamRecord.h"

#include <algorithm>
#include <cstring>

namespace {

/// Reads the little-endian fields of a record one after the other; a field
/// the bytes do not hold whole is left as it was.
class SettingsFieldReader {
public:
  SettingsFieldReader(const uint8_t *bytes, size_t size) : bytes_(bytes), size_(bytes ? size : 0) {}
  template <typename T> void Field(T &field) { Block(&field, sizeof field); }
  void Text(char *block, size_t size) {
    // Only a block that was copied is terminated, since the file's bytes may hold no NUL.
    if (Block(block, size))
      block[size - 1] = 0;
  }

private:
  bool Block(void *out, size_t size) {
    if (size_ - at_ < size) {
      // Spends what is left, so that no later, smaller field is filled from a cut one: with 100
      // bytes left for the 256-byte gateway host, the port after it would otherwise take four
      // bytes of host text.
      at_ = size_;
      return false;
    }
    std::memcpy(out, bytes_ + at_, size);
    at_ += size;
    return true;
  }
  const uint8_t *bytes_;
  size_t size_;
  size_t at_ = 0;
};

class SettingsFieldWriter {
public:
  template <typename T> void Field(const T &field) { Block(&field, sizeof field); }
  void Text(const char *block, size_t size) { Block(block, size); }
  void Block(const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  std::vector<uint8_t> bytes;
};

/// The window's fields in their stored order, for a reader or a writer.
template <typename Io, typename Settings> void BrennicFields(Io &io, Settings &s) {
  io.Field(s.comPort);
  io.Field(s.rate);
  io.Field(s.page);
  io.Field(s.address);
  io.Text(s.gatewayHost, sizeof s.gatewayHost);
  io.Field(s.gatewayPort);
  io.Field(s.kind);
  io.Field(s.base);
  io.Text(s.meshelUser, sizeof s.meshelUser);
  io.Text(s.meshelPassword, sizeof s.meshelPassword);
  io.Text(s.meshelHost, sizeof s.meshelHost);
  io.Field(s.meshelPort);
  io.Field(s.meshelId);
  // One byte at offset 1060 ends the 1061-byte body. The struct is padded beyond that, so its
  // memory cannot simply be written whole.
  io.Field(s.meshelTcp);
}

} // namespace

std::vector<uint8_t> BrennicSettingsBytes(const BrennicSettings &s) {
  SettingsFieldWriter w;
  pStreamHeader header;
  header.type = kBrennicSettingsType;
  header.version = kBrennicSettingsVersion;
  // A constant, not a measured size: a field added to BrennicFields must raise it, or the reader,
  // which stops at the stated length, drops the end of the body.
  header.length = kBrennicSettingsBody;
  uint8_t head[kRecordHeaderSize];
  header.Encode(head);
  w.Block(head, sizeof head);
  BrennicFields(w, s);
  // A member is not moved out by a plain return, so without std::move the bytes would be copied.
  return std::move(w.bytes);
}

void ReadBrennicSettings(const uint8_t *bytes, size_t size, BrennicSettings &s) {
  if (!bytes || size <= static_cast<size_t>(kRecordHeaderSize))
    return;
  // The body is what follows the header, within the length it states.
  const pStreamHeader header = pStreamHeader::Decode(bytes);
  size_t body = size - kRecordHeaderSize;
  // A negative length would become a huge size_t, hence the floor of 0. A 1073-byte file has 1061
  // body bytes, but a stated length of 16 leaves just the first four fields to read.
  body = std::min(body, static_cast<size_t>(std::max<int32_t>(header.length, 0)));
  SettingsFieldReader r(bytes + kRecordHeaderSize, body);
  BrennicFields(r, s);
}

void ReadSettingsRecord(const uint8_t *bytes, size_t size, GeneralSettings &s) {
  SettingsFieldReader r(bytes, size);
  r.Field(s.function);
  r.Field(s.reserved);
  r.Text(s.data, sizeof s.data);
}

void ReadSettingsRecord(const uint8_t *bytes, size_t size, ReadRegsSettings &s) {
  SettingsFieldReader r(bytes, size);
  r.Field(s.function);
  r.Field(s.start);
  r.Field(s.count);
  r.Field(s.mode);
}

void ReadSettingsRecord(const uint8_t *bytes, size_t size, WriteRegSettings &s) {
  SettingsFieldReader r(bytes, size);
  r.Field(s.reg);
  r.Field(s.value);
  r.Field(s.function);
  r.Field(s.count);
  r.Field(s.width);
}

void ReadSettingsRecord(const uint8_t *bytes, size_t size, MBServerSettings &s) {
  SettingsFieldReader r(bytes, size);
  r.Field(s.port);
  r.Text(s.user, sizeof s.user);
  r.Text(s.password, sizeof s.password);
}

std::vector<uint8_t> ReadSettingsFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  ReadFileBytes(path.c_str(), bytes);
  return bytes;
}

bool WriteSettingsFile(const std::string &path, const void *bytes, size_t size) {
  // Owner-only whatever the old file allowed: two of these files hold passwords.
  return WriteWholeFile(path.c_str(), bytes, size, nullptr, true);
}

template <typename Record> void LoadPageSettings(const char *name, Record &record) {
  const std::vector<uint8_t> bytes = ReadSettingsFile(DataFolder() + name);
  ReadSettingsRecord(bytes.data(), bytes.size(), record);
}

template <typename Record> bool SavePageSettings(const char *name, const Record &record) {
  return WriteSettingsFile(DataFolder() + name, &record, sizeof record);
}

// The header only declares these templates, so another page record needs its two lines here and a
// ReadSettingsRecord overload, or its callers do not link.
template void LoadPageSettings(const char *, GeneralSettings &);
template void LoadPageSettings(const char *, ReadRegsSettings &);
template void LoadPageSettings(const char *, WriteRegSettings &);
template void LoadPageSettings(const char *, MBServerSettings &);
template bool SavePageSettings(const char *, const GeneralSettings &);
template bool SavePageSettings(const char *, const ReadRegsSettings &);
template bool SavePageSettings(const char *, const WriteRegSettings &);
template bool SavePageSettings(const char *, const MBServerSettings &);
