/*
 * Builds and compares the addresses of project-tree nodes, keeping a level beside the Cord.
 */
#include "shell/DefCord.h"

#include "base/TextHelpers.h"

#include <cstring>

DefCord::DefCord(const Cord &cord) : cord_(cord), level_(cord.GetLevel()) {}

DefCord::DefCord(int32_t level, const char *name) : level_(level) { SafeStrCopy(name_, name, kNameSize); }

DefCord DefCord::Parent() const {
  if (level_ <= kDefCordNone)
    return DefCord();
  DefCord up(*this);
  // The level steps down apart from the Cord, so a page at level 6, whose Cord is empty, still
  // gives level 5.
  up.level_ = level_ - 1;
  up.cord_ = cord_.Parent();
  return up;
}

bool DefCord::operator==(const DefCord &other) const {
  return level_ == other.level_ && cord_.Equals(other.cord_) && std::strcmp(name_, other.name_) == 0;
}

DefCord MakePageDefCord(const char *pageName) { return DefCord(kDefCordPage, pageName); }

DefCord LevelDefCord(int32_t level) { return DefCord(level, nullptr); }
