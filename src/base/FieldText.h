// Texts into the fixed-size character fields of records.
#pragma once

/// Copies as CopyText into a fixed field, but where source is UTF-8 a cut
/// never splits a character: the copy ends before the first character that
/// does not fit whole (a split one would make the field's text invalid UTF-8,
/// read back as Windows-1252). Other bytes are cut where they reach size - 1.
/// The rest of destination (size bytes) is zeroed. Returns destination.
char *CopyFieldText(char *destination, const char *source, int size);
