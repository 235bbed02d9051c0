/*
 * Builds a QFont from a face name, height, weight and italics. The name is first mapped to a
 * substitute family, which may also raise the weight. A negative height then sets the pixel size
 * directly, while others search for the largest size whose line height fits the cell. That search
 * measures fonts repeatedly, so its result is cached.
 */
#include "forms/CellFont.h"

#include "forms/FrmItemType.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

constexpr int kCellFaceLength = 31;
constexpr int kDefaultCell = 16;

/// The cell height of the font at pixel size px, as the drawings render it.
int CellHeightAt(QFont font, int px) {
  font.setPixelSize(px);
  return QFontMetrics(font).height();
}

} // namespace

DrawingFace SubstituteFace(const QString &face) {
  struct Substitute {
    const char *face;
    const char *family;
    int32_t minWeight;
  };
  static const Substitute table[] = {
      {"Arial", "Liberation Sans", QFont::Normal},
      {"Times New Roman", "Liberation Serif", QFont::Normal},
      {"Arial Black", "DejaVu Sans", QFont::Black},
      {"Small Fonts", "DejaVu Sans", QFont::Normal},
  };
  // The whole name has to match, whatever its case, so "arial black" does not end up at "Arial".
  for (const Substitute &s : table)
    if (face.compare(QLatin1String(s.face), Qt::CaseInsensitive) == 0)
      return {QString::fromLatin1(s.family), s.minWeight};
  return {face, QFont::Normal};
}

QFont CreateCellFont(const char *face, int32_t height, int32_t weight, bool italic) {
  const QString name = FromText(face ? face : "").left(kCellFaceLength);
  QFont font = QApplication::font();
  int32_t minWeight = QFont::Normal;
  if (!name.isEmpty()) {
    const DrawingFace substitute = SubstituteFace(name);
    font.setFamily(substitute.family);
    minWeight = substitute.minWeight;
  }
  // The face's minimum wins over a lighter request: "Arial Black" with weight 400 becomes 900.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(std::max(weight > 0 ? weight : QFont::Normal, minWeight), 1, 1000)));
  font.setItalic(italic);
  font.setUnderline(false);
  font.setStrikeOut(false);
  font.setStretch(QFont::Unstretched);
  font.setStyleStrategy(QFont::NoAntialias);
  if (height < 0) {
    font.setPixelSize(std::clamp(-height, 1, 100000));
    return font;
  }
  const int cell = std::clamp(height == 0 ? kDefaultCell : height, 1, 100000);
  // The largest pixel size whose cell fits, found once per face and size.
  using Key = std::tuple<QString, int, bool, int>;
  static std::map<Key, int> found;
  const Key key(font.family(), font.weight(), italic, cell);
  auto it = found.find(key);
  if (it == found.end()) {
    const int reference = CellHeightAt(font, 100);
    // A first guess by proportion: if size 100 is 116 high, a cell of 16 gives 13. The loops then
    // correct for rounding, first down, then up.
    int px = std::max(1, reference > 0 ? cell * 100 / reference : cell);
    while (px > 1 && CellHeightAt(font, px) > cell)
      --px;
    // The bound ends the search for a font whose height does not grow with its size.
    while (px < cell * 4 && CellHeightAt(font, px + 1) <= cell)
      ++px;
    it = found.emplace(key, px).first;
  }
  font.setPixelSize(it->second);
  return font;
}
