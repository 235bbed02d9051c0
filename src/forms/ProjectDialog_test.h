// Test data: the ids of dialog 107 of testdata/forms (a project tree beside a
// list, a tab control and a toolbar) and of its controls.
#pragma once

#include <cstdint>

constexpr int32_t kProject = 107;
enum : int32_t { kTree = 1401, kList, kTab, kBar, kEdit };
