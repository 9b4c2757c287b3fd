#include "config/embedded.hpp"

// Defined in the source the build packs from the interface folder (embedded_files.cpp).
namespace embedded_files {
const platform::EmbeddedTables& tables();
}

namespace config {

const platform::EmbeddedTables& embedded_tables() { return embedded_files::tables(); }

const platform::EmbeddedAssets& embedded_assets() {
  static const platform::EmbeddedAssets assets(embedded_tables());
  return assets;
}

}  // namespace config
