// Tagged stream records: a 12-byte header {type, version, body length}
// followed by a little-endian body of fields and nested records. Writers
// patch each record's length when they close; readers view a record and
// never read outside it, whatever the stored lengths claim.
#pragma once

#include "base/bStream.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class Blob;
class pStreamWriter;

constexpr int32_t kRecordHeaderSize = 12;
/// The header of every empty reader: twelve zero bytes.
inline constexpr uint8_t kEmptyRecordHeader[kRecordHeaderSize] = {};

struct pStreamHeader {
  uint32_t type = 0;
  uint32_t version = 0;
  int32_t length = 0;

  void Encode(uint8_t out[kRecordHeaderSize]) const {
    std::memcpy(out, &type, 4);
    std::memcpy(out + 4, &version, 4);
    std::memcpy(out + 8, &length, 4);
  }
  static pStreamHeader Decode(const uint8_t in[kRecordHeaderSize]) {
    pStreamHeader h;
    std::memcpy(&h.type, in, 4);
    std::memcpy(&h.version, in + 4, 4);
    std::memcpy(&h.length, in + 8, 4);
    return h;
  }
};

/// The writer interface: appends fields to an open record.
class pStreamW {
public:
  virtual ~pStreamW() = default;
  /// Body bytes stored so far.
  virtual int64_t Length() = 0;
  /// Appends raw bytes; returns how many were stored (fewer than n only when
  /// the stream underneath failed, which also makes Failed() true).
  virtual int32_t Write(const void *bytes, int32_t n) = 0;
  virtual void SetTypeVersion(uint32_t type, uint32_t version) = 0;
  /// Rewrites a nested record's 12 header bytes at the given body offset.
  virtual void PatchHeader(const pStreamHeader &header, int64_t bodyOffset) = 0;
  /// Rewrites this record's header with the current length.
  virtual void Flush() = 0;
  /// True once any byte of this record (or of an ancestor) failed to reach
  /// the stream: the record is incomplete and must not be trusted.
  virtual bool Failed() const = 0;

  // Each returns the bytes it appended (0 when the stream took nothing).
  int32_t PutString(const char *text);
  int32_t PutUInt32(uint32_t v) { return PutValue(v); }
  int32_t PutInt32(int32_t v) { return PutValue(v); }
  int32_t PutInt16(int16_t v) { return PutValue(v); }
  int32_t PutInt64(int64_t v) { return PutValue(v); }
  int32_t PutFloat(float v) { return PutValue(v); }
  int32_t PutDouble(double v) { return PutValue(v); }
  int32_t PutByte(int v) { return PutValue(static_cast<uint8_t>(v)); }
  int32_t PutUInt64(uint64_t v) { return PutValue(v); }
  int32_t PutBlob(Blob *blob);

protected:
  template <typename T> int32_t PutValue(T v);

  /// The top-level writer every byte of this record ends up in, when there
  /// is one: nested records and fixed-size fields go straight into it.
  pStreamWriter *root_ = nullptr;
  friend class pStreamWChild;
};

/// A top-level record on a stream, open from construction to destruction.
/// On a growing memory stream the record's bytes go straight into the
/// stream's block, and the stream's position and size catch up when the
/// record is flushed or closed: while it is open, write to that stream only
/// through the record and the records nested in it.
class pStreamWriter : public pStreamW {
public:
  pStreamWriter() = default;
  pStreamWriter(bStream *stream, uint32_t type, uint32_t version) { Open(stream, type, version); }
  ~pStreamWriter() override;
  pStreamWriter(const pStreamWriter &) = delete;
  pStreamWriter &operator=(const pStreamWriter &) = delete;

  /// Closes any open record, then starts a new one at the stream's position.
  void Open(bStream *stream, uint32_t type, uint32_t version);

  int64_t Length() override { return BodyLength(); }
  int64_t BodyLength() const { return at_ ? at_ - body_ : length_; }
  int32_t Write(const void *bytes, int32_t n) override {
    if (n > 0 && AppendInPlace(bytes, n))
      return n;
    return Append(bytes, n);
  }
  void SetTypeVersion(uint32_t type, uint32_t version) override;
  void PatchHeader(const pStreamHeader &header, int64_t bodyOffset) override;
  void Flush() override;
  bool Failed() const override { return failed_; }

