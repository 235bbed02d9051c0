/*
 * Fills inputs from two older stored forms: a bare source name and a bare 32-bit integer.
 */
#include "blocks/LegacyInputs.h"

#include "base/pStreamRecord.h"

void ReadNameAsLinkedInput(pStreamReader &parent, BlkInput &input) {
  input = BlkInput();
  input.Source.Read(parent);
  input.Dyn = 1;
}

void ReadInt32AsValue(pStreamReader &record, BlkInput &input) {
  int32_t value;
  if (record.GetInt32(&value))
    input.Value = value;
}
