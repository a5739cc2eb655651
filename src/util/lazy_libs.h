// Heavy libraries loaded on first use, like libcurl (util/curl_lazy.cpp):
// GMime for mail messages, cairo and Pango for PDFs. Each *_lazy.cpp
// defines the library functions the program calls as small forwarders that
// load the library on their first call, so `tamro call` and `serve` start
// without them. Code that uses one of these libraries asks first whether it
// could be loaded and reports an error instead of calling into nothing.
#pragma once

#include <dlfcn.h>

#include <string>

namespace tamro::lazy {

// Each loads its library on the first call; false when it is missing.
bool gmime_loaded();
bool pango_cairo_loaded();
bool httplib_loaded();

// Why the HTTP library could not be loaded; empty when it was.
std::string httplib_load_error();

}  // namespace tamro::lazy

// A forwarder for one function of a lazily loaded library:
//   TAMRO_LAZY(handle_fn, ret, name, (params...), (args...))
#define TAMRO_LAZY(handle_fn, ret, name, params, args)                                        \
    extern "C" ret name params {                                                              \
        static const auto fn = reinterpret_cast<decltype(&::name)>(::dlsym(handle_fn(), #name)); \
        return fn args;                                                                       \
    }
