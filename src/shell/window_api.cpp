// Loading of the window's libraries; see window_api.h.
#ifdef TAMRO_HAVE_WINDOW

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#define TAMRO_WINDOW_API_NO_REDIRECT
#include "shell/window_api.h"

namespace tamro {

namespace window_api {

Table& table() {
    static Table t;
    return t;
}

bool load(std::string& why) {
    static bool loaded = false;
    if (loaded) return true;
    // Global, so that GTK's own modules loaded later find these libraries.
    void* lib = ::dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        const char* e = ::dlerror();
        why = e ? e : "libwebkit2gtk-4.1.so.0 cannot be loaded";
        return false;
    }
    Table& t = table();
    // dlsym on the handle searches WebKitGTK and the libraries it needs
    // (GTK, GDK, JavaScriptCore, libsoup, GIO).
#define TAMRO_WINDOW_FIND(name)                                                      \
    t.name = reinterpret_cast<decltype(t.name)>(::dlsym(lib, #name));               \
    if (!t.name) {                                                                  \
        why = std::string("the window library has no ") + #name;                     \
        return false;                                                               \
    }
    TAMRO_WINDOW_FUNCTIONS(TAMRO_WINDOW_FIND)
#undef TAMRO_WINDOW_FIND
    loaded = true;
    return true;
}

}  // namespace window_api

}  // namespace tamro

#endif
