/*
 * Writes and reads records made of a 12-byte header (type, version, body length) and a body that
 * may hold further records. Writers put a provisional header first, and Flush writes the true
 * length over it. Nested writers pass their bytes to the top-level writer, or else to their
 * parent, and patch headers by offsets within its body. The reader views a caller's bytes or keeps
 * a copy read from a stream, and a RecordWatch holds the first damage met.
 */
#include "base/pStreamRecord.h"

#include "base/Blob.h"
#include "base/bStream.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little,
              "records are little-endian and copied as they lie in memory");


// The length is the third header word, at byte 8; memcpy because a record may start at an
// unaligned address.
int32_t ReadLength(const uint8_t *header) {
  int32_t length;
  std::memcpy(&length, header + 8, 4);
  return length;
}

} // namespace

// ---------------------------------------------------------------- fields

int32_t pStreamW::PutBlob(Blob *blob) {
  int32_t size = blob ? std::max(blob->Size(), 0) : 0;
  int32_t n = PutInt32(size);
  if (n != 4 || size == 0)
    return n;
  return n + Write(blob->Data(), size);
}

// ---------------------------------------------------------------- top-level writer

pStreamWriter::~pStreamWriter() { Flush(); }

void pStreamWriter::Open(bStream *stream, uint32_t type, uint32_t version) {
  // The record before is completed first. Flush may set the direct-store pointers again, so Sync
  // must clear them while plus_ and start_ still belong to the old stream.
  Flush();
  Sync();
  header_ = {type, version, 0};
  stream_ = stream;
  plus_ = dynamic_cast<bStreamPlus *>(stream);
  root_ = this;
  length_ = 0;
  failed_ = false;
  if (!stream_)
    return;
  start_ = stream_->Tell();
  uint8_t bytes[kRecordHeaderSize];
  header_.Encode(bytes);
  if (stream_->Write(bytes, kRecordHeaderSize) != kRecordHeaderSize)
    failed_ = true;
  Resume();
}

void pStreamWriter::Sync() {
  if (!at_)
    return;
  // Bytes between body_ and at_ may lie in the block without the stream knowing. With start_ 100
  // and a body of 8 bytes, the stream is told position 120 (100 + 12 + 8).
  length_ = static_cast<int32_t>(at_ - body_);
  plus_->WroteTo(start_ + kRecordHeaderSize + length_);
  body_ = at_ = end_ = nullptr;
}

void pStreamWriter::Resume() {
  body_ = at_ = end_ = nullptr;
  // Direct stores are possible only while a memory stream stands at this record's end; otherwise
  // the pointers stay null.
  if (!plus_ || failed_ || plus_->Position() != start_ + kRecordHeaderSize + length_)
    return;
  uint8_t *data = plus_->Data();
  if (!data)
    return;
  body_ = data + start_ + kRecordHeaderSize;
  at_ = body_ + length_;
  end_ = data + plus_->Capacity();
}

int32_t pStreamWriter::Append(const void *bytes, int32_t n) {
  if (!stream_ || n <= 0)
    return 0;
  // Must come before the write, which may move the block and leave the pointers in the old one;
  // Resume takes new ones.
  Sync();
  int32_t stored = std::max(plus_ ? plus_->Append(bytes, n) : stream_->Write(bytes, n), 0);
  if (stored != n)
    failed_ = true;
  length_ += stored;
  Resume();
  return stored;
}

void pStreamWriter::SetTypeVersion(uint32_t type, uint32_t version) {
  header_.type = type;
  header_.version = version;
}

bool pStreamWriter::WriteHeaderAt(int64_t position, const pStreamHeader &header) {
  // Relies on a current length_, so both callers run Sync first.
  const int64_t end = start_ + kRecordHeaderSize + length_;
  uint8_t bytes[kRecordHeaderSize];
  header.Encode(bytes);
  // In a memory stream standing at the record's end, the header is
  // rewritten where it lies and the position stays.
  if (plus_ && plus_->Position() == end && plus_->Overwrite(position, bytes, kRecordHeaderSize))
    return true;
  return stream_->Seek(position) && stream_->Write(bytes, kRecordHeaderSize) == kRecordHeaderSize &&
         stream_->Seek(end);
}