  /// Write without a virtual call, for the records nested in this one.
  int32_t Append(const void *bytes, int32_t n);
  /// Room for n more bytes straight in the memory stream's block.
  bool HasRoom(int32_t n) const { return end_ - at_ >= n; }
  /// Append without any call when the stream is a growing memory stream
  /// with room; false (nothing done) otherwise.
  bool AppendInPlace(const void *bytes, int32_t n) {
    if (!HasRoom(n))
      return false;
    std::memcpy(at_, bytes, static_cast<size_t>(n));
    at_ += n;
    return true;
  }
  /// Rewrites the 12 header bytes at bodyOffset of this record's body where
  /// they lie in the memory stream's block; false (nothing done) when the
  /// record is not written there or the bytes are not all written yet.
  bool PatchInPlace(const pStreamHeader &header, int64_t bodyOffset) {
    if (!at_ || bodyOffset < 0 || bodyOffset + kRecordHeaderSize > at_ - body_)
      return false;
    header.Encode(body_ + bodyOffset);
    return true;
  }

private:
  bool WriteHeaderAt(int64_t position, const pStreamHeader &header);
  /// Tells the memory stream how far the record's bytes reach and stops
  /// writing into its block.
  void Sync();
  /// Starts writing straight into the memory stream's block when the stream
  /// stands at the record's end.
  void Resume();

  pStreamHeader header_;
  bStream *stream_ = nullptr;
  // The same stream when it is a growing memory stream.
  bStreamPlus *plus_ = nullptr;
  // While bytes go straight into the memory stream's block: the record's
  // body there, the next byte and the block's end; all null otherwise, and
  // length_ counts the body.
  uint8_t *body_ = nullptr;
  uint8_t *at_ = nullptr;
  uint8_t *end_ = nullptr;
  int32_t length_ = 0;
  int64_t start_ = 0;
  bool failed_ = false;
};

template <typename T> inline __attribute__((always_inline)) int32_t pStreamW::PutValue(T v) {
  if (root_ && root_->AppendInPlace(&v, sizeof v))
    return sizeof v;
  return Write(&v, sizeof v);
}

inline int32_t pStreamW::PutString(const char *text) {
  if (!text)
    text = "";
  const auto count = static_cast<int32_t>(std::strlen(text)) + 1;
  // The count and the text in one step when they fit.
  if (root_ && root_->HasRoom(4 + count)) {
    root_->AppendInPlace(&count, 4);
    root_->AppendInPlace(text, count);
    return 4 + count;
  }
  const int32_t n = PutInt32(count);
  if (n != 4)
    return n;
  return n + Write(text, count);
}

/// A record nested in another; must close before its parent does. Its bytes
/// go straight to the top-level record's stream, and its header is patched
/// there when it closes: nested records never buffer their bodies.
class pStreamWChild : public pStreamW {
public:
  pStreamWChild(pStreamW *parent, uint32_t type, uint32_t version) : header_{type, version, 0}, parent_(parent) {
    root_ = parent->root_;
    if (root_ && root_->HasRoom(kRecordHeaderSize)) {
      // Most records open in a memory stream with room: the header goes
      // there without a call.
      start_ = root_->BodyLength();
      uint8_t bytes[kRecordHeaderSize];
      header_.Encode(bytes);
      root_->AppendInPlace(bytes, kRecordHeaderSize);
      body_ = start_ + kRecordHeaderSize;
      return;
    }
    Open();
  }
  pStreamWChild(pStreamW &parent, uint32_t type, uint32_t version) : pStreamWChild(&parent, type, version) {}
  ~pStreamWChild() override {
    header_.length = static_cast<int32_t>(pStreamWChild::Length());
    if (!root_ || !root_->PatchInPlace(header_, start_))
      Close();
  }
  pStreamWChild(const pStreamWChild &) = delete;
  pStreamWChild &operator=(const pStreamWChild &) = delete;

  int64_t Length() override { return (root_ ? root_->BodyLength() : parent_->Length()) - body_; }
  int32_t Write(const void *bytes, int32_t n) override {
    if (n > 0 && root_ && root_->AppendInPlace(bytes, n))
      return n;
    return WriteThrough(bytes, n);
  }
  void SetTypeVersion(uint32_t type, uint32_t version) override;
  void PatchHeader(const pStreamHeader &header, int64_t bodyOffset) override;
  void Flush() override;
  bool Failed() const override { return failed_ || (root_ ? root_->Failed() : parent_->Failed()); }

private:
  /// The header written through the parent, when it did not fit in place.
  void Open();
  /// The header patched through the parent, when it could not be in place.
  void Close();
  /// Write when the bytes do not go in place.
  int32_t WriteThrough(const void *bytes, int32_t n);

  pStreamHeader header_;
  // Offsets count from the top-level writer's body when there is one, else
  // from the parent's.
  pStreamW *parent_;
  int64_t start_ = 0; // the header's offset in the sink's body
  int64_t body_ = 0;  // the body's offset in the sink's body
  bool failed_ = false;
};

/// What a watched reader found that cannot hold in the bytes it was given.
enum class RecordDamage {
  None,
  NegativeLength, // a nested record's length is below zero
  PastParent,     // a nested record reaches past the end of the one holding it
  MissingRecord,  // the record holding it ends where a nested record should start
  ShortField,     // a field reaches past the end of its record
  BadCount,       // a count of items the record does not hold
  UnknownType,    // a record of a type no reader of that place knows
  TrailingBytes,  // bytes after the last field of a record of a known version
  CutFile,        // the bytes end inside the top-level record
};

