// GrLED and GrQNLED: a digital point's value as a lamp. GrLED is the large
// LED of the LED page item, a wide rounded body with the item's name on the
// left and a rounded lamp button on the right; GrQNLED the small LED of the
// program editor's monitor, a rectangular lamp with a small close cross to
// its upper right. Each renders its picture once over the key colour and
// re-renders only the lamp when the shown value changes: grey for the blank
// value (and anything at or below the blank limit), dark for 0, bright for
// any other value.
#pragma once

#include "graphics/GrItem.h"
#include "graphics/SizedDrawingTools.h"

#include <cstdint>

class GrLED : public GrObject {
public:
  /// Clears the rounded body at (x, y) with the brush.
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override = 0;
  /// Shows the value, then the frames of highlight (under the pointer) and
  /// selected (the page editor's selection).
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, float value, bool highlight, bool selected) = 0;
  /// Whether the point (relative to the top-left corner) is on the lamp
  /// button, or on the label (the left half).
  virtual bool HitButton(int32_t x, int32_t y) const = 0;
  virtual bool HitLabel(int32_t x, int32_t y) const = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  /// How often the lamp was rendered: once when made, then once for each
  /// drawn value that differs from the one shown.
  virtual int32_t GetRenderCount() const = 0;
  /// The resources shared by the LEDs made at one scale.
  virtual const void *SharedResources() const = 0;
};

class GrQNLED : public GrObject {
public:
  /// Clears the whole picture, cross included, at (x, y) with the brush.
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override = 0;
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, float value, bool highlight, bool selected) = 0;
  /// Whether the point is on the lamp, or on the close cross.
  virtual bool HitBody(int32_t x, int32_t y) const = 0;
  virtual bool HitCross(int32_t x, int32_t y) const = 0;

  /// The width reported to the canvas, which lays the monitor out by it: the
  /// cross stands to the right of it, though drawn and erased with the lamp.
  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  virtual int32_t GetRenderCount() const = 0;
  virtual const void *SharedResources() const = 0;
};

/// A new LED the caller owns, showing the off state; name is cut to 19
/// characters.
GrLED *CreateGrLED(const char *name, SizedDrawingTools *tools);
GrQNLED *CreateGrQNLED(const char *name, SizedDrawingTools *tools);
