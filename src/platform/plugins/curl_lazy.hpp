#pragma once
// The lazily loaded libcurl behind the curl_* functions (curl_lazy.cpp): code includes
// <curl/curl.h> and calls them as usual; the library is loaded on the first call.

#include <string>

namespace platform {

// Loads libcurl if that has not happened yet; whether it is there.
bool curl_loaded();
// Why it could not be loaded (empty when it was).
std::string curl_load_error();

}  // namespace platform
