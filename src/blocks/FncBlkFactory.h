// The block factories: make a block by type code, read one from its record,
// write one, clone one; and the class table through which they reach the
// block classes.
#pragma once

#include <cstdint>

class FncBlkDef;
class pStreamW;
class pStreamReader;

/// How the factories make the blocks of one type code.
struct FncBlkClass {
  /// A new block with its class defaults and the given name; null when
  /// CreateFncBlkDef does not make this type.
  FncBlkDef *(*create)(const char *name) = nullptr;
  /// A new block read from its outer record (never null: readers do not
  /// fail); null while the type has no class, whose blocks are then read as
  /// NEWUNKOWNFncBlkDef.
  FncBlkDef *(*read)(pStreamReader &outer) = nullptr;
};

/// Class-table entries for a class T with the constructors T(name) and
/// T(outer reader).
template <class T> FncBlkDef *CreateBlockOf(const char *name) { return new T(name); }
template <class T> FncBlkDef *ReadBlockOf(pStreamReader &outer) { return new T(outer); }

/// The class entry of a type code, null for a code without one.
const FncBlkClass *FindFncBlkClass(int32_t code);
/// Replaces the class entry of a code 1 to 41 (start-up code that adds
/// classes, and tests); returns the previous entry. Other codes are ignored.
FncBlkClass RegisterFncBlkClass(int32_t code, const FncBlkClass &entry);

/// A new block of the type with its class defaults and name, its QNDef flag
/// set to the low byte of flag; owned by the caller. Null for the
/// channel-bound types (AI, AO, DI, DO, CI, FI: the device makes those with
/// their channel) and for any code without a class.
FncBlkDef *CreateFncBlkDef(int32_t code, const char *name, int32_t flag);
/// Reads the parent's next nested record as a block (the parent moves past
/// it): outer types 1101 to 1141 build their class; any other type, or a
/// code without a class, gives a NEWUNKOWNFncBlkDef of code type - 1100.
/// Never null; owned by the caller.
FncBlkDef *ReadFncBlkDef(pStreamReader &parent);
/// Writes the block as a nested record of type 1100 + its code, version 126.
void WriteFncBlkDef(pStreamW &parent, const FncBlkDef &block);
/// A copy made by writing the block to memory and reading it back, with a
/// new BlockId; owned by the caller.
FncBlkDef *CloneFncBlkDef(const FncBlkDef &block);
