/*
 * Looks up definitions in table order, so earlier entries win overlaps.
 */
#include "forms/ItemDef.h"

const ItemDef *FindItemDef(const ItemDef *const *table, int32_t controlId) {
  if (!table)
    return nullptr;
  for (; *table; ++table)
    if ((*table)->matches(controlId))
      return *table;
  return nullptr;
}
