#include "platform/serving/page_script.hpp"

#include <nlohmann/json.hpp>

namespace platform {

std::string page_bridge_script(std::string_view window_label) {
  std::string out(page_bridge_source());
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  out += "(";
  out += nlohmann::json(std::string(window_label)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  out += ");\n";
  return out;
}

}  // namespace platform
