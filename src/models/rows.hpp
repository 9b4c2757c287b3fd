#pragma once
// The model, model-mode and local model runtime commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace models {

shell::RowList command_rows();

}  // namespace models