/// Collects the first damage that a watched top-level reader and every
/// reader nested in it meet while a record tree is read. Reading goes on as
/// it always does (short fields leave their destinations, nested records that
/// do not fit read as empty); the owner of the tree asks Damaged() once it
/// is read and refuses the whole of it. Offsets count from the top-level
/// record's first header byte.
class RecordWatch {
public:
  /// True when the bytes come from a program no newer than this one, so every
  /// record type in them is one this program knows.
  bool allTypesKnown = true;

  bool Damaged() const { return damage_ != RecordDamage::None; }
  RecordDamage Damage() const { return damage_; }
  /// The type of the record the damage lies in (or, for a nested record
  /// that does not fit, that record's own header type).
  uint32_t Type() const { return type_; }
  /// Offset of the damage from the top-level record's first byte.
  int64_t Offset() const { return offset_; }
  /// Says what is damaged and where, e.g. "record 1101 at byte 4242 is
  /// longer than the record holding it". For bytes that end inside a
  /// record, nameOf (when given) puts that record in words ("a device
  /// record"); a null answer, or no nameOf, gives its type number.
  std::string Text(const char *(*nameOf)(uint32_t type) = nullptr) const;

  /// The bytes end inside the top-level record (see CutRecordAt): nested
  /// records that run past the end are read as far as the bytes go, so
  /// that the readers can tell which records the end falls into.
  void FollowCut() { followCut_ = true; }
  /// The types of the records the bytes end inside, outermost first, as
  /// far as the readers opened them (the top-level record not counted).
  const std::vector<uint32_t> &CutRecords() const { return cutRecords_; }

  /// Keeps the first damage reported; at points into the watched bytes.
  void Report(RecordDamage damage, uint32_t type, const uint8_t *at);
  /// Keeps the first damage reported at an offset from the top-level
  /// record's first byte.
  void ReportAt(RecordDamage damage, uint32_t type, int64_t offset, int64_t count = 0);

private:
  friend class pStreamReader;
  const uint8_t *base_ = nullptr;
  RecordDamage damage_ = RecordDamage::None;
  uint32_t type_ = 0;
  int64_t offset_ = 0;
  int64_t count_ = 0;
  bool followCut_ = false;
  std::vector<uint32_t> cutRecords_;
};

/// Reads one record. An empty reader (type 0, no body) stands for a missing
/// or malformed record; every getter on it fails.
class pStreamReader {
public:
  pStreamReader();
  /// The record at the blob's first byte; the blob must outlive the reader.
  explicit pStreamReader(Blob *blob);
  /// The record at the stream's position, copied; the stream moves past it.
  explicit pStreamReader(bStream *stream);
  /// The nested record at the parent's read offset; the parent moves past it.
  explicit pStreamReader(pStreamReader *parent) : header_(kEmptyRecordHeader) {
    if (!parent || parent->IsEmpty())
      return;
    watch_ = parent->watch_;
    const int32_t remaining = parent->Remaining();
    const uint8_t *at = parent->Next();
    if (remaining >= kRecordHeaderSize) {
      int32_t length;
      std::memcpy(&length, at + 8, 4);
      if (length >= 0 && int64_t{length} + kRecordHeaderSize <= remaining) {
        header_ = at;
        body_ = at + kRecordHeaderSize;
        length_ = length;
        parent->offset_ += kRecordHeaderSize + length;
        return;
      }
      if (length >= 0 && watch_ && watch_->followCut_) {
        // Bytes cut short: the record is read as far as they go.
        watch_->cutRecords_.push_back(pStreamHeader::Decode(at).type);
        header_ = at;
        body_ = at + kRecordHeaderSize;
        length_ = remaining - kRecordHeaderSize;
        parent->offset_ = parent->Length();
        return;
      }
    }
    // A nested record that does not fit its parent: nothing of it is read,
    // and the parent has nothing more to give.
    if (watch_)
      parent->Misfit();
    parent->offset_ = parent->Length();
  }
  /// The record at the start of size bytes kept alive by the caller.
  pStreamReader(const void *bytes, int32_t size);
  /// The record at the start of size bytes that end before the record
  /// does: its header, and as much of its body as the bytes hold (empty
  /// when they do not hold the header). For telling where a cut file ends.
  static pStreamReader CutRecordAt(const void *bytes, int32_t size);
  pStreamReader(const pStreamReader &) = delete;
  pStreamReader &operator=(const pStreamReader &) = delete;
  pStreamReader(pStreamReader &&) = default;
  pStreamReader &operator=(pStreamReader &&) = default;
  ~pStreamReader() = default;