void pStreamWriter::PatchHeader(const pStreamHeader &header, int64_t bodyOffset) {
  if (!stream_)
    return;
  Sync();
  // bodyOffset counts from this record's body: 20 in a record starting at 100 is stream position
  // 132.
  if (!WriteHeaderAt(start_ + kRecordHeaderSize + bodyOffset, header))
    failed_ = true;
  Resume();
}

void pStreamWriter::Flush() {
  if (!stream_)
    return;
  Sync();
  // The record stays open: more bytes may follow, and the next Flush writes the larger length.
  header_.length = length_;
  if (!WriteHeaderAt(start_, header_))
    failed_ = true;
  Resume();
}

// ---------------------------------------------------------------- nested writer

void pStreamWChild::Open() {
  // Offsets count in the body of the top-level record, or of the parent where there is no root_:
  // with 20 bytes there, the header goes to 20 and body_ becomes 32.
  start_ = root_ ? root_->BodyLength() : parent_->Length();
  uint8_t bytes[kRecordHeaderSize];
  header_.Encode(bytes);
  if (pStreamWChild::Write(bytes, kRecordHeaderSize) != kRecordHeaderSize)
    failed_ = true;
  body_ = root_ ? root_->BodyLength() : parent_->Length();
}

void pStreamWChild::Close() {
  if (root_)
    root_->PatchHeader(header_, start_);
  else
    parent_->PatchHeader(header_, start_);
}

int32_t pStreamWChild::WriteThrough(const void *bytes, int32_t n) {
  if (n <= 0)
    return 0;
  int32_t stored = std::max(root_ ? root_->Append(bytes, n) : parent_->Write(bytes, n), 0);
  if (stored != n)
    failed_ = true;
  return stored;
}

void pStreamWChild::SetTypeVersion(uint32_t type, uint32_t version) {
  header_.type = type;
  header_.version = version;
}

void pStreamWChild::PatchHeader(const pStreamHeader &header, int64_t bodyOffset) {
  if (root_)
    root_->PatchHeader(header, body_ + bodyOffset);
  else
    parent_->PatchHeader(header, body_ + bodyOffset);
}

void pStreamWChild::Flush() {
  header_.length = static_cast<int32_t>(Length());
  Close();
}

// ---------------------------------------------------------------- reader

pStreamReader::pStreamReader() : header_(kEmptyRecordHeader) {}

pStreamReader::pStreamReader(Blob *blob) : header_(kEmptyRecordHeader) { Load(blob); }

pStreamReader::pStreamReader(bStream *stream) : header_(kEmptyRecordHeader) { Load(stream); }

pStreamReader::pStreamReader(const void *bytes, int32_t size) : header_(kEmptyRecordHeader) {
  View(static_cast<const uint8_t *>(bytes), size);
}

// Unlike View, this takes a record whose end is missing: a length of 100 in 50 bytes gives a body
// of 38.
pStreamReader pStreamReader::CutRecordAt(const void *bytes, int32_t size) {
  pStreamReader record;
  if (!bytes || size < kRecordHeaderSize || ReadLength(static_cast<const uint8_t *>(bytes)) < 0)
    return record;
  record.header_ = static_cast<const uint8_t *>(bytes);
  record.body_ = record.header_ + kRecordHeaderSize;
  record.length_ = std::min(ReadLength(record.header_), size - kRecordHeaderSize);
  return record;
}

void pStreamReader::MakeEmpty() {
  // header_ is never null, so header words can be read from an empty reader too; a null body_
  // marks it as empty.
  header_ = kEmptyRecordHeader;
  body_ = nullptr;
  length_ = 0;
  offset_ = 0;
}

