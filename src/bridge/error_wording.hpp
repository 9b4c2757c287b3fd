#pragma once
// Short messages for the user from the raw error text of a failed backend run (what the backend
// wrote to its standard error), chosen by the words the raw text contains.

#include <string>
#include <string_view>

namespace bridge {

// Logs "[BACKEND ERROR] {label}: {raw}" once, then returns the message of the first rule whose
// words occur in the lower-cased raw text. The label names the operation ("Backend" for the
// bridge's own one-shot runs). Never fails.
std::string friendly_error(std::string_view raw, std::string_view label);

// The raw text in lower case, for the word tests. The words looked for are ASCII, so only the
// letters whose lower case holds ASCII letters matter beside ASCII itself: KELVIN SIGN (k) and
// LATIN CAPITAL LETTER I WITH DOT ABOVE (i followed by a combining dot). Every other character is
// kept as it is: its lower case is not ASCII either and cannot make or break a match.
std::string lower_for_matching(std::string_view raw);

}  // namespace bridge
