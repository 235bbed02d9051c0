// DefCord: the address of a project-tree node (the Cord of the definition it
// shows, a name and a level), with the value operations the tree model, its
// fillers and the main window use.
#pragma once

#include "defs/Cord.h"

#include <cstdint>

/// The levels of a DefCord: 1 to 4 are those of its Cord; the viewer pages
/// folder and the pages carry the empty Cord.
enum DefCordLevel : int32_t {
  kDefCordNone = 0,
  kDefCordController = 1,
  kDefCordComm = 2,
  kDefCordDevice = 3,
  kDefCordBlock = 4,
  kDefCordPagesFolder = 5,
  kDefCordPage = 6,
};

class DefCord {
public:
  static constexpr int kNameSize = 256;

  /// The empty DefCord: the empty Cord, no name, level 0.
  DefCord() = default;
  /// The node of the definition at the Cord: its level, no name.
  explicit DefCord(const Cord &cord);
  /// A node of the empty Cord at the level, with the name (cut to 255
  /// characters; null is empty).
  DefCord(int32_t level, const char *name);

  const Cord &GetCord() const { return cord_; }
  int32_t GetLevel() const { return level_; }
  const char *GetName() const { return name_; }
  bool IsEmpty() const { return level_ == kDefCordNone; }

  /// The empty DefCord at level 0 or below; otherwise a copy one level up
  /// whose Cord is the Cord's parent. The name is kept.
  DefCord Parent() const;

  /// Equal Cords (Cord::Equals), levels and names (byte for byte).
  bool operator==(const DefCord &other) const;
  bool operator!=(const DefCord &other) const { return !(*this == other); }

private:
  Cord cord_;
  char name_[kNameSize] = {};
  int32_t level_ = kDefCordNone;
};

/// The node of a viewer page: the empty Cord, level 6, the page's name.
DefCord MakePageDefCord(const char *pageName);
/// The node of the empty Cord at a level, without a name (level 5 is the
/// viewer pages folder).
DefCord LevelDefCord(int32_t level);
