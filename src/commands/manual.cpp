// The user manual PDF the program carries, written where the user chose.
#include "commands/all.h"
#include "db/files.h"
#include "domain/printing/manual.h"
#include "util/user_words.h"

namespace tamro {

namespace {

// The store's own files are refused in the guard's words and a full disk in
// the usual words; any other failure is the system's, after "write manual: ". The file is written whole beside
// the target and renamed over it, so a failed write leaves the old one.
Result<std::string> save_user_manual_pdf(Ctx& ctx, std::string target_path) {
    Status st = db::write_user_file(ctx.app.data_dir, ctx.db.db_path, target_path, user_manual_pdf());
    if (!st.ok()) {
        if (st.error().kind == ErrorKind::Validation || is_disk_full(st.error())) return st.error();
        return internal("write manual: " + st.error().detail);
    }
    return target_path;
}

}  // namespace

void register_manual_commands(Registry& r) {
    r.add("save_user_manual_pdf", save_user_manual_pdf, key<std::string>("targetPath"));
}

}  // namespace tamro
