// The page items that show no point value: a static text, a link button to
// another viewer page (it holds no value, though the viewer keeps it among
// its point items), and the tool-tip balloon the viewer shows over the item
// under the pointer, made for one drawing and deleted after it.
#pragma once

#include "graphics/GrItem.h"

#include <cstdint>

/// A new text item the caller owns: the text (cut to 255 characters) in the
/// face, colour, logical size and weight, framed in white unless noBorder
/// (the page editor frames only a blank text, so that it can be found).
/// The last two words are kept for the creator and not used.
GrItem *CreateGrItemText(SizedDrawingTools *tools, const char *face, GrColor color, const char *text, int32_t size,
                         bool bold, bool noBorder, int32_t, int32_t);
/// A new link item the caller owns: the text (cut to 255 characters) on a
/// button width pixels wide, in "Times New Roman" and palette 5. Enter sends
/// kGrEventLink; a press on the resize grip captures the mouse and the
/// moves that follow set the button's width (at least 1 pixel, at most
/// 32767), until the next Create gives it the width it was made with.
/// SetValue keeps nothing and answers false, GetValue answers 0.
GrPointItem *CreateGrItemLink(SizedDrawingTools *tools, const char *text, int32_t width, int32_t id,
                              GrItemParent *parent);
/// A new tool-tip item the caller owns: the text (cut to 255 characters) in
/// a balloon whose pointer is at its top edge when drawn highlighted and at
/// its bottom edge otherwise. The last two words are not used.
GrItem *CreateGrItemQNToolTip(SizedDrawingTools *tools, const char *text, int32_t, int32_t);
