// Readers for the forms older block records stored inputs in, before the
// input record held a source and a constant together.
#pragma once

#include "blocks/BlkInput.h"

class pStreamReader;

/// Reads the parent's next nested record as a name record, the form in which
/// older writers stored a wired input: input becomes that name with Dyn set,
/// value 0 and no edge (an empty source when the record is missing).
void ReadNameAsLinkedInput(pStreamReader &parent, BlkInput &input);
/// Reads an i32 from the record, the form in which older writers stored a
/// constant input, into input's value; the rest of the input stays.
void ReadInt32AsValue(pStreamReader &record, BlkInput &input);
