// Build-time generator of the user manual PDF that the program carries.
//
//   tamro_manual_pdf <manual.json> <out.pdf>
//
// Draws the help page's manual (ui/src/help/manual.json: title, subtitle and
// sections with where, intro, steps and tips) on A4 pages with cairo and
// Pango in Noto Sans, whose Devanagari face HarfBuzz shapes. The icons of
// the page are left out: the PDF carries no emoji font.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "domain/printing/pdf_canvas.h"
#include "util/json.h"

using namespace tamro;

namespace {

// Page geometry in millimetres on A4, measured up from the page foot: blocks start at kTop and
// move down, and none may end below kBottom, which stays clear of the footer at 16 and 11 mm.
constexpr double kW = 210, kH = 297, kLeft = 18, kRight = 192, kTop = 279, kBottom = 22;
const char* kFamily = "Noto Sans, Noto Sans Devanagari";

// Every text run uses this one family list, so Latin and Devanagari text share a single font
// setting.
PdfFont font(bool bold, double size) { return PdfFont{bold, size, kFamily}; }

// Writer carries the running y and page number across all blocks; it draws on a canvas that main
// owns.
struct Writer {
    PdfCanvas& c;
    double y = kTop;  // the next block's top
    int page = 1;

    void footer() {
        // The footer is grey and resets the colour to black afterwards, so anything drawn after a
        // page break comes out black.
        pdf_rgb(c, 0.4, 0.4, 0.4);
        pdf_line(c, kLeft, 16, kRight, 16);
        pdf_text(c, kLeft, 11, "Tamro — User Manual", font(false, 8));
        pdf_text(c, kRight, 11, std::to_string(page), font(false, 8), PdfAlign::Right);
        pdf_rgb(c, 0, 0, 0);
    }
    // The footer is drawn before the break, so it lands on the page being left; the last page's
    // footer comes from the call at the end of main.
    void new_page() {
        footer();
        pdf_new_page(c);
        ++page;
        y = kTop;
    }
    // For example, y = 30 and h = 10 leaves 20, below kBottom (22), so the block moves to a new
    // page; a block taller than a whole page still overruns.
    void need(double h) {
        if (y - h < kBottom) new_page();
    }
    // A wrapped block whose top is at y; moves y below it.
    void block(double x, double width, const std::string& text, PdfFont f, double gap_after) {
        double h = pdf_paragraph_height(c, width, text, f);
        need(h);
        // Points become millimetres (25.4/72), and 0.95 of the size puts the first baseline under
        // y; at 10 pt this is about 3.35 mm.
        double ascent = f.size_pt * 25.4 / 72 * 0.95;
        pdf_paragraph(c, x, y - ascent, width, text, f);
        y -= h + gap_after;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tamro_manual_pdf <manual.json> <out.pdf>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream ss;
    ss << in.rdbuf();
    Json m = Json::parse(ss.str());

    auto opened = pdf_open(kW, kH, m.at("title").get<std::string>());
    if (!opened.ok()) {
        std::cerr << opened.error().detail << "\n";
        return 1;
    }
    PdfCanvas c = *opened;
    Writer w{c};
    double width = kRight - kLeft;

    w.block(kLeft, width, m.at("title"), font(true, 20), 3);
    w.block(kLeft, width, m.at("subtitle"), font(false, 11), 4);
    // A rule under the subtitle at the current y, then a 6 mm gap before the first section.
    pdf_line(c, kLeft, w.y, kRight, w.y);
    w.y -= 6;

    int n = 0;
    for (const Json& s : m.at("sections")) {
        ++n;
        std::string heading = std::to_string(n) + ". " + s.at("title").get<std::string>();
        std::string where = "कहाँ मिलेगा: " + s.at("where").get<std::string>();
        // A heading never stands alone at the foot of a page.
        const Json& steps = s.at("steps");
        std::string first = steps.empty() ? std::string() : "1. " + steps[0].get<std::string>();
        // Heading, "where" line and first step are measured together, plus 8 mm for the gaps
        // between them, so a page break moves all three.
        double keep = pdf_paragraph_height(c, width, heading, font(true, 14)) +
                      pdf_paragraph_height(c, width, where, font(false, 9)) +
                      pdf_paragraph_height(c, width - 8, first, font(false, 10)) + 8;
        w.need(keep);
        w.block(kLeft, width, heading, font(true, 14), 1.5);
        pdf_rgb(c, 0.1, 0.3, 0.6);
        w.block(kLeft, width, where, font(false, 9), 2);
        pdf_rgb(c, 0, 0, 0);
        if (s.contains("intro")) w.block(kLeft, width, s["intro"], font(false, 10), 2);
        int k = 0;
        for (const Json& step : steps) {
            ++k;
            std::string text = step;
            // Steps are drawn by hand: the number is right-aligned at 6 mm, and the text is
            // indented 8 mm on the same first baseline.
            double h = pdf_paragraph_height(c, width - 8, text, font(false, 10));
            w.need(h);
            double ascent = 10 * 25.4 / 72 * 0.95;
            pdf_text(c, kLeft + 6, w.y - ascent, std::to_string(k) + ".", font(true, 10), PdfAlign::Right);
            pdf_paragraph(c, kLeft + 8, w.y - ascent, width - 8, text, font(false, 10));
            w.y -= h + 1.2;
        }
        if (s.contains("tips")) {
            w.y -= 1;
            for (const Json& tip : s["tips"]) {
                // The colour is set inside the loop because a page break in block draws the
                // footer, which resets the colour to black.
                pdf_rgb(c, 0.55, 0.35, 0);
                w.block(kLeft + 2, width - 2, "सुझाव: " + tip.get<std::string>(), font(false, 9.5), 1);
                pdf_rgb(c, 0, 0, 0);
            }
        }
        w.y -= 5;
    }
    w.block(kLeft, width, "कोई सवाल रह गया? Settings → Store Info में दिए support contact पर पूछें।", font(false, 10), 0);
    // new_page only draws footers for pages it leaves, so the last page needs this call.
    w.footer();

    auto bytes = pdf_finish(c);
    if (!bytes.ok()) {
        std::cerr << bytes.error().detail << "\n";
        return 1;
    }
    // The PDF is written to a side file and then renamed, so a failed write never replaces
    // argv[2].
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << *bytes;
        if (!out) {
            std::cerr << "cannot write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::cerr << "cannot rename " << tmp << "\n";
        return 1;
    }
    return 0;
}
