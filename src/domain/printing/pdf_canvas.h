// Drawing PDF pages with cairo and Pango, in millimetres from the lower left
// corner of the page, text placed by its baseline. Helvetica resolves to
// Nimbus Sans through fontconfig; text in Indian scripts falls back to the
// Noto fonts; cairo embeds the glyphs used as font subsets. A canvas lays
// each distinct text (in its font and box) out once and keeps it until the
// document ends, so measuring a text before drawing it costs nothing more.
//
// In the program cairo and Pango are loaded on first use (util/lazy_libs.h):
// pdf_open fails with an error when they cannot be loaded. The manual's
// build-time generator links them directly.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

struct PdfCanvasState;  // cairo surface, context, Pango context and layouts

struct PdfCanvas {
    std::shared_ptr<PdfCanvasState> s;
    double width_mm = 0;
    double height_mm = 0;
};

struct PdfFont {
    bool bold = false;
    double size_pt = 10;
    const char* family = "Helvetica";
};

enum class PdfAlign { Left, Right };

// A document of pages width x height mm with the given title, in memory.
Result<PdfCanvas> pdf_open(double width_mm, double height_mm, const std::string& title);

// One line of text; Right: the text ends at x. Returns its width in mm.
double pdf_text(PdfCanvas& c, double x_mm, double y_mm, std::string_view text, PdfFont font,
                PdfAlign align = PdfAlign::Left);
// The width of one line of text in mm, as pdf_text would draw it.
double pdf_text_width(PdfCanvas& c, std::string_view text, PdfFont font);
// Wrapped text in a box width_mm wide whose first baseline is at y; returns
// the height used (top of the first line to the bottom of the last), in mm.
double pdf_paragraph(PdfCanvas& c, double x_mm, double y_mm, double width_mm, std::string_view text, PdfFont font);
// The height (mm) pdf_paragraph would use.
double pdf_paragraph_height(PdfCanvas& c, double width_mm, std::string_view text, PdfFont font);

// Wrapped text in a box width_mm wide whose top is at top_mm (the top of
// its first line), left- or right-aligned in the box; returns the box's
// height in mm. A word wider than the box breaks between characters.
double pdf_block(PdfCanvas& c, double x_mm, double top_mm, double width_mm, std::string_view text, PdfFont font,
                 PdfAlign align = PdfAlign::Left);
// The height (mm) pdf_block would use.
double pdf_block_height(PdfCanvas& c, double width_mm, std::string_view text, PdfFont font);
// One line of text whose top is at top_mm, shrunk when it is wider than
// width_mm (down to min_pt; narrower still, it wraps as pdf_block does).
// Left: starts at x; Right: ends at x. Returns its height in mm.
double pdf_fit_line(PdfCanvas& c, double x_mm, double top_mm, double width_mm, std::string_view text, PdfFont font,
                    PdfAlign align = PdfAlign::Left, double min_pt = 5);

void pdf_line(PdfCanvas& c, double x0_mm, double y0_mm, double x1_mm, double y1_mm);
void pdf_rgb(PdfCanvas& c, double r, double g, double b);
void pdf_new_page(PdfCanvas& c);

// Ends the document; its bytes, or Internal "PDF save: {}".
Result<std::string> pdf_finish(PdfCanvas& c);

}  // namespace tamro
