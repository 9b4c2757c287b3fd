// libcurl, loaded when first used. The program's HTTP and TLS code calls the curl_* functions as
// usual; these definitions stand in for the library's own, load libcurl.so.4 (and with it its TLS
// stack) on the first call, and forward to it. Nothing of it is mapped at start-up.
//
// When the library cannot be loaded every call fails the way libcurl reports a failure of its
// own (a null handle, CURLE_FAILED_INIT, CURLUE_OUT_OF_MEMORY), curl_easy_strerror names the
// reason, and one log line says why.

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/core/log.hpp"
#include "platform/plugins/curl_lazy.hpp"

// curl_easy_setopt, curl_easy_getinfo and curl_multi_setopt keep libcurl's own signatures: their
// last named parameter is an enumeration, which clang warns va_start about (its values are ints).
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

#ifndef VELMS_CURL_SONAME
// Can be set from the build. It must be a string literal, because the error text in library()
// joins it to its neighbours at compile time.
#define VELMS_CURL_SONAME "libcurl.so.4"
#endif

namespace {

// The outcome of the single load attempt: either `handle` is set and `error` is empty, or the
// handle is null and `error` says why.
struct Library {
  void* handle = nullptr;
  std::string error;  // why it could not be loaded
};

// Every wrapper reaches the library through here. The first caller loads it while other threads
// wait in call_once, and the outcome is final: a failed load is not tried again. The handle is
// never closed, which keeps the function pointers cached by the wrappers valid until the process
// ends.
const Library& library() {
  static Library lib;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW resolves the library's references at once, so an unusable one fails here and not in
    // the middle of a transfer. RTLD_LOCAL keeps its names out of the global scope, where they
    // would meet the functions of the same names defined below.
    lib.handle = ::dlopen(VELMS_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
      // dlerror gives the text of the latest failure and clears it, so it is read once, directly
      // after dlopen, and may be null.
      const char* e = ::dlerror();
      lib.error = std::string("the HTTP library " VELMS_CURL_SONAME " could not be loaded: ") + (e ? e : "unknown error");
      // This still runs inside call_once, so the logging must not call a curl_* function, which
      // would come back to library() and wait for itself.
      platform::log::linef("[curl] {}", lib.error);
    }
  });
  return lib;
}

// Null both when the library is missing and when it is loaded but lacks this function, as an older
// one may. The wrappers treat the two alike and return their failure value. F must be the exact
// function pointer type, which VELMS_CURL_FN takes from the declaration in curl.h.
template <class F>
F symbol(const char* name) {
  const Library& lib = library();
  if (!lib.handle) return nullptr;
  return reinterpret_cast<F>(::dlsym(lib.handle, name));
}

// The library's function of this name, looked up once.
#define VELMS_CURL_FN(name) \
  static const auto real = symbol<decltype(&::name)>(#name)

}  // namespace

