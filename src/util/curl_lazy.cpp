// libcurl, loaded on first use.
//
// libcurl and the thirty-odd libraries it needs cost every start of the
// program several milliseconds of loading and symbol binding, although only
// a few commands ever go on the network. The functions below stand in for
// libcurl's own: the linker takes these definitions, so the executable does
// not need libcurl at start-up, and the first call loads it and forwards to
// it. A libcurl function not listed here is simply linked the usual way
// (and then loaded at start-up again); add it here to keep start-up lean.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

void* curl_library() {
    static void* handle = [] {
        void* h = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!h) h = ::dlopen("libcurl-gnutls.so.4", RTLD_NOW | RTLD_LOCAL);
        return h;
    }();
    return handle;
}

template <class Fn>
Fn real(const char* name) {
    void* lib = curl_library();
    return lib ? reinterpret_cast<Fn>(::dlsym(lib, name)) : nullptr;
}

#define TAMRO_CURL_REAL(name) \
    static const auto fn = real<decltype(&::name)>(#name)

// curl_easy_setopt and curl_easy_getinfo take exactly one argument after the
// option: a long, a curl_off_t, a data pointer or a function pointer. On the
// LP64 targets this program is built for, all four travel the same way, so
// the one word is passed on unchanged.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*) &&
                  sizeof(void (*)()) == sizeof(void*),
              "curl argument forwarding assumes an LP64 target");

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    TAMRO_CURL_REAL(curl_global_init);
    return fn ? fn(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
    TAMRO_CURL_REAL(curl_global_cleanup);
    if (fn) fn();
}

CURL* curl_easy_init(void) {
    TAMRO_CURL_REAL(curl_easy_init);
    return fn ? fn() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    TAMRO_CURL_REAL(curl_easy_setopt);
    va_list ap;
    va_start(ap, option);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fn ? fn(curl, option, arg) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    TAMRO_CURL_REAL(curl_easy_getinfo);
    va_list ap;
    va_start(ap, info);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return fn ? fn(curl, info, arg) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL* curl) {
    TAMRO_CURL_REAL(curl_easy_perform);
    return fn ? fn(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    TAMRO_CURL_REAL(curl_easy_cleanup);
    if (fn) fn(curl);
}

void curl_easy_reset(CURL* curl) {
    TAMRO_CURL_REAL(curl_easy_reset);
    if (fn) fn(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    TAMRO_CURL_REAL(curl_easy_strerror);
    return fn ? fn(code) : "the HTTP client library (libcurl) could not be loaded";
}

char* curl_easy_escape(CURL* curl, const char* s, int length) {
    TAMRO_CURL_REAL(curl_easy_escape);
    return fn ? fn(curl, s, length) : nullptr;
}

void curl_free(void* p) {
    TAMRO_CURL_REAL(curl_free);
    if (fn) fn(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    TAMRO_CURL_REAL(curl_slist_append);
    return fn ? fn(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    TAMRO_CURL_REAL(curl_slist_free_all);
    if (fn) fn(list);
}

curl_mime* curl_mime_init(CURL* easy) {
    TAMRO_CURL_REAL(curl_mime_init);
    return fn ? fn(easy) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
    TAMRO_CURL_REAL(curl_mime_free);
    if (fn) fn(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    TAMRO_CURL_REAL(curl_mime_addpart);
    return fn ? fn(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
    TAMRO_CURL_REAL(curl_mime_name);
    return fn ? fn(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* filename) {
    TAMRO_CURL_REAL(curl_mime_filename);
    return fn ? fn(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* mimetype) {
    TAMRO_CURL_REAL(curl_mime_type);
    return fn ? fn(part, mimetype) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
    TAMRO_CURL_REAL(curl_mime_encoder);
    return fn ? fn(part, encoding) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t datasize) {
    TAMRO_CURL_REAL(curl_mime_data);
    return fn ? fn(part, data, datasize) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename) {
    TAMRO_CURL_REAL(curl_mime_filedata);
    return fn ? fn(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_subparts(curl_mimepart* part, curl_mime* subparts) {
    TAMRO_CURL_REAL(curl_mime_subparts);
    return fn ? fn(part, subparts) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_headers(curl_mimepart* part, curl_slist* headers, int take_ownership) {
    TAMRO_CURL_REAL(curl_mime_headers);
    return fn ? fn(part, headers, take_ownership) : CURLE_FAILED_INIT;
}

CURLU* curl_url(void) {
    TAMRO_CURL_REAL(curl_url);
    return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    TAMRO_CURL_REAL(curl_url_cleanup);
    if (fn) fn(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    TAMRO_CURL_REAL(curl_url_set);
    return fn ? fn(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    TAMRO_CURL_REAL(curl_url_get);
    return fn ? fn(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
    TAMRO_CURL_REAL(curl_url_strerror);
    return fn ? fn(code) : "the HTTP client library (libcurl) could not be loaded";
}

char* curl_version(void) {
    TAMRO_CURL_REAL(curl_version);
    return fn ? fn() : const_cast<char*>("libcurl (not loaded)");
}

}  // extern "C"
