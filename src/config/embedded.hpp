#pragma once
// The web interface compiled into this program (the build packs it into embedded_files.cpp).

#include "platform/serving/embedded.hpp"

namespace config {

// The interface compiled into this program.
const platform::EmbeddedAssets& embedded_assets();
// Its raw tables (what start-up hands to the context builder).
const platform::EmbeddedTables& embedded_tables();

}  // namespace config
