/*
 * Turns a command name and its JSON arguments into a Reply. dispatch_with looks the name up in a
 * Registry's name-ordered table and runs its handler under one process-wide mutex, turning any
 * std::exception into an error reply. serialize_app_error builds the {"kind","message"} object,
 * rewording SQLite texts through word_database_text and clipping the message. A reply may carry
 * pre-written JSON text instead of a tree, and reply_text, append_reply_text and reply_json read
 * either form the same way.
 */
#include "commands/registry.h"

#include <mutex>

#include "db/sqlite.h"
#include "util/input_limits.h"
#include "util/user_words.h"

namespace tamro {

namespace {

// True only when s begins with all of p; a shorter s compares unequal, so it never matches, and
// position 0 is always in range.
bool starts_with(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// "products.default_rack_id" -> "default rack id"
std::string column_words(const std::string& qualified) {
    // Takes the text after the last dot, or all of it when there is none, so "batch_no" gives
    // "batch no".
    std::string c = qualified.substr(qualified.rfind('.') == std::string::npos ? 0 : qualified.rfind('.') + 1);
    for (char& ch : c)
        if (ch == '_') ch = ' ';
    return c;
}

}  // namespace

std::string word_database_text(const std::string& detail) {
    if (starts_with(detail, "FOREIGN KEY constraint failed")) return "A record this refers to was not found";
    if (detail == db::kNoRows) return "The record was not found";
    if (starts_with(detail, "LIKE or GLOB pattern too complex")) return "The search text is too long";
    if (starts_with(detail, "CHECK constraint failed")) return "A value is out of range";
    const std::string_view unique = "UNIQUE constraint failed: ";
    if (starts_with(detail, unique)) {
        // For a key over several columns only the last is named: "UNIQUE constraint failed:
        // stock.product_id, stock.batch_no" gives "This batch no is already taken"; an index
        // failure has no column to name.
        std::string cols = detail.substr(unique.size());
        if (starts_with(cols, "index ")) return "This value is already taken";
        return "This " + column_words(cols.substr(cols.rfind(", ") == std::string::npos ? 0 : cols.rfind(", ") + 2)) +
               " is already taken";
    }
    const std::string_view not_null = "NOT NULL constraint failed: ";
    // e.g. "NOT NULL constraint failed: products.name" gives "name is required".
    if (starts_with(detail, not_null)) return column_words(detail.substr(not_null.size())) + " is required";
    return detail;
}

// The longest message a reply carries. Each message quotes at most
// kMaxQuotedChars of anything that was sent; this catches a message that
// repeats a value whole all the same, so an error is never megabytes.
constexpr size_t kMaxMessageChars = 1000;

Json serialize_app_error(const AppError& e) {
    Json j = Json::object();
    j["kind"] = kind_name(e.kind);
    if (is_store_damaged(e)) {
        // Our own words, naming the owner's folders, sent whole, and the
        // name the page knows them by.
        j["message"] = e.display();
        j["code"] = kStoreDamagedCode;
        return j;
    }
    // A Db error is rebuilt as an AppError of the same kind, so display() runs on the reworded
    // text; any kind is then clipped to kMaxMessageChars.
    const std::string text =
        e.kind == ErrorKind::Db ? AppError{e.kind, word_database_text(e.detail)}.display() : e.display();
    j["message"] = quoted_input(text, kMaxMessageChars);
    return j;
}

std::string describe_json(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(j.get<int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(j.get<uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + j.dump() + "`";
        case Json::value_t::string:
            // Dumped with the replace handler, so bytes that are not valid UTF-8 become
            // replacement characters instead of making dump throw.
            return "string " + Json(quoted_input(j.get_ref<const std::string&>()))
                                   .dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string argument_failure(std::string_view cmd, std::string_view key, const std::string& reason) {
    std::string s = "invalid args `";
    s += key;
    s += "` for command `";
    s += cmd;
    s += "`: ";
    s += reason;
    return s;
}

std::string reply_text(const Reply& r) { return r.text ? *r.text : json_text(r.value); }

void append_reply_text(std::string& out, const Reply& r) {
    if (r.text) out += *r.text;
    else out += json_text(r.value);
}

// Parses the written text back into a tree so callers see the same Json either way; Json::parse
// throws if that text is not valid JSON.
Json reply_json(const Reply& r) { return r.text ? Json::parse(*r.text) : r.value; }

const CommandEntry* Registry::find(std::string_view name) const {
    // std::less<> lets a string_view search the std::string keys without building a string.
    auto it = table_.find(name);
    return it == table_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    out.reserve(table_.size());
    for (const auto& [k, v] : table_) out.push_back(k);
    return out;
}

Reply dispatch_with(const Registry& table, Ctx& ctx, std::string_view name, const Json& args) {
    static std::mutex dispatcher_mu;  // one call at a time, whatever the transport
    std::lock_guard<std::mutex> g(dispatcher_mu);
    // The mutex is held from the look-up through the whole handler and is shared by every caller,
    // dispatch included. An unknown name replies with a plain string, not an error object.
    const CommandEntry* e = table.find(name);
    if (!e) return Reply{false, Json("Command " + quoted_input(name) + " not found")};
    try {
        return e->handler(ctx, args);
    } catch (const std::exception& ex) {
        // A body must never take the process down; report it like any failure.
        return Reply{false, serialize_app_error(internal(ex.what()))};
    }
}

Reply dispatch(Ctx& ctx, std::string_view name, const Json& args) {
    return dispatch_with(command_table(), ctx, name, args);
}

}  // namespace tamro
