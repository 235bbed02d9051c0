// DrawGallery: a custom control that draws every operation of the drawing
// context side by side, for a person to review the pictures formrender makes.
#pragma once

#include "forms/Cctrl.h"

/// The gallery's control id in the review dialogs.
constexpr int32_t kDrawGalleryId = 4321;

class DrawGalleryFactory : public CctrlFactory {
public:
  Cctrl *create(int32_t id, CctrlWidget *window, intptr_t createData) override;
};
