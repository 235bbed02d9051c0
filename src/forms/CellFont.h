// CellFont: the fonts of the drawings, made the way the original pictures
// asked for them: by face name and cell height (ascent plus descent) in
// pixels, with a weight and italics; the faces of those pictures stand in
// for faces installed here.
#pragma once

#include <QFont>
#include <QString>

#include <cstdint>

/// The installed face drawn for a face name: "Arial" as Liberation Sans,
/// "Times New Roman" as Liberation Serif, "Arial Black" as DejaVu Sans in
/// black weight (bold is its heaviest), "Small Fonts" as DejaVu Sans; any
/// other name as itself, which fontconfig resolves. minWeight is the weight
/// the face stands for at least (QFont::Normal for most).
struct DrawingFace {
  QString family;
  int32_t minWeight;
};
DrawingFace SubstituteFace(const QString &face);

/// A font of the face (cut to 31 characters; empty: the application's face)
/// whose cell height is height pixels, or with a negative height whose
/// character height (the pixel size) is -height; 0 gives a cell of 16.
/// weight 1..1000 as CSS weights (400 normal, 700 bold), 0 the face's
/// normal weight.
QFont CreateCellFont(const char *face, int32_t height, int32_t weight, bool italic);
