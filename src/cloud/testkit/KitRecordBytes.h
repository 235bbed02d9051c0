// Byte-level record reading and writing for the stand-in servers, written
// from the record layout itself (12-byte header {u32 type, u32 version, i32
// body length}, little-endian fields, texts as i32 count and the bytes with
// their terminator) rather than with the clients' own readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class KitRecordIn {
public:
  KitRecordIn() = default;
  KitRecordIn(const uint8_t *bytes, size_t size) {
    if (size < 12)
      return;
    std::memcpy(&type, bytes, 4);
    std::memcpy(&version, bytes + 4, 4);
    int32_t length = 0;
    std::memcpy(&length, bytes + 8, 4);
    if (length < 0 || static_cast<size_t>(length) > size - 12)
      return;
    body_.assign(bytes + 12, bytes + 12 + length);
    whole = true;
  }
  explicit KitRecordIn(const std::vector<uint8_t> &bytes) : KitRecordIn(bytes.data(), bytes.size()) {}

  template <class T> bool Value(T *out) {
    if (!whole || body_.size() - at_ < sizeof(T))
      return Fail();
    std::memcpy(out, body_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  /// A counted text: count bytes whose last is the terminator.
  bool Text(std::string *out) {
    int32_t count = 0;
    if (!Value(&count) || count < 1 || static_cast<size_t>(count) > body_.size() - at_ ||
        body_[at_ + static_cast<size_t>(count) - 1] != 0)
      return Fail();
    out->assign(reinterpret_cast<const char *>(body_.data() + at_), static_cast<size_t>(count) - 1);
    at_ += static_cast<size_t>(count);
    return true;
  }
  bool Bytes(std::vector<uint8_t> *out) {
    int32_t count = 0;
    if (!Value(&count) || count < 0 || static_cast<size_t>(count) > body_.size() - at_)
      return Fail();
    out->assign(body_.begin() + static_cast<std::ptrdiff_t>(at_),
                body_.begin() + static_cast<std::ptrdiff_t>(at_ + static_cast<size_t>(count)));
    at_ += static_cast<size_t>(count);
    return true;
  }
  /// A nested record: its header and body, and the reader moves past it.
  bool Record(KitRecordIn *out) {
    if (!whole || body_.size() - at_ < 12)
      return Fail();
    int32_t length = 0;
    std::memcpy(&length, body_.data() + at_ + 8, 4);
    if (length < 0 || static_cast<size_t>(length) > body_.size() - at_ - 12)
      return Fail();
    *out = KitRecordIn(body_.data() + at_, 12 + static_cast<size_t>(length));
    at_ += 12 + static_cast<size_t>(length);
    return true;
  }
  /// True when every byte of the body was read.
  bool AtEnd() const { return whole && at_ == body_.size(); }

  uint32_t type = 0;
  uint32_t version = 0;
  bool whole = false;

private:
  bool Fail() {
    whole = false;
    return false;
  }
  std::vector<uint8_t> body_;
  size_t at_ = 0;
};

class KitRecordOut {
public:
  KitRecordOut(uint32_t type, uint32_t version) : type_(type), version_(version) {}
  template <class T> KitRecordOut &Value(T v) {
    // Grown, then copied into: GCC's optimiser reads an insert of the
    // value's bytes into an empty body as an overflow.
    const size_t at = body_.size();
    body_.resize(at + sizeof(T));
    std::memcpy(body_.data() + at, &v, sizeof(T));
    return *this;
  }
  KitRecordOut &Text(const std::string &text) {
    Value(static_cast<int32_t>(text.size() + 1));
    body_.insert(body_.end(), text.begin(), text.end());
    body_.push_back(0);
    return *this;
  }
  /// A counted block of bytes.
  KitRecordOut &Bytes(const std::vector<uint8_t> &bytes) {
    Value(static_cast<int32_t>(bytes.size()));
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  /// A nested record.
  KitRecordOut &Record(const KitRecordOut &child) {
    const std::vector<uint8_t> bytes = child.Bytes();
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  /// The record: header and body.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(12 + body_.size());
    const auto length = static_cast<int32_t>(body_.size());
    std::memcpy(out.data(), &type_, 4);
    std::memcpy(out.data() + 4, &version_, 4);
    std::memcpy(out.data() + 8, &length, 4);
    if (!body_.empty())
      std::memcpy(out.data() + 12, body_.data(), body_.size());
    return out;
  }

private:
  uint32_t type_;
  uint32_t version_;
  std::vector<uint8_t> body_;
};
