// cairo and Pango, loaded on first use (see util/lazy_libs.h). Only the
// functions the PDF code calls are listed; one not listed here would link
// the libraries at start-up again.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "util/lazy_libs.h"

namespace {

// Pango's cairo binding; looking a name up in it also searches Pango and
// cairo, which it loads.
void* pangocairo() {
    // The handle is opened once, on the first call from pango_cairo_loaded or from any function
    // listed below, and the static keeps the result, so a failed load stays null and is not tried
    // again. RTLD_NOW binds every symbol the library needs while it loads, so an unresolved one
    // shows up here as a null handle and not in the middle of drawing. RTLD_LOCAL keeps its
    // symbols from being used to resolve libraries loaded later.
    static void* handle = ::dlopen("libpangocairo-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

}  // namespace

namespace tamro::lazy {
// Whether the library could be opened. The first call is itself what loads it, so a caller can ask
// this before any drawing and take another path when it is false.
bool pango_cairo_loaded() { return pangocairo() != nullptr; }
}  // namespace tamro::lazy

// Each entry gives the handle function, then the return type, the name, the parameter list and the
// argument list built from those parameters. The last two must name the same parameters in the
// same order. The name and signature are written to match the declaration in the cairo and Pango
// headers included above. Adding a function the PDF code starts to call means adding an entry
// here.
TAMRO_LAZY(pangocairo, cairo_surface_t*, cairo_pdf_surface_create_for_stream,
           (cairo_write_func_t w, void* closure, double width, double height), (w, closure, width, height))
TAMRO_LAZY(pangocairo, void, cairo_pdf_surface_set_metadata,
           (cairo_surface_t* s, cairo_pdf_metadata_t m, const char* utf8), (s, m, utf8))
TAMRO_LAZY(pangocairo, cairo_status_t, cairo_surface_status, (cairo_surface_t* s), (s))
TAMRO_LAZY(pangocairo, const char*, cairo_status_to_string, (cairo_status_t st), (st))
TAMRO_LAZY(pangocairo, void, cairo_surface_finish, (cairo_surface_t* s), (s))
TAMRO_LAZY(pangocairo, void, cairo_surface_destroy, (cairo_surface_t* s), (s))
TAMRO_LAZY(pangocairo, cairo_t*, cairo_create, (cairo_surface_t* s), (s))
TAMRO_LAZY(pangocairo, void, cairo_destroy, (cairo_t* cr), (cr))
TAMRO_LAZY(pangocairo, void, cairo_set_line_width, (cairo_t* cr, double w), (cr, w))
TAMRO_LAZY(pangocairo, void, cairo_set_source_rgb, (cairo_t* cr, double r, double g, double b), (cr, r, g, b))
TAMRO_LAZY(pangocairo, void, cairo_move_to, (cairo_t* cr, double x, double y), (cr, x, y))
TAMRO_LAZY(pangocairo, void, cairo_line_to, (cairo_t* cr, double x, double y), (cr, x, y))
TAMRO_LAZY(pangocairo, void, cairo_stroke, (cairo_t* cr), (cr))
TAMRO_LAZY(pangocairo, void, cairo_fill, (cairo_t* cr), (cr))
TAMRO_LAZY(pangocairo, void, cairo_rectangle, (cairo_t* cr, double x, double y, double w, double h), (cr, x, y, w, h))
TAMRO_LAZY(pangocairo, void, cairo_save, (cairo_t* cr), (cr))
TAMRO_LAZY(pangocairo, void, cairo_restore, (cairo_t* cr), (cr))
TAMRO_LAZY(pangocairo, void, cairo_show_page, (cairo_t* cr), (cr))
TAMRO_LAZY(pangocairo, cairo_font_options_t*, cairo_font_options_create, (void), ())
TAMRO_LAZY(pangocairo, void, cairo_font_options_destroy, (cairo_font_options_t* o), (o))
TAMRO_LAZY(pangocairo, void, cairo_font_options_set_hint_metrics, (cairo_font_options_t* o, cairo_hint_metrics_t m),
           (o, m))
TAMRO_LAZY(pangocairo, void, cairo_font_options_set_hint_style, (cairo_font_options_t* o, cairo_hint_style_t s), (o, s))
TAMRO_LAZY(pangocairo, PangoContext*, pango_cairo_create_context, (cairo_t* cr), (cr))
TAMRO_LAZY(pangocairo, void, pango_cairo_context_set_resolution, (PangoContext* c, double dpi), (c, dpi))
TAMRO_LAZY(pangocairo, void, pango_cairo_context_set_font_options, (PangoContext* c, const cairo_font_options_t* o),
           (c, o))
TAMRO_LAZY(pangocairo, void, pango_cairo_show_layout, (cairo_t* cr, PangoLayout* l), (cr, l))
TAMRO_LAZY(pangocairo, PangoLayout*, pango_layout_new, (PangoContext* c), (c))
TAMRO_LAZY(pangocairo, void, pango_layout_set_font_description, (PangoLayout* l, const PangoFontDescription* d),
           (l, d))
TAMRO_LAZY(pangocairo, void, pango_layout_set_width, (PangoLayout* l, int w), (l, w))
TAMRO_LAZY(pangocairo, void, pango_layout_set_wrap, (PangoLayout* l, PangoWrapMode w), (l, w))
TAMRO_LAZY(pangocairo, void, pango_layout_set_alignment, (PangoLayout* l, PangoAlignment a), (l, a))
TAMRO_LAZY(pangocairo, void, pango_layout_set_text, (PangoLayout* l, const char* t, int n), (l, t, n))
TAMRO_LAZY(pangocairo, void, pango_layout_get_extents, (PangoLayout* l, PangoRectangle* ink, PangoRectangle* logical),
           (l, ink, logical))
TAMRO_LAZY(pangocairo, int, pango_layout_get_baseline, (PangoLayout* l), (l))
TAMRO_LAZY(pangocairo, PangoFontDescription*, pango_font_description_from_string, (const char* s), (s))
TAMRO_LAZY(pangocairo, void, pango_font_description_set_size, (PangoFontDescription* d, gint size), (d, size))
TAMRO_LAZY(pangocairo, void, pango_font_description_free, (PangoFontDescription* d), (d))
