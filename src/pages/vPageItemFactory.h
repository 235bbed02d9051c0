// The viewer item factories: read an item of any kind from its records, and
// copy an item through its records.
#pragma once

class vPageItemDef;
class pStreamReader;

/// Reads the item that starts at the parent's next nested record: the class
/// its kind (the base record's type) selects reads the base record and its
/// own records. Null, with nothing consumed, when no further record fits
/// the parent or its kind is 0 or above 22. Owned by the caller.
vPageItemDef *ReadPageItem(pStreamReader &parent);

/// A new, independent item equal to item, made by writing it to memory and
/// reading it back (its records are those of item, byte for byte); null when
/// its kind is outside 1 to 22. Owned by the caller.
vPageItemDef *ClonePageItem(const vPageItemDef &item);
