#include "domain/printing/pdf_canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#ifndef TAMRO_PDF_LINKED
#include "util/lazy_libs.h"
#endif

namespace tamro {

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

double mm(double pt) { return pt / kPtPerMm; }
double pt(double mm) { return mm * kPtPerMm; }

cairo_status_t on_write(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

bool libraries_loaded() {
#ifdef TAMRO_PDF_LINKED
    return true;
#else
    return lazy::pango_cairo_loaded();
#endif
}

}  // namespace

struct PdfCanvasState {
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* pango = nullptr;
    std::map<std::pair<std::string, int>, PangoFontDescription*> fonts;  // (family+weight, size*100)
    std::unordered_map<std::string, PangoLayout*> layouts;               // see layout()
    bool finished = false;

    ~PdfCanvasState() {
        for (auto& [k, l] : layouts) g_object_unref(l);
        for (auto& [k, d] : fonts) pango_font_description_free(d);
        if (pango) g_object_unref(pango);
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    const PangoFontDescription* font(const PdfFont& f) {
        std::string name = std::string(f.family) + (f.bold ? " Bold" : "");
        auto key = std::make_pair(name, static_cast<int>(f.size_pt * 100));
        auto it = fonts.find(key);
        if (it != fonts.end()) return it->second;
        PangoFontDescription* d = pango_font_description_from_string(name.c_str());
        pango_font_description_set_size(d, static_cast<int>(f.size_pt * PANGO_SCALE));
        fonts.emplace(key, d);
        return d;
    }

    // The text laid out in the font: on one line (width_mm < 0), or wrapped
    // at words (between characters for a word wider than the box) in a box
    // width_mm wide, left- or right-aligned in it. Laying text out (finding
    // fonts, shaping, breaking lines) is most of the cost of a text, so each
    // layout is made once per document and kept: measuring a text and then
    // drawing it, drawing the same text again (a page's header, a tax rate,
    // a date) or trying it again at the same size lays it out only once.
    PangoLayout* layout(const PdfFont& f, std::string_view text, double width_mm = -1,
                        PdfAlign align = PdfAlign::Left) {
        int width = width_mm < 0 ? -1 : static_cast<int>(pt(width_mm) * PANGO_SCALE);
        std::string key;
        key.reserve(text.size() + 40);
        key.append(f.family).append(f.bold ? "|B|" : "|R|").append(std::to_string(static_cast<int>(f.size_pt * 100)));
        key.append("|").append(std::to_string(width)).append(align == PdfAlign::Right ? "|r|" : "|l|").append(text);
        auto it = layouts.find(key);
        if (it != layouts.end()) return it->second;
        PangoLayout* l = pango_layout_new(pango);
        pango_layout_set_font_description(l, font(f));
        if (width >= 0) {
            pango_layout_set_width(l, width);
            pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
            if (align == PdfAlign::Right) pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT);
        }
        pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
        layouts.emplace(std::move(key), l);
        return l;
    }
};

namespace {

// The page painted white under everything drawn on it. The PDF looks the
// same, but cairo's PDF writer adds the box of every drawing to a region of
// what the page covers, at a cost that grows with the region: a table of
// hundreds of text boxes makes that quadratic. Inside one rectangle that
// covers the page, each box is found inside at once.
void white_page(PdfCanvasState& s, double width_mm, double height_mm) {
    cairo_save(s.cr);
    cairo_set_source_rgb(s.cr, 1, 1, 1);
    cairo_rectangle(s.cr, 0, 0, pt(width_mm), pt(height_mm));
    cairo_fill(s.cr);
    cairo_restore(s.cr);
}

}  // namespace

Result<PdfCanvas> pdf_open(double width_mm, double height_mm, const std::string& title) {
    if (!libraries_loaded()) return internal("PDF font: the PDF libraries (cairo, Pango) could not be loaded");
    auto s = std::make_shared<PdfCanvasState>();
    s->surface = cairo_pdf_surface_create_for_stream(on_write, &s->bytes, pt(width_mm), pt(height_mm));
    if (cairo_surface_status(s->surface) != CAIRO_STATUS_SUCCESS)
        return internal(std::string("PDF save: ") + cairo_status_to_string(cairo_surface_status(s->surface)));
    cairo_pdf_surface_set_metadata(s->surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    s->cr = cairo_create(s->surface);
    cairo_set_line_width(s->cr, 0.6);
    s->pango = pango_cairo_create_context(s->cr);
    // 72 dpi: a font size in points is that many units of the page.
    pango_cairo_context_set_resolution(s->pango, 72.0);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(s->pango, opts);
    cairo_font_options_destroy(opts);
    white_page(*s, width_mm, height_mm);
    return PdfCanvas{std::move(s), width_mm, height_mm};
}

namespace {

// The layout's logical extents, in Pango units.
PangoRectangle extents(PangoLayout* l) {
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    return logical;
}

double width_mm(PangoLayout* l) { return mm(static_cast<double>(extents(l).width) / PANGO_SCALE); }
double height_mm(PangoLayout* l) { return mm(static_cast<double>(extents(l).height) / PANGO_SCALE); }

// Draws the layout with its top left corner at (x, top) on the page.
void show(PdfCanvas& c, PangoLayout* l, double x_mm, double top_mm) {
    cairo_move_to(c.s->cr, pt(x_mm), pt(c.height_mm - top_mm));
    pango_cairo_show_layout(c.s->cr, l);
}

}  // namespace

double pdf_text_width(PdfCanvas& c, std::string_view text, PdfFont font) {
    return width_mm(c.s->layout(font, text));
}

double pdf_text(PdfCanvas& c, double x_mm, double y_mm, std::string_view text, PdfFont font, PdfAlign align) {
    PangoLayout* l = c.s->layout(font, text);
    double w = width_mm(l);
    double baseline = static_cast<double>(pango_layout_get_baseline(l)) / PANGO_SCALE;
    double x = align == PdfAlign::Right ? x_mm - w : x_mm;
    cairo_move_to(c.s->cr, pt(x), pt(c.height_mm - y_mm) - baseline);
    pango_cairo_show_layout(c.s->cr, l);
    return w;
}

double pdf_paragraph_height(PdfCanvas& c, double width_mm, std::string_view text, PdfFont font) {
    return height_mm(c.s->layout(font, text, width_mm));
}

double pdf_paragraph(PdfCanvas& c, double x_mm, double y_mm, double width_mm, std::string_view text, PdfFont font) {
    PangoLayout* l = c.s->layout(font, text, width_mm);
    double h = height_mm(l);
    double baseline = static_cast<double>(pango_layout_get_baseline(l)) / PANGO_SCALE;
    cairo_move_to(c.s->cr, pt(x_mm), pt(c.height_mm - y_mm) - baseline);
    pango_cairo_show_layout(c.s->cr, l);
    return h;
}

double pdf_block(PdfCanvas& c, double x_mm, double top_mm, double width_mm, std::string_view text, PdfFont font,
                 PdfAlign align) {
    PangoLayout* l = c.s->layout(font, text, width_mm, align);
    double h = height_mm(l);
    show(c, l, x_mm, top_mm);
    return h;
}

double pdf_block_height(PdfCanvas& c, double width_mm, std::string_view text, PdfFont font) {
    return height_mm(c.s->layout(font, text, width_mm));
}

double pdf_fit_line(PdfCanvas& c, double x_mm, double top_mm, double width_mm, std::string_view text, PdfFont font,
                    PdfAlign align, double min_pt) {
    double w = pdf_text_width(c, text, font);
    if (w > width_mm) {
        // Shrunk in steps of a quarter point (few distinct layouts): first
        // by the ratio of the widths, then a step at a time until it fits.
        PdfFont smaller = font;
        smaller.size_pt = std::max(min_pt, std::floor(font.size_pt * width_mm / w * 4) / 4);
        w = pdf_text_width(c, text, smaller);
        for (int i = 0; i < 8 && w > width_mm && smaller.size_pt > min_pt; ++i) {
            smaller.size_pt = std::max(min_pt, smaller.size_pt - 0.25);
            w = pdf_text_width(c, text, smaller);
        }
        if (w > width_mm) {
            double left = align == PdfAlign::Right ? x_mm - width_mm : x_mm;
            return pdf_block(c, left, top_mm, width_mm, text, smaller, align);
        }
        font = smaller;
    }
    PangoLayout* l = c.s->layout(font, text);
    show(c, l, align == PdfAlign::Right ? x_mm - w : x_mm, top_mm);
    return height_mm(l);
}

void pdf_line(PdfCanvas& c, double x0_mm, double y0_mm, double x1_mm, double y1_mm) {
    cairo_move_to(c.s->cr, pt(x0_mm), pt(c.height_mm - y0_mm));
    cairo_line_to(c.s->cr, pt(x1_mm), pt(c.height_mm - y1_mm));
    cairo_stroke(c.s->cr);
}

void pdf_rgb(PdfCanvas& c, double r, double g, double b) { cairo_set_source_rgb(c.s->cr, r, g, b); }

void pdf_new_page(PdfCanvas& c) {
    cairo_show_page(c.s->cr);
    white_page(*c.s, c.width_mm, c.height_mm);
}

Result<std::string> pdf_finish(PdfCanvas& c) {
    cairo_show_page(c.s->cr);
    cairo_surface_finish(c.s->surface);
    cairo_status_t st = cairo_surface_status(c.s->surface);
    if (st != CAIRO_STATUS_SUCCESS) return internal(std::string("PDF save: ") + cairo_status_to_string(st));
    return std::move(c.s->bytes);
}

}  // namespace tamro
