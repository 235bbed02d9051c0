/*
 * Stores a snapshot block's depth, trigger and point list, and works out the registers its records
 * fill. The span grows with both the number of points and the depth, so a change to either moves
 * the last register. The point names also serve as links, and a rename swaps in a rebuilt list.
 */
#include "blocks/SNPFncBlkDef.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

#include <algorithm>
#include <memory>
#include <strings.h>

namespace {

const char *PointName(const NameList &points, int32_t i) {
  const char *name = points.Name(i);
  return name ? name : "";
}

} // namespace

SNPFncBlkDef::SNPFncBlkDef(const char *name) : FncBlkDef(kBlkSNP, name), Points(CreateMutableNameList()) {}

SNPFncBlkDef::SNPFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  record.GetInt32(&Depth);
  record.GetInt32(&TriggerEdge);
  Trigger.Read(record);
  Points.reset(CreateNameListFromReader(&record));
}

void SNPFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutInt32(Depth);
  record.PutInt32(TriggerEdge);
  Trigger.Write(record);
  Points->Write(record);
}

int64_t SNPFncBlkDef::RegisterSpan() const {
  // Four points at depth 10 give (4 + 6) x 10 = 100, so the block runs from Register to Register +
  // 100, which is 101 registers. The product is 64-bit because a stored Depth can be large.
  return (int64_t{Points->Count()} + kRecordOverhead) * int64_t{Depth};
}

int32_t SNPFncBlkDef::HighestDepth() const {
  const int64_t perRecord = int64_t{Points->Count()} + kRecordOverhead;
  // With four points, 65535 / 10 gives 6553 records, or 65531 registers. The floor of 1 covers
  // lists so long that not even one record fits.
  return static_cast<int32_t>(std::max<int64_t>(1, (kMaxListedRegisters - 1) / perRecord));
}

bool SNPFncBlkDef::UsesRegister(int32_t reg) const {
  return Register >= 0 && reg >= Register && int64_t{reg} <= int64_t{Register} + RegisterSpan();
}

std::vector<int32_t> SNPFncBlkDef::GetRegisters(int32_t base) const {
  const int64_t count = std::min(RegisterSpan() + 1, kMaxListedRegisters);
  std::vector<int32_t> registers;
  // A negative Depth makes the count negative, which would turn into a huge size in reserve; the
  // list then stays empty.
  if (count > 0)
    registers.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i)
    registers.push_back(static_cast<int32_t>(int64_t{base} + i));
  return registers;
}

InputLinks SNPFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddNameLink(links, kSideLeft, 0.5, Trigger);
  const int32_t n = Points->Count();
  for (int32_t i = 0; i < n; ++i)
    links.emplace_back(new InputLink{kSideTop, SpreadPosition(i, n), PointName(*Points, i)});
  return links;
}

void SNPFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceName(Trigger, oldName, newName);
  // PointName turns a missing name into an empty text, so an empty old name could otherwise match
  // such a point.
  if (!oldName || !*oldName)
    return;
  const int32_t n = Points->Count();
  bool found = false;
  for (int32_t i = 0; i < n && !found; ++i)
    found = strcasecmp(PointName(*Points, i), oldName) == 0;
  if (!found)
    return;
  const bool drop = IsBlankText(newName);
  // Names are added in their old order, so a renamed point keeps its place: in A, B, C, renaming B
  // to D gives A, D, C, and a blank new name gives A, C.
  std::unique_ptr<MutableNameList> renamed(CreateMutableNameList());
  for (int32_t i = 0; i < n; ++i) {
    const char *point = PointName(*Points, i);
    if (strcasecmp(point, oldName) != 0)
      renamed->Add(point);
    else if (!drop)
      renamed->Add(newName);
  }
  Points.reset(renamed.release());
}
