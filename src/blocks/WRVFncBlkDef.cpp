/*
 * Saves, loads and links the common part of the remote write blocks: a target and four inputs. The
 * base class handles its own data first, then one nested record holds the target and the inputs in
 * a fixed order that the reading constructor and Write must share.
 */
#include "blocks/WRVFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "defs/PointRef.h"

WRVFncBlkDef::WRVFncBlkDef(const char *name) : FncBlkDef(kBlkRAV, name) {}

WRVFncBlkDef::WRVFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  // Only Rate is read according to the record's version.
  const int32_t version = static_cast<int32_t>(record.Version());
  Source.Read(record);
  Input.Read(record);
  ScanOn.Read(record);
  Threshold.Read(record);
  Rate.Read(record, version);
}

void WRVFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Source.Write(record);
  Input.Write(record);
  ScanOn.Write(record);
  Threshold.Write(record);
  Rate.Write(record);
}

void WRVFncBlkDef::GetSourceRef(PointRef &ref) const {
  // The transport is tested first, so a register target never reaches the name branches, even with
  // DevAddr 0.
  if (Source.Transport != RemoteSource::kQuillonRS485)
    ref.SetByRegister(Source.Comm, Source.DevAddr, Source.Register, Format.GetFormatIndex(),
                      Source.ReadFunctionCode(TypeFlags()));
  else if (Source.DevAddr != 0)
    ref.SetByName(Source.Comm, Source.DevAddr, Source.Name.Text());
  else
    ref.SetInternal(Source.Comm, Source.Name.Text(), Source.FuncCode);
}

void WRVFncBlkDef::UpdateRefs(const Cord &from, const Cord &to) { Source.UpdateRefs(from, to); }

// The heights are where the links meet the block's left edge, from top to bottom.
InputLinks WRVFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.22, Input);
  AddInputLink(links, kSideLeft, 0.42, ScanOn);
  AddInputLink(links, kSideLeft, 0.62, Threshold);
  AddInputLink(links, kSideLeft, 0.82, Rate);
  return links;
}

void WRVFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  Source.RenameOwnBlock(oldName, newName);
  ReplaceInputName(Input, oldName, newName);
  ReplaceInputName(ScanOn, oldName, newName);
  ReplaceInputName(Threshold, oldName, newName);
  ReplaceInputName(Rate, oldName, newName);
}
