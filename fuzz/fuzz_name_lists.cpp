// Reads arbitrary bytes as name-list records 20002, as a packed name blob and
// as a vlString record, and feeds the texts to the tokenizers and escapes.
// Lists must survive a write and read back unchanged.
#include "base/Blob.h"
#include "base/NameList.h"
#include "base/RefHolder.h"
#include "base/TextEscape.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/sTokens.h"
#include "base/vlString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void PutLE32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A parent record holding body; with a type, body becomes the body of one
// nested record of that type.
std::vector<uint8_t> Parent(const uint8_t *data, size_t size, uint32_t nestedType) {
  std::vector<uint8_t> nested;
  if (nestedType) {
    PutLE32(nested, nestedType);
    PutLE32(nested, 100);
    PutLE32(nested, static_cast<uint32_t>(size));
  }
  nested.insert(nested.end(), data, data + size);
  std::vector<uint8_t> out;
  PutLE32(out, 1);
  PutLE32(out, 100);
  PutLE32(out, static_cast<uint32_t>(nested.size()));
  out.insert(out.end(), nested.begin(), nested.end());
  return out;
}

void Touch(const NameList &list) {
  size_t total = 0;
  for (int32_t i = 0; i < list.Count(); ++i)
    total += std::strlen(list.Name(i));
  (void)total;
}

void CheckRoundTrip(const NameList &list) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(64));
  {
    pStreamWriter top(stream.get(), 1, 100);
    list.Write(top);
  }
  pStreamReader reader(stream->AsBlob());
  std::unique_ptr<NameList> back(CreateNameListFromReader(&reader));
  if (!EqualNameLists(&list, back.get()))
    std::abort();
}

void ExerciseList(const NameList &list) {
  Touch(list);
  if (list.Count() > 4096)
    return; // the checks below copy the list; keep each input fast
  CheckRoundTrip(list);
  std::unique_ptr<NameList> packed(CreateNameListBlob(&list));
  if (!EqualNameLists(&list, packed.get()))
    std::abort();
  std::vector<int32_t> indexes;
  for (int32_t i = -1; i <= list.Count(); ++i)
    indexes.push_back(list.Count() - i);
  std::unique_ptr<NameList> subset(CreateNameListSubset(&list, indexes));
  for (int32_t i = 0; i < subset->Count(); ++i)
    if (const char *name = subset->Name(i))
      (void)std::strlen(name);
  std::unique_ptr<NameList> both(CreateNameListUnion(&list, packed.get()));
  if (!SameNameSet(both.get(), &list))
    std::abort();
  if (list.Count() > 0)
    (void)list.Find(list.Name(list.Count() - 1));
  (void)list.Join("p");
}

void ReadLists(const std::vector<uint8_t> &parent) {
  pStreamReader reader(parent.data(), static_cast<int32_t>(parent.size()));
  while (reader.Remaining() > 0) {
    std::unique_ptr<NameList> list(CreateNameListFromReader(&reader));
    ExerciseList(*list);
  }
}

void ExerciseText(const char *text, const char *separators) {
  sTokens plain(text);
  sTokens custom(text, separators, true);
  cTokens copy(text, separators, false);
  cTokens assigned;
  assigned = copy;
  for (const ITokens *tokens : {static_cast<const ITokens *>(&plain), static_cast<const ITokens *>(&custom),
                                static_cast<const ITokens *>(&assigned)})
    for (int32_t i = -1; i <= tokens->Count(); ++i)
      (void)std::strlen(tokens->Token(i));
  csvTokens csv(text);
  csvTokens trimmed(text, true);
  if (csv.Count() != trimmed.Count())
    std::abort();
  for (int32_t i = -1; i <= csv.Count(); ++i)
    (void)std::strlen(trimmed.Token(i));
  std::unique_ptr<NameList> fromCsv(CreateNameListFromCsv(text));
  ExerciseList(*fromCsv);
  std::vector<int> numbers;
  ParseNumberList(numbers, text);

  char html[64];
  HtmlEscape(text, html, sizeof html);
  auto encoded = UrlEncode(text);
  std::vector<char> decoded(std::strlen(encoded.get()) + 1);
  UrlDecode(decoded.data(), encoded.get());
  if (std::strcmp(decoded.data(), text) != 0)
    std::abort();
  std::vector<char> raw(std::strlen(text) + 1);
  UrlDecode(raw.data(), text);
  (void)HasPercentEscape(text);
  char identifier[17];
  MakeIdentifier(identifier, text, 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20))
    return 0;
  // As a record 20002, as a run of nested records, and as a packed blob.
  ReadLists(Parent(data, size, NameList::kRecordType));
  ReadLists(Parent(data, size, 0));
  std::vector<uint8_t> bytes(data, data + size);
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::unique_ptr<NameList> view(CreateNameListBlobView(&blob));
  ExerciseList(*view);

  // As a vlString record.
  std::vector<uint8_t> parent = Parent(data, size, vlString::kRecordType);
  pStreamReader reader(parent.data(), static_cast<int32_t>(parent.size()));
  vlString text(reader);
  if (std::strlen(text.Text()) + 1 != static_cast<size_t>(text.Size()))
    std::abort();

  // The bytes as text for the tokenizers: the first byte picks separators.
  std::string whole(reinterpret_cast<const char *>(data), size);
  const std::string separators = size > 0 ? std::string(1, static_cast<char>(data[0])) + ":-" : "";
  ExerciseText(whole.c_str(), separators.c_str());
  ExerciseText(text.Text(), nullptr);
  return 0;
}
