// GLib and GObject, loaded on first use (see util/lazy_libs.h).
//
// Only the window, mail messages (GMime) and PDFs (cairo and Pango) use
// them, and each of those loads its own library first, which brings GLib
// and GObject along; linked into the executable they would cost every
// start. Only the functions the program calls are listed; one not listed
// here would link the libraries at start-up again.
#include <glib-object.h>
#include <glib.h>

#include <cstdarg>

#include "util/lazy_libs.h"

namespace {

// GObject; looking a name up in it also searches GLib, which it loads.
void* gobject() {
    static void* handle = ::dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

}  // namespace

// The names are parenthesised: GLib defines some of them as macros too.
#define TAMRO_GLIB(ret, name, params, args)                                                      \
    extern "C" ret(name) params {                                                                \
        static const auto fn = reinterpret_cast<decltype(&(::name))>(::dlsym(gobject(), #name)); \
        return fn args;                                                                          \
    }

TAMRO_GLIB(gpointer, g_object_ref, (gpointer o), (o))
TAMRO_GLIB(gpointer, g_object_ref_sink, (gpointer o), (o))
TAMRO_GLIB(void, g_object_unref, (gpointer o), (o))
TAMRO_GLIB(gulong, g_signal_connect_data,
           (gpointer instance, const gchar* signal, GCallback handler, gpointer data, GClosureNotify destroy,
            GConnectFlags flags),
           (instance, signal, handler, data, destroy, flags))
TAMRO_GLIB(GTypeInstance*, g_type_check_instance_cast, (GTypeInstance * i, GType t), (i, t))
TAMRO_GLIB(gboolean, g_type_check_instance_is_a, (GTypeInstance * i, GType t), (i, t))
TAMRO_GLIB(gchar, g_ascii_tolower, (gchar c), (c))
TAMRO_GLIB(gchar, g_ascii_toupper, (gchar c), (c))
TAMRO_GLIB(GDateTime*, g_date_time_new_now_local, (void), ())
TAMRO_GLIB(void, g_date_time_unref, (GDateTime * d), (d))
TAMRO_GLIB(void, g_error_free, (GError * e), (e))
TAMRO_GLIB(GError*, g_error_new_literal, (GQuark domain, gint code, const gchar* message), (domain, code, message))
TAMRO_GLIB(void, g_free, (gpointer p), (p))
TAMRO_GLIB(guint, g_idle_add, (GSourceFunc f, gpointer data), (f, data))
TAMRO_GLIB(guint, g_timeout_add, (guint ms, GSourceFunc f, gpointer data), (ms, f, data))
TAMRO_GLIB(guint, g_timeout_add_seconds, (guint s, GSourceFunc f, gpointer data), (s, f, data))
TAMRO_GLIB(void, g_set_application_name, (const gchar* name), (name))
TAMRO_GLIB(void, g_set_prgname, (const gchar* name), (name))
TAMRO_GLIB(char*, g_uri_parse_scheme, (const char* uri), (uri))

// The one with a variable argument list goes through its va_list form.
extern "C" gpointer g_object_new(GType type, const gchar* first_property, ...) {
    static const auto fn = reinterpret_cast<decltype(&::g_object_new_valist)>(::dlsym(gobject(), "g_object_new_valist"));
    va_list ap;
    va_start(ap, first_property);
    GObject* o = fn(type, first_property, ap);
    va_end(ap);
    return o;
}
