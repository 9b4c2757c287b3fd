/*
 * Builds the injected script as a call of the bridge's function expression with two JSON
 * arguments.
 */
#include "platform/serving/page_script.hpp"

#include <nlohmann/json.hpp>

namespace platform {

std::string page_bridge_script(std::string_view window_label, const PageNames& names) {
  // Writes ASCII only and replaces invalid UTF-8, on which dump would throw by default.
  const auto js = [](const nlohmann::json& v) { return v.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace); };
  std::string out(page_bridge_source());
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  out += "(";
  out += js(std::string(window_label));
  out += ",";
  out += js(nlohmann::json{{"bridge", names.bridge}, {"channel", names.channel}});
  out += ");\n";
  return out;
}

}  // namespace platform