void pStreamReader::View(const uint8_t *bytes, int64_t size) {
  MakeEmpty();
  if (!bytes || size < kRecordHeaderSize)
    return;
  int32_t length = ReadLength(bytes);
  // Added in 64 bits, as a length near the 32-bit limit would wrap and pass. Bytes after the
  // record are allowed.
  if (length < 0 || int64_t{length} + kRecordHeaderSize > size)
    return;
  header_ = bytes;
  body_ = bytes + kRecordHeaderSize;
  length_ = length;
}

void pStreamReader::Load(Blob *blob) {
  // Frees the copy of an earlier stream record, so the pointers into it must be replaced below.
  // The blob is only viewed and must outlive its use here.
  loaded_.reset();
  if (!blob) {
    MakeEmpty();
    return;
  }
  View(blob->Data(), blob->Size());
}

void pStreamReader::Load(bStream *stream) {
  loaded_.reset();
  MakeEmpty();
  if (!stream)
    return;
  uint8_t head[kRecordHeaderSize];
  if (stream->Peek(head, kRecordHeaderSize) != kRecordHeaderSize)
    return;
  int32_t length = ReadLength(head);
  if (length < 0)
    return;
  const int64_t total = int64_t{length} + kRecordHeaderSize;
  // Checked before allocating, so a false length claims no memory for bytes the stream does not
  // have, and the position stays.
  const int64_t available = stream->Size() - stream->Tell();
  if (available < total)
    return;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(total)]);
  if (stream->Read(buffer.get(), static_cast<int32_t>(total)) != total)
    return;
  loaded_ = std::move(buffer);
  header_ = loaded_.get();
  body_ = header_ + kRecordHeaderSize;
  length_ = length;
}


void pStreamReader::Skip(int32_t n) {
  // With offset 10 of 12, Skip(4) reports the field at 10 and stops at 12; a negative n stops at
  // 0.
  if (watch_ && int64_t{offset_} + n > Length())
    ReportDamage(RecordDamage::ShortField, offset_);
  offset_ = static_cast<int32_t>(std::clamp<int64_t>(int64_t{offset_} + n, 0, Length()));
}

bool pStreamReader::Check(uint32_t type, uint32_t version, const char **text) const {
  if (Type() != type) {
    if (text)
      *text = "unexpected type";
    return false;
  }
  // Older versions pass, and newer ones up to 1000 above: for 5, 1005 passes and 1006 fails. The
  // 64-bit sum cannot overflow.
  if (int64_t{static_cast<int32_t>(Version())} > int64_t{static_cast<int32_t>(version)} + 1000) {
    if (text)
      *text = "unexpected version";
    return false;
  }
  return true;
}


int32_t pStreamReader::GetString(char *buffer, int32_t size) {
  if (buffer && size >= 1)
    buffer[0] = 0;
  int32_t count = 0;
  if (!GetInt32(&count))
    return 0;
  if (count < 0 || count > Remaining() || Remaining() == 0) {
    if (watch_)
      ReportDamage(RecordDamage::ShortField, offset_ - 4);
    return 0;
  }
  if (buffer && size >= 1) {
    // A small buffer cuts the text, not the reading: count 10 with size 4 copies 3 characters and
    // a zero, and still answers 14.
    int32_t n = std::min(size - 1, count);
    std::memcpy(buffer, body_ + offset_, static_cast<size_t>(n));
    buffer[n] = 0;
  }
  offset_ += count;
  return count + 4;
}

int32_t pStreamReader::GetBlob(Blob **out) {
  if (out)
    *out = nullptr;
  int32_t size = 0;
  if (!GetInt32(&size))
    return 0;
  if (size < 0 || size > Remaining()) {
    if (watch_)
      ReportDamage(RecordDamage::ShortField, offset_ - 4);
    return 0;
  }
  Blob *blob = CreateBlob(size);
  if (size)
    Read(blob->Data(), size);
  // The caller owns the blob; without out the bytes are still passed over.
  if (out)
    *out = blob;
  else
    delete blob;
  return 4 + size;
}

