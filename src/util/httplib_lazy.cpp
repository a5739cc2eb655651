// cpp-httplib, loaded on first use.
//
// The packaged library is built with TLS, zlib and brotli support: linking
// it loads OpenSSL and brotli at every start of the program and runs
// OpenSSL's set-up, more than half of what a `tamro call` costs, although
// only `serve` answers HTTP. The definitions below stand in for the library
// members shell/serve.cpp calls. Each carries the member's own symbol name,
// so the linker takes it instead of the library, and forwards to the
// library's definition, loaded on the first call. A member serve.cpp starts
// to use that is not listed here fails to link; add it below.
//
// The forwarders are written at the level of the calling convention, which
// is what the symbol names promise: a member function takes its object as
// a first, pointer argument; a reference travels as a pointer, and so does
// an object passed by value that has a destructor (the std::function
// handlers: the caller owns and destroys it); a std::string result is
// returned through memory the caller provides, alike for both.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/lazy_libs.h"

namespace {

constexpr const char* kHttplibSoname = "libcpp-httplib.so.0.11";

std::string load_error;  // why dlopen failed, if it did

void* httplib_library() {
    static void* handle = [] {
        void* h = ::dlopen(kHttplibSoname, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = ::dlerror();
            load_error = why ? why : "not found";
        }
        return h;
    }();
    return handle;
}

// The library's definition of `symbol`. Callers ask httplib_loaded() first,
// so a missing library is reported where it is needed; reaching here
// without it is a programming error.
void* member(const char* symbol) {
    void* lib = httplib_library();
    void* fn = lib ? ::dlsym(lib, symbol) : nullptr;
    if (!fn) {
        std::fprintf(stderr, "tamro: %s has no %s\n", kHttplibSoname, symbol);
        std::abort();
    }
    return fn;
}

}  // namespace

namespace tamro::lazy {
bool httplib_loaded() { return httplib_library() != nullptr; }
std::string httplib_load_error() {
    httplib_library();
    return load_error;
}
}  // namespace tamro::lazy

// TAMRO_HTTPLIB(result, our name, the member's symbol, (parameters), (arguments))
#define TAMRO_HTTPLIB(ret, id, symbol, params, args)                               \
    ret id params __asm__(symbol);                                                 \
    ret id params {                                                                \
        static const auto fn = reinterpret_cast<ret(*) params>(member(symbol));   \
        return fn args;                                                            \
    }

namespace tamro::lazy::httplib_members {

using Self = void*;
using ConstSelf = const void*;
using Text = const std::string&;
using Handler = void*;  // a std::function passed by value

// Server
TAMRO_HTTPLIB(void, server_new, "_ZN7httplib6ServerC1Ev", (Self s), (s))
TAMRO_HTTPLIB(void, server_delete, "_ZN7httplib6ServerD1Ev", (Self s), (s))
TAMRO_HTTPLIB(Self, server_get,
              "_ZN7httplib6Server3GetERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8functionIFvRKNS_"
              "7RequestERNS_8ResponseEEE",
              (Self s, Text pattern, Handler h), (s, pattern, h))
TAMRO_HTTPLIB(Self, server_post,
              "_ZN7httplib6Server4PostERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8functionIFvRKNS_"
              "7RequestERNS_8ResponseERKNS_13ContentReaderEEE",
              (Self s, Text pattern, Handler h), (s, pattern, h))
TAMRO_HTTPLIB(Self, server_set_error_handler,
              "_ZN7httplib6Server17set_error_handlerESt8functionIFNS0_15HandlerResponseERKNS_7RequestERNS_"
              "8ResponseEEE",
              (Self s, Handler h), (s, h))
TAMRO_HTTPLIB(Self, server_set_exception_handler,
              "_ZN7httplib6Server21set_exception_handlerESt8functionIFvRKNS_7RequestERNS_8ResponseENSt15__"
              "exception_ptr13exception_ptrEEE",
              (Self s, Handler h), (s, h))
TAMRO_HTTPLIB(Self, server_set_pre_routing_handler,
              "_ZN7httplib6Server23set_pre_routing_handlerESt8functionIFNS0_15HandlerResponseERKNS_7RequestERNS_"
              "8ResponseEEE",
              (Self s, Handler h), (s, h))
TAMRO_HTTPLIB(Self, server_set_read_timeout, "_ZN7httplib6Server16set_read_timeoutEll",
              (Self s, long sec, long usec), (s, sec, usec))
TAMRO_HTTPLIB(Self, server_set_write_timeout, "_ZN7httplib6Server17set_write_timeoutEll",
              (Self s, long sec, long usec), (s, sec, usec))
TAMRO_HTTPLIB(Self, server_set_keep_alive_timeout, "_ZN7httplib6Server22set_keep_alive_timeoutEl",
              (Self s, long sec), (s, sec))
TAMRO_HTTPLIB(Self, server_set_tcp_nodelay, "_ZN7httplib6Server15set_tcp_nodelayEb", (Self s, bool on), (s, on))
TAMRO_HTTPLIB(Self, server_set_payload_max_length, "_ZN7httplib6Server22set_payload_max_lengthEm",
              (Self s, size_t n), (s, n))
TAMRO_HTTPLIB(bool, server_bind_to_port,
              "_ZN7httplib6Server12bind_to_portERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii",
              (Self s, Text host, int port, int flags), (s, host, port, flags))
TAMRO_HTTPLIB(int, server_bind_to_any_port,
              "_ZN7httplib6Server16bind_to_any_portERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi",
              (Self s, Text host, int flags), (s, host, flags))
TAMRO_HTTPLIB(bool, server_listen_after_bind, "_ZN7httplib6Server17listen_after_bindEv", (Self s), (s))
TAMRO_HTTPLIB(bool, server_is_running, "_ZNK7httplib6Server10is_runningEv", (ConstSelf s), (s))
TAMRO_HTTPLIB(void, server_stop, "_ZN7httplib6Server4stopEv", (Self s), (s))

// Request
TAMRO_HTTPLIB(bool, request_has_header,
              "_ZNK7httplib7Request10has_headerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
              (ConstSelf r, Text key), (r, key))
TAMRO_HTTPLIB(std::string, request_get_header_value,
              "_ZNK7httplib7Request16get_header_valueERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEm",
              (ConstSelf r, Text key, size_t id), (r, key, id))
TAMRO_HTTPLIB(size_t, request_get_header_value_count,
              "_ZNK7httplib7Request22get_header_value_countERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
              (ConstSelf r, Text key), (r, key))

// Response
TAMRO_HTTPLIB(void, response_set_header,
              "_ZN7httplib8Response10set_headerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_",
              (Self r, Text key, Text value), (r, key, value))
TAMRO_HTTPLIB(void, response_set_content,
              "_ZN7httplib8Response11set_contentERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_",
              (Self r, Text body, Text type), (r, body, type))
TAMRO_HTTPLIB(void, response_set_content_provider,
              "_ZN7httplib8Response20set_content_providerEmRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8"
              "functionIFbmmRNS_8DataSinkEEES9_IFvbEE",
              (Self r, size_t length, Text type, Handler provider, Handler releaser),
              (r, length, type, provider, releaser))

}  // namespace tamro::lazy::httplib_members
