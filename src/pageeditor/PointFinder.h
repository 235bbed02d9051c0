// The single-point finder: a child form of the item properties dialog that
// picks one block of the project's controllers and devices through a tree
// and a filtered block list, reporting every choice to its owner at once.
#pragma once

#include "defs/Cord.h"
// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/pagedialogs_ids.h"

#include <cstdint>

class FncBlkDef;
class Form;

/// What the finder tells its owner: a block with its level-4 Cord, or null
/// with an empty Cord when the choice became void.
class ItemBlkFinderFormParent {
public:
  virtual ~ItemBlkFinderFormParent() = default;
  virtual void PointChosen(FncBlkDef *block, Cord cord) = 0;
};

/// The finder as its owner places it. Deleting it removes the child form.
class ItemBlkFinderForm {
public:
  virtual ~ItemBlkFinderForm() = default;
  virtual void SubFormMoveShow(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void SubFormShow() = 0;
  virtual void SubFormHide() = 0;
};

/// A new, hidden finder inside parent for an item whose block is present
/// (null: none; compared by identity) at itemCord; digital chooses which of
/// the two filters starts on. The caller owns it.
ItemBlkFinderForm *CreatePointFinderForm(Form *parent, ItemBlkFinderFormParent *owner, FncBlkDef *present,
                                         Cord itemCord, bool digital);
