// The account record and the test list item as the accounts server speaks
// them.
#include "accountcore/AccountRecord.h"

#include "base/Blob.h"
#include "base/ToolsException.h"
#include "cloud/ScrambleFrame.h"
#include "net/Emailer.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Converts account records and test items to nested stream records and back. Fields have no names
// in the stream, so each reader must take them in the order its writer put them. Writers stamp the
// current version, while readers look at the record's own version to decide which fields exist.
// The password is the exception to plain texts: it passes through a scrambled frame, and the
// unscrambled working copies are overwritten after use.
void ReadText(pStreamReader &reader, char *field, int32_t size) {
  // Emptied first, so the field is a valid string even if GetString stores nothing.
  field[0] = 0;
  reader.GetString(field, size);
}

void CopyCut(char *field, size_t size, const char *text) {
  std::strncpy(field, text ? text : "", size - 1);
  // strncpy adds no terminator when the text fills all size - 1 places, so it is set here.
  field[size - 1] = 0;
}

} // namespace

void WriteAccountRecord(pStreamW *parent, const AccountRecord &record) {
  pStreamWChild out(parent, kAccountRecordType, kAccountRecordVersion);
  out.PutString(record.Account);
  out.PutString(record.ContactName); // where version 100 had the password
  out.PutString(record.ContactName);
  out.PutString(record.CompanyName);
  out.PutString(record.Address1);
  out.PutString(record.Address2);
  out.PutString(record.Address3);
  out.PutString(record.Telephone);
  out.PutString(record.Text);
  // Bounded to 63, so a field without a terminator is not read past its end. "abc" gives length 3
  // and 4 bytes to scramble.
  const auto length = static_cast<int32_t>(strnlen(record.Password, sizeof record.Password - 1));
  std::string password(record.Password, static_cast<size_t>(length));
  password.push_back(0);
  int32_t frameLength = 0;
  std::unique_ptr<uint8_t[]> frame =
      ScrambleFrame(reinterpret_cast<const uint8_t *>(password.data()), length + 1, &frameLength);
  // Must stay after ScrambleFrame, which reads these bytes.
  std::memset(password.data(), 0, password.size());
  BlobWrapper blob(frame.get(), frameLength);
  out.PutBlob(&blob);
  out.PutString(record.NotifyAddresses);
}

void ReadAccountRecord(pStreamReader *parent, AccountRecord *record) {
  pStreamReader in(parent);
  *record = AccountRecord{};
  ReadText(in, record->Account, sizeof record->Account);
  // Read whatever the version, to keep the position right. Above version 100 the text is not the
  // password and is dropped below.
  ReadText(in, record->Password, sizeof record->Password);
  ReadText(in, record->ContactName, sizeof record->ContactName);
  ReadText(in, record->CompanyName, sizeof record->CompanyName);
  ReadText(in, record->Address1, sizeof record->Address1);
  ReadText(in, record->Address2, sizeof record->Address2);
  ReadText(in, record->Address3, sizeof record->Address3);
  ReadText(in, record->Telephone, sizeof record->Telephone);
  ReadText(in, record->Text, sizeof record->Text);
  const uint32_t version = in.Version();
  if (version > 100) {
    // Cleared before the blob is looked at, so a missing, empty or damaged blob leaves an empty
    // password, not the second text.
    record->Password[0] = 0;
    Blob *raw = nullptr;
    in.GetBlob(&raw);
    std::unique_ptr<Blob> blob(raw);
    if (blob && blob->Size() > 0) {
      int32_t bodyLength = 0;
      int32_t error = 0;
      std::unique_ptr<uint8_t[]> body = UnscrambleFrame(blob->Data(), blob->Size(), &bodyLength, &error);
      if (body && bodyLength > 0) {
        const size_t n = strnlen(reinterpret_cast<const char *>(body.get()), static_cast<size_t>(bodyLength));
        // A 100-character password gives n = 100 and keep = 63, leaving the last byte for the
        // terminator.
        const size_t keep = n < sizeof record->Password - 1 ? n : sizeof record->Password - 1;
        std::memcpy(record->Password, body.get(), keep);
        record->Password[keep] = 0;
        std::memset(body.get(), 0, static_cast<size_t>(bodyLength));
      }
    }
  }
  // Versions 100 and 101 hold no notify text, so the support address set at the time of reading
  // fills in.
  if (version < 102)
    CopyCut(record->NotifyAddresses, sizeof record->NotifyAddresses, GetSupportEmailAddress().c_str());
  else
    ReadText(in, record->NotifyAddresses, sizeof record->NotifyAddresses);
}

void WriteTestItem(pStreamW *parent, const PstreamableTestClass &item) {
  pStreamWChild out(parent, kTestItemRecordType, kTestItemRecordVersion);
  out.PutString(item.Name);
  out.PutInt32(item.Value);
  out.PutString(item.Text);
  out.PutString(item.Name2);
  out.PutUInt64(item.Time);
}

void ReadTestItem(pStreamReader *parent, PstreamableTestClass *item) {
  pStreamReader in(parent);
  // Tested before *item is reset, so a wrong type leaves the caller's item as it was.
  if (in.Type() != kTestItemRecordType)
    throw ToolsException("Unexpected PstreamableTestClassID %d", static_cast<int>(in.Type()));
  *item = PstreamableTestClass{};
  ReadText(in, item->Name, sizeof item->Name);
  in.GetInt32(&item->Value);
  ReadText(in, item->Text, sizeof item->Text);
  ReadText(in, item->Name2, sizeof item->Name2);
  // Up to version 200 there is no time in the record, and Time keeps the default from the reset
  // above.
  if (in.Version() > 200)
    in.GetUInt64(&item->Time);
}
