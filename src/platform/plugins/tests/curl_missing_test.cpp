#include <gtest/gtest.h>

#include <string>

#include <curl/curl.h>

#include "platform/plugins/curl_lazy.hpp"

namespace {

// Without the library every call fails as libcurl's own failures do, and the reason is named.
TEST(LazyCurl, AMissingLibraryFailsEveryCallWithItsReason) {
  EXPECT_EQ(curl_easy_init(), nullptr);
  EXPECT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_FAILED_INIT);
  EXPECT_EQ(curl_easy_perform(nullptr), CURLE_FAILED_INIT);
  EXPECT_EQ(curl_url(), nullptr);
  EXPECT_EQ(curl_slist_append(nullptr, "x"), nullptr);
  curl_easy_cleanup(nullptr);
  curl_slist_free_all(nullptr);
  EXPECT_FALSE(platform::curl_loaded());
  const std::string why = curl_easy_strerror(CURLE_FAILED_INIT);
  EXPECT_EQ(why.rfind("the HTTP library libvelms-no-such-curl.so.4 could not be loaded: ", 0), 0u) << why;
  EXPECT_EQ(platform::curl_load_error(), why);
}

}  // namespace