// ---------------------------------------------------------------- damage

void pStreamReader::Misfit() const {
  if (!watch_)
    return;
  // Assumes the next child was already found not to fit, so after a whole header with a length of
  // 0 or more, only running past the parent is left.
  if (Remaining() < kRecordHeaderSize) {
    ReportDamage(RecordDamage::MissingRecord, offset_);
    return;
  }
  const pStreamHeader child = pStreamHeader::Decode(Next());
  watch_->Report(child.length < 0 ? RecordDamage::NegativeLength : RecordDamage::PastParent, child.type, Next());
}

void pStreamReader::ReportDamage(RecordDamage damage, int32_t bodyOffset) const {
  if (watch_ && body_)
    watch_->Report(damage, Type(), body_ + bodyOffset);
}

void pStreamReader::ExpectType(uint32_t type) const {
  if (watch_ && body_ && watch_->allTypesKnown && Type() != type)
    watch_->Report(RecordDamage::UnknownType, Type(), header_);
}

void pStreamReader::ReportTrailingBytes(uint32_t currentVersion) const {
  // Leftover bytes count as damage only in the current version, as another version may have
  // further fields.
  if (!watch_ || !body_ || Remaining() <= 0 || Version() != currentVersion)
    return;
  if (watch_->Damaged())
    return;
  watch_->ReportAt(RecordDamage::TrailingBytes, Type(), body_ + offset_ - watch_->base_, Remaining());
}

void RecordWatch::Report(RecordDamage damage, uint32_t type, const uint8_t *at) {
  ReportAt(damage, type, base_ && at ? at - base_ : 0);
}

void RecordWatch::ReportAt(RecordDamage damage, uint32_t type, int64_t offset, int64_t count) {
  // The first damage stays, as later ones may only follow from it.
  if (Damaged() || damage == RecordDamage::None)
    return;
  damage_ = damage;
  type_ = type;
  offset_ = offset;
  count_ = count;
}

std::string RecordWatch::Text(const char *(*nameOf)(uint32_t type)) const {
  char text[200];
  const auto at = static_cast<long long>(offset_);
  switch (damage_) {
  case RecordDamage::None:
    return {};
  case RecordDamage::NegativeLength:
    std::snprintf(text, sizeof text, "record %" PRIu32 " at byte %lld has a negative length", type_, at);
    break;
  case RecordDamage::PastParent:
    std::snprintf(text, sizeof text, "record %" PRIu32 " at byte %lld is longer than the record holding it", type_,
                  at);
    break;
  case RecordDamage::MissingRecord:
    std::snprintf(text, sizeof text, "record %" PRIu32 " ends at byte %lld where a record should follow", type_, at);
    break;
  case RecordDamage::ShortField:
    std::snprintf(text, sizeof text, "record %" PRIu32 " ends before its field at byte %lld", type_, at);
    break;
  case RecordDamage::BadCount:
    std::snprintf(text, sizeof text, "the count at byte %lld in record %" PRIu32 " does not match the items that follow",
                  at, type_);
    break;
  case RecordDamage::UnknownType:
    std::snprintf(text, sizeof text, "record %" PRIu32 " at byte %lld is of an unknown type", type_, at);
    break;
  case RecordDamage::TrailingBytes:
    std::snprintf(text, sizeof text, "record %" PRIu32 " has %lld bytes past its last field at byte %lld", type_,
                  static_cast<long long>(count_), at);
    break;
  // nameOf may be null or answer null; the type's number then stands in for the name.
  case RecordDamage::CutFile:
    if (const char *name = nameOf ? nameOf(type_) : nullptr)
      std::snprintf(text, sizeof text, "it ends at byte %lld, inside %s", at, name);
    else
      std::snprintf(text, sizeof text, "it ends at byte %lld, inside record %" PRIu32, at, type_);
    break;
  }
  return text;
}
