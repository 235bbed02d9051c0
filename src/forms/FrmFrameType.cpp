/*
 * Embeds another dialog resource in the parent of a frame control, at the frame's geometry and
 * stacked beneath it, and hands the resulting surface to callers that enumerate hosted areas.
 */
#include "forms/FrmFrameType.h"

#include "forms/Formintl.h"
#include "forms/ItemDef.h"

FrmFrameType::FrmFrameType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                           uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  if (!def || !def->iskind(kFrameItemDef) || !window)
    return;
  auto *frame = static_cast<const FrameItemDef *>(def);
  hosted_ = owner->embed(frame->dialogId, window->parentWidget(), window->geometry());
  if (hosted_)
    hosted_->stackUnder(window);
}

bool FrmFrameType::children(std::vector<FormSurface *> &hosted) {
  // hosted_ is a QPointer, so it reads null again once the surface is destroyed.
  if (!hosted_)
    return false;
  hosted.push_back(hosted_);
  return true;
}