  void Load(Blob *blob);
  void Load(bStream *stream);

  /// Reports every damage this reader and the readers nested in it meet to
  /// watch (which must outlive them), with offsets from this record's first
  /// header byte. Null stops watching.
  void Watch(RecordWatch *watch) {
    watch_ = watch;
    if (watch)
      watch->base_ = header_;
  }
  /// The watch this reader reports to, or null.
  RecordWatch *Watching() const { return watch_; }
  /// Reports damage of this record at the given offset of its body to the
  /// watch, if any: for what only the record's own reader can tell (a count
  /// its items do not fill, an unknown nested type, bytes left over).
  void ReportDamage(RecordDamage damage, int32_t bodyOffset) const;
  /// Reports a record of another type than type, the one its reader
  /// reads, when the watched bytes hold only types this program knows.
  void ExpectType(uint32_t type) const;
  /// Reports the bytes left unread when the stored version is
  /// currentVersion: a record of the version this program writes has
  /// nothing after its last field. Newer records may carry more, and older
  /// ones are read as far as their readers know them.
  void ReportTrailingBytes(uint32_t currentVersion) const;

  uint32_t Type() const { return pStreamHeader::Decode(header_).type; }
  uint32_t Version() const { return pStreamHeader::Decode(header_).version; }
  int32_t Length() const { return length_; }
  int32_t Remaining() const { return length_ - offset_; }
  int32_t Offset() const { return offset_; }
  bool IsEmpty() const { return body_ == nullptr; }
  /// The next unread body byte (null for an empty reader).
  const uint8_t *Next() const { return body_ ? body_ + offset_ : nullptr; }
  /// True when a whole nested record (its header and the body its length
  /// announces) lies in the unread bytes.
  bool NextRecordFits() const {
    if (IsEmpty() || Remaining() < kRecordHeaderSize)
      return false;
    const pStreamHeader header = pStreamHeader::Decode(Next());
    return header.length >= 0 && int64_t{header.length} + kRecordHeaderSize <= Remaining();
  }
  /// The record's header and body bytes, 12 + Length() of them.
  const uint8_t *RecordBytes() const { return header_; }
  /// Moves the read offset by n, staying within the body.
  void Skip(int32_t n);

  /// True when the type matches and the stored version is at most
  /// version + 1000; otherwise false with text set to "unexpected type" or
  /// "unexpected version".
  bool Check(uint32_t type, uint32_t version, const char **text = nullptr) const;

  /// Copies n bytes and returns n, or returns 0 and reads nothing when fewer remain.
  int32_t Read(void *destination, int32_t n) {
    if (n <= 0)
      return 0;
    if (length_ - offset_ < n) {
      if (watch_)
        ReportDamage(RecordDamage::ShortField, offset_);
      return 0;
    }
    std::memcpy(destination, body_ + offset_, static_cast<size_t>(n));
    offset_ += n;
    return n;
  }
  int32_t GetByte(uint8_t *v) { return Read(v, 1); }
  int32_t GetInt16(int16_t *v) { return Read(v, 2); }
  int32_t GetInt32(int32_t *v) { return Read(v, 4); }
  int32_t GetUInt32(uint32_t *v) { return Read(v, 4); }
  int32_t GetFloat(float *v) { return Read(v, 4); }
  int32_t GetInt64(int64_t *v) { return Read(v, 8); }
  int32_t GetUInt64(uint64_t *v) { return Read(v, 8); }
  int32_t GetDouble(double *v) { return Read(v, 8); }
  /// Reads a counted string into buffer, cut to size - 1 characters and
  /// always terminated; returns count + 4, or 0 when the string is missing.
  int32_t GetString(char *buffer, int32_t size);
  /// Reads a sized blob into a new blob owned by the caller; returns the
  /// bytes consumed. A missing size, or one that is negative or larger than
  /// what is left, gives 0 and no blob (out is set to null); a size that was there
  /// is passed over, as GetString does.
  int32_t GetBlob(Blob **out);

private:
  void MakeEmpty();
  void View(const uint8_t *bytes, int64_t size);
  /// Reports the nested record at the read offset that does not fit.
  void Misfit() const;

  const uint8_t *header_;
  const uint8_t *body_ = nullptr;
  int32_t length_ = 0; // the header's length, 0 for an empty reader
  int32_t offset_ = 0;
  std::unique_ptr<uint8_t[]> loaded_;
  RecordWatch *watch_ = nullptr;
};

/// The top-level record at the start of size bytes kept alive by the caller;
/// empty when there is none. A record never exceeds 2 GiB, so only the first
/// 2 GiB of the bytes can matter.
inline pStreamReader TopLevelRecord(const void *bytes, int64_t size) {
  if (!bytes || size < kRecordHeaderSize)
    return pStreamReader();
  return pStreamReader(bytes, static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size));
}
