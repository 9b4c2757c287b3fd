#pragma once
// This program's access table: "main" and "visualizer" hold grants, every other label none; and
// the global scopes of the file-system and opener plugins.

#include "platform/serving/access.hpp"

namespace config {

const platform::AccessTable& access_table();

}  // namespace config
