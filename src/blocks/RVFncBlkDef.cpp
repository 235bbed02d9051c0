/*
 * Stores what the remote read blocks share, a source and two inputs, and turns the source into a
 * point reference. Reading and writing must keep one order: base part, then a class record with
 * source, time-out and default. Names change by two paths: RenameLinks for blocks of the same
 * device, UpdateRefs for a changed comm, device or block address.
 */
#include "blocks/RVFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "defs/PointRef.h"

#include <cstring>

RVFncBlkDef::RVFncBlkDef(const char *name) : FncBlkDef(kBlkRAV, name) {}

RVFncBlkDef::RVFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  const int32_t version = static_cast<int32_t>(record.Version());
  Source.Read(record);
  // The class version is passed on because records before 110 carry no time unit.
  TimeOut.Read(record, version);
  Default.Read(record);
}

void RVFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Source.Write(record);
  TimeOut.Write(record);
  Default.Write(record);
}

void RVFncBlkDef::GetSourceRef(PointRef &ref) const {
  if (Source.Transport != RemoteSource::kQuillonRS485)
    ref.SetByRegister(Source.Comm, Source.DevAddr, Source.Register, Format.GetFormatIndex(),
                      Source.ReadFunctionCode(TypeFlags()));
  else if (std::strcmp(Source.Comm, kInternalCommName) != 0)
    ref.SetByName(Source.Comm, Source.DevAddr, Source.Name.Text());
  else
    ref.SetInternal(Source.Comm, Source.Name.Text(), Source.FuncCode);
}

void RVFncBlkDef::UpdateRefs(const Cord &from, const Cord &to) { Source.UpdateRefs(from, to); }

InputLinks RVFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.33, TimeOut);
  AddInputLink(links, kSideLeft, 0.66, Default);
  return links;
}

void RVFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  Source.RenameOwnBlock(oldName, newName);
  ReplaceInputName(TimeOut, oldName, newName);
  ReplaceInputName(Default, oldName, newName);
}