namespace platform {

bool curl_loaded() {
  static const bool loaded = library().handle != nullptr;
  return loaded;
}

std::string curl_load_error() { return library().error; }

std::optional<UrlParts> url_parts(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<UrlParts> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      // The strings are copied into the result here, before the library's own buffers are freed
      // below. If only the scheme could be read, `host` is still null and freeing it does nothing.
      out = UrlParts{scheme, host};
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

}  // namespace platform

extern "C" {

// The pattern of the wrappers from here on: look up the real function once, forward the arguments
// unchanged, or return a failure value. In the failure case output parameters are not written, so
// callers must look at the returned value first.
CURLcode curl_global_init(long flags) {
  VELMS_CURL_FN(curl_global_init);
  return real ? real(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
  VELMS_CURL_FN(curl_global_cleanup);
  if (real) real();
}

CURL* curl_easy_init(void) {
  VELMS_CURL_FN(curl_easy_init);
  return real ? real() : nullptr;
}

// A variadic call cannot be passed on as it is, so the value is taken out with its right type and
// handed over again. libcurl numbers its options in blocks of 10000 by value type: CURLOPT_TIMEOUT
// (13) is read as long, CURLOPT_URL (10002) as a pointer, CURLOPT_WRITEFUNCTION (20011) as a
// function pointer. The caller must pass exactly that type, so a number needs to be a long, as in
// 1L.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  VELMS_CURL_FN(curl_easy_setopt);
  if (!real) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode r;
  // The option's number tells the type of its value.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    r = real(curl, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    r = real(curl, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    r = real(curl, option, va_arg(ap, void (*)(void)));
  } else if (option < CURLOPTTYPE_BLOB) {
    // curl_off_t is 64 bits wide even where long is not, so these options need their own branch.
    r = real(curl, option, va_arg(ap, curl_off_t));
  } else {
    r = real(curl, option, va_arg(ap, void*));  // a struct curl_blob pointer
  }
  va_end(ap);
  return r;
}

CURLcode curl_easy_perform(CURL* curl) {
  VELMS_CURL_FN(curl_easy_perform);
  return real ? real(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  VELMS_CURL_FN(curl_easy_cleanup);
  if (real) real(curl);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  VELMS_CURL_FN(curl_easy_getinfo);
  if (!real) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);  // every kind of information is written through a pointer
  va_end(ap);
  return real(curl, info, out);
}

CURL* curl_easy_duphandle(CURL* curl) {
  VELMS_CURL_FN(curl_easy_duphandle);
  return real ? real(curl) : nullptr;
}

void curl_easy_reset(CURL* curl) {
  VELMS_CURL_FN(curl_easy_reset);
  if (real) real(curl);
}

CURLcode curl_easy_recv(CURL* curl, void* buffer, size_t buflen, size_t* n) {
  VELMS_CURL_FN(curl_easy_recv);
  return real ? real(curl, buffer, buflen, n) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_send(CURL* curl, const void* buffer, size_t buflen, size_t* n) {
  VELMS_CURL_FN(curl_easy_send);
  return real ? real(curl, buffer, buflen, n) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_upkeep(CURL* curl) {
  VELMS_CURL_FN(curl_easy_upkeep);
  return real ? real(curl) : CURLE_FAILED_INIT;
}

// Without the real function the code is ignored and the load error is returned for every code. The
// static copy keeps the pointer valid for the rest of the process, as callers expect of libcurl's
// own texts.
const char* curl_easy_strerror(CURLcode code) {
  VELMS_CURL_FN(curl_easy_strerror);
  if (real) return real(code);
  static const std::string text = library().error;
  return text.c_str();
}

char* curl_easy_escape(CURL* curl, const char* s, int length) {
  VELMS_CURL_FN(curl_easy_escape);
  return real ? real(curl, s, length) : nullptr;
}

char* curl_easy_unescape(CURL* curl, const char* s, int length, int* outlength) {
  VELMS_CURL_FN(curl_easy_unescape);
  return real ? real(curl, s, length, outlength) : nullptr;
}

// Strings handed out by libcurl have to come back through here, since they must be released by the
// library's allocator. Without the library there are no such strings, and nothing is done.
void curl_free(void* p) {
  VELMS_CURL_FN(curl_free);
  if (real) real(p);
}

// Null means nothing was appended, and the list passed in still belongs to the caller; overwriting
// the only pointer to it with the result would lose it.
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* s) {
  VELMS_CURL_FN(curl_slist_append);
  return real ? real(list, s) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  VELMS_CURL_FN(curl_slist_free_all);
  if (real) real(list);
}

char* curl_version(void) {
  VELMS_CURL_FN(curl_version);
  // A writable array, because libcurl declares the result as a non-const char*.
  static char none[] = "libcurl (not loaded)";
  return real ? real() : none;
}

curl_version_info_data* curl_version_info(CURLversion v) {
  VELMS_CURL_FN(curl_version_info);
  return real ? real(v) : nullptr;
}

CURLU* curl_url(void) {
  VELMS_CURL_FN(curl_url);
  return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  VELMS_CURL_FN(curl_url_cleanup);
  if (real) real(handle);
}

CURLU* curl_url_dup(CURLU* in) {
  VELMS_CURL_FN(curl_url_dup);
  return real ? real(in) : nullptr;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  VELMS_CURL_FN(curl_url_get);
  return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  VELMS_CURL_FN(curl_url_set);
  return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  VELMS_CURL_FN(curl_url_strerror);
  if (real) return real(code);
  static const std::string text = library().error;
  return text.c_str();
}

CURLM* curl_multi_init(void) {
  VELMS_CURL_FN(curl_multi_init);
  return real ? real() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* e) {
  VELMS_CURL_FN(curl_multi_add_handle);
  return real ? real(m, e) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* e) {
  VELMS_CURL_FN(curl_multi_remove_handle);
  return real ? real(m, e) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  VELMS_CURL_FN(curl_multi_perform);
  return real ? real(m, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd extra[], unsigned int n, int timeout_ms, int* ret) {
  VELMS_CURL_FN(curl_multi_poll);
  return real ? real(m, extra, n, timeout_ms, ret) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* m) {
  VELMS_CURL_FN(curl_multi_wakeup);
  return real ? real(m) : CURLM_INTERNAL_ERROR;
}

// Null is also libcurl's way of saying that no message is waiting, so a loop that reads until null
// simply ends when the library is missing.
CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  VELMS_CURL_FN(curl_multi_info_read);
  return real ? real(m, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* m) {
  VELMS_CURL_FN(curl_multi_cleanup);
  return real ? real(m) : CURLM_INTERNAL_ERROR;
}

const char* curl_multi_strerror(CURLMcode code) {
  VELMS_CURL_FN(curl_multi_strerror);
  if (real) return real(code);
  static const std::string text = library().error;
  return text.c_str();
}

// Follows the same number blocks as curl_easy_setopt: CURLMOPT_MAXCONNECTS (6) is read as long,
// CURLMOPT_SOCKETFUNCTION (20001) as a function pointer. There is no blob branch, so everything
// from CURLOPTTYPE_OFF_T up is read as curl_off_t.
CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
  VELMS_CURL_FN(curl_multi_setopt);
  if (!real) return CURLM_INTERNAL_ERROR;
  va_list ap;
  va_start(ap, option);
  CURLMcode r;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    r = real(m, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    r = real(m, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    r = real(m, option, va_arg(ap, void (*)(void)));
  } else {
    r = real(m, option, va_arg(ap, curl_off_t));
  }
  va_end(ap);
  return r;
}

curl_mime* curl_mime_init(CURL* easy) {
  VELMS_CURL_FN(curl_mime_init);
  return real ? real(easy) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
  VELMS_CURL_FN(curl_mime_free);
  if (real) real(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
  VELMS_CURL_FN(curl_mime_addpart);
  return real ? real(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
  VELMS_CURL_FN(curl_mime_name);
  return real ? real(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* filename) {
  VELMS_CURL_FN(curl_mime_filename);
  return real ? real(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* mimetype) {
  VELMS_CURL_FN(curl_mime_type);
  return real ? real(part, mimetype) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t datasize) {
  VELMS_CURL_FN(curl_mime_data);
  return real ? real(part, data, datasize) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename) {
  VELMS_CURL_FN(curl_mime_filedata);
  return real ? real(part, filename) : CURLE_FAILED_INIT;
}

}  // extern "C"
