#pragma once
// The labels of a velm's relationships as the backend reports them: the outcome of adding or
// removing a tag, and the catalogues of tags and of the traits the backend detects.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"
#include "platform/core/result.hpp"

namespace relationships {

using model::json;

// The reply of add- and remove-relationship-tag.
struct TagUpdateResponse {
  bool success = false;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> removed;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "TagUpdateResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TagUpdateResponse;
    return std::tuple{required("success", &R::success), optional("tags", &R::tags), optional("removed", &R::removed),
                      optional("error", &R::error)};
  }
};

// One tag of the catalogue; every field must be there.
struct TagData {
  std::string name;
  std::string description;
  std::string icon;
  std::string color;
  bool is_default = false;

  static constexpr std::string_view record_name = "TagData";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TagData;
    return std::tuple{required("name", &R::name), required("description", &R::description),
                      required("icon", &R::icon), required("color", &R::color),
                      required("is_default", &R::is_default)};
  }
};

// The reply of get-available-tags: the catalogue by tag identifier (absent or null: none; {}: an
// empty catalogue; an entry that is not a tag, null included, fails the whole reply).
struct TagsResponse {
  bool success = false;
  std::optional<std::map<std::string, TagData>> tags;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "TagsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TagsResponse;
    return std::tuple{required("success", &R::success), optional("tags", &R::tags), optional("error", &R::error)};
  }
};

// One trait of the catalogue. `is_warning` may be left out (also at the end of the array form,
// which then has six elements) and is then false.
struct TraitDefinitionData {
  std::string name;
  std::string category;
  std::string description;
  std::string icon;
  std::string color;
  std::string polarity;
  bool is_warning = false;

  static constexpr std::string_view record_name = "TraitDefinitionData";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TraitDefinitionData;
    return std::tuple{required("name", &R::name),         required("category", &R::category),
                      required("description", &R::description), required("icon", &R::icon),
                      required("color", &R::color),       required("polarity", &R::polarity),
                      defaulted("is_warning", &R::is_warning)};
  }
};

// The reply of get-trait-definitions: the catalogue by trait identifier, the identifier under
// which a relationship reports the trait.
struct TraitsResponse {
  bool success = false;
  std::optional<std::map<std::string, TraitDefinitionData>> traits;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "TraitsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TraitsResponse;
    return std::tuple{required("success", &R::success), optional("traits", &R::traits), optional("error", &R::error)};
  }
};

}  // namespace relationships
