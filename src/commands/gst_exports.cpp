// GST return exports: GSTR-1 (JSON and review CSV), GSTR-3B summary CSV and
// the Tally voucher XML. All of them only read.
#include "commands/all.h"
#include "db/files.h"
#include "domain/gst/gstr1.h"
#include "domain/gst/gstr3b.h"
#include "domain/gst/tally.h"
#include "util/text.h"

namespace tamro {

namespace {

constexpr size_t kPreviewChars = 1500;

Result<Json> export_gstr1_json(Ctx& ctx, GstrExportInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Gstr1Json r, build_gstr1_json(db.conn, input));
    return gstr1_reply(r);
}

Result<std::string> export_gstr1_csv(Ctx& ctx, GstrExportInput input) {
    DbLock db = lock_db(ctx.db);
    return build_gstr1_csv(db.conn, input);
}

Result<std::string> export_gstr3b_csv(Ctx& ctx, GstrExportInput input) {
    DbLock db = lock_db(ctx.db);
    return build_gstr3b_csv(db.conn, input);
}

// Appends to `preview` the part of `chunk` that keeps it within the first
// kPreviewChars characters of the text.
void take_preview(std::string& preview, size_t& chars, std::string_view chunk) {
    for (size_t i = 0; i < chunk.size(); ++i) {
        bool lead = (static_cast<unsigned char>(chunk[i]) & 0xC0) != 0x80;
        if (lead && chars == kPreviewChars) return;
        if (lead) ++chars;
        preview += chunk[i];
    }
}

// Without `targetPath` the XML comes back in the reply. With it, the XML is
// streamed into that file (a year's export is far larger than a reply may
// be) and the reply gives its size and its first characters.
Result<Json> export_tally_xml(Ctx& ctx, TallyExportInput input, std::optional<std::string> targetPath) {
    std::optional<std::string> target = non_empty_trimmed(targetPath);
    DbLock db = lock_db(ctx.db);
    Json reply = Json::object();
    if (!target) {
        std::string xml;
        TRY_ASSIGN(TallyCounts counts, write_tally_xml(db.conn, input, [&](std::string_view piece) -> Status {
                       xml += piece;
                       return {};
                   }));
        reply["xml"] = std::move(xml);
        reply["voucher_count"] = counts.sales + counts.purchases;
        reply["sales_count"] = counts.sales;
        reply["purchase_count"] = counts.purchases;
        return reply;
    }
    db::UserFileWriter file;
    TRY(file.open(ctx.app.data_dir, ctx.db.db_path, *target));
    uint64_t bytes = 0;
    std::string preview;
    size_t preview_chars = 0;
    TRY_ASSIGN(TallyCounts counts, write_tally_xml(db.conn, input, [&](std::string_view piece) -> Status {
                   bytes += piece.size();
                   take_preview(preview, preview_chars, piece);
                   return file.write(piece);
               }));
    TRY(file.commit());
    reply["voucher_count"] = counts.sales + counts.purchases;
    reply["sales_count"] = counts.sales;
    reply["purchase_count"] = counts.purchases;
    reply["bytes"] = bytes;
    reply["preview"] = std::move(preview);
    return reply;
}

}  // namespace

void register_gst_export_commands(Registry& r) {
    r.add("export_gstr1_json", export_gstr1_json, key<GstrExportInput>("input"));
    r.add("export_gstr1_csv", export_gstr1_csv, key<GstrExportInput>("input"));
    r.add("export_gstr3b_csv", export_gstr3b_csv, key<GstrExportInput>("input"));
    r.add("export_tally_xml", export_tally_xml, key<TallyExportInput>("input"),
          key<std::optional<std::string>>("targetPath"));
}

}  // namespace tamro
