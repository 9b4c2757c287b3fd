/*
 * Checks that libcurl enters the process only with the first call to it, and that a real request
 * then works end to end. A thread plays a one-shot HTTP server on the loopback address: it records
 * the request and sends a fixed reply, and the test compares both sides once the transfer is over.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "platform/plugins/curl_lazy.hpp"

namespace {

// Looks for the library's name among the files mapped into this process; if the map cannot be
// opened the text is empty and the answer is false.
bool curl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  return all.str().find("libcurl") != std::string::npos;
}

// libcurl takes a return value other than the number of bytes offered as a write error and ends
// the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The program starts without libcurl; the first HTTP request loads it, and options of every
// value type (text, number, function, size, and an information read back) reach it intact.
TEST(LazyCurl, NotMappedAtStartLoadedByTheFirstRequest) {
  // Holds only while nothing earlier in this process has called into libcurl.
  ASSERT_FALSE(curl_mapped());

  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening starts before the thread does, so a connection made before accept() runs waits in
  // the queue.
  ASSERT_EQ(::listen(server, 1), 0);
  socklen_t len = sizeof addr;
  // The port was left at 0 for the kernel to choose; this reads back the chosen one for the URL.
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string request;
  std::thread serve([&] {
    const int c = ::accept(server, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    const ssize_t n = ::read(c, buf, sizeof buf);
    if (n > 0) request.assign(buf, static_cast<std::size_t>(n));
    const std::string reply = "HTTP/1.0 201 Created\r\nContent-Length: 5\r\n\r\nhello";
    (void)!::write(c, reply.data(), reply.size());
    ::close(c);
  });

  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(curl_mapped());
  EXPECT_TRUE(platform::curl_loaded());
  std::string body;
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/probe";
  curl_slist* headers = curl_slist_append(nullptr, "X-Probe: 1");
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_URL, url.c_str()), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers), CURLE_OK);
  // The option list is variadic, so the literal must be a long, not an int.
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(1000)), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_WRITEDATA, &body), CURLE_OK);
  const CURLcode done = curl_easy_perform(h);
  EXPECT_EQ(done, CURLE_OK) << curl_easy_strerror(done);
  long status = 0;
  EXPECT_EQ(curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
  EXPECT_EQ(status, 201);
  EXPECT_EQ(body, "hello");
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  // The thread fills request, so it may be read only after the join.
  serve.join();
  ::close(server);
  EXPECT_NE(request.find("GET /probe HTTP/1.1"), std::string::npos) << request;
  EXPECT_NE(request.find("X-Probe: 1"), std::string::npos) << request;
  // Functions that give texts reach the library too.
  EXPECT_EQ(std::string(curl_easy_strerror(CURLE_OK)), "No error");
}

}  // namespace
