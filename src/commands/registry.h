// The command table and the one entry point every transport calls.
//
// A command module registers each command with one line naming its body and
// its keyed arguments, in the body's parameter order:
//
//     r.add("get_supplier", get_supplier, key<std::string>("id"));
//     r.add("list_suppliers", list_suppliers, key<std::optional<ListQuery>>("query"));
//
// where the body is   Result<T> get_supplier(Ctx&, std::string id)
// and T is Json, void (replies null), JsonText (the result already written as
// JSON text) or anything nlohmann can turn into JSON.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/context.h"
#include "util/record.h"
#include "util/error.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace tamro {

// One reply to one call. When !ok, `value` is either the {"kind","message"}
// object of an AppError or a plain string (unknown command, bad arguments).
// A result too large to build as a tree comes already written as JSON text
// in `text`, and `value` is then null: read a reply through reply_text or
// reply_json, which give the same either way.
struct Reply {
    bool ok = true;
    Json value;
    std::optional<std::string> text;

    Reply() = default;
    Reply(bool ok_, Json value_) : ok(ok_), value(std::move(value_)) {}
    // A successful result already written as JSON text.
    static Reply written(std::string json) {
        Reply r;
        r.text = std::move(json);
        return r;
    }
};

// The JSON text of the reply's value or error, as every transport sends it.
std::string reply_text(const Reply& r);
// Appends that text to `out`.
void append_reply_text(std::string& out, const Reply& r);
// The reply's value or error as a tree.
Json reply_json(const Reply& r);

Json serialize_app_error(const AppError& e);

// A database failure in the user's words: SQLite's constraint and look-up
// texts ("FOREIGN KEY constraint failed", "UNIQUE constraint failed: t.c",
// "Query returned no rows", ...) become a plain sentence; any other text is
// returned as it is. serialize_app_error words every Db error with it, the
// net under the bodies' own messages.
std::string word_database_text(const std::string& detail);

template <class T>
struct Key {
    const char* name;
};
template <class T>
constexpr Key<T> key(const char* name) {
    return {name};
}

struct CommandEntry {
    std::vector<std::string> keys;  // keyed arguments in decoding order
    std::function<Reply(Ctx&, const Json&)> handler;
};

class Registry {
public:
    template <class Fn, class... K>
    void add(std::string name, Fn fn, Key<K>... keys);

    const CommandEntry* find(std::string_view name) const;
    std::vector<std::string> names() const;
    size_t size() const { return table_.size(); }

private:
    std::map<std::string, CommandEntry, std::less<>> table_;
};

// The table of every command of the program, built once.
const Registry& command_table();

// Runs one call: decodes, runs the body, builds the reply. Calls are
// serialised by a dispatcher lock of its own (bodies take the DbState lock
// themselves). Unknown names reply "Command <name> not found".
Reply dispatch(Ctx& ctx, std::string_view name, const Json& args);

// Same, against a given table (tests).
Reply dispatch_with(const Registry& table, Ctx& ctx, std::string_view name, const Json& args);

// ---- implementation ------------------------------------------------------

std::string argument_failure(std::string_view cmd, std::string_view key, const std::string& reason);

// On failure, `failure` is the reply's error value: the argument failure
// text, or the Validation object of text holding a control character.
template <class T>
bool decode_key(std::string_view cmd, const Json& args, const char* name, T& out, Json& failure) {
    const Json* v = nullptr;
    if (args.is_object()) {
        auto it = args.find(name);
        if (it != args.end()) v = &*it;
    }
    if (!v) {
        if constexpr (is_optional<T>::value) {
            out.reset();
            return true;
        } else {
            failure = argument_failure(cmd, name,
                                       "command " + std::string(cmd) + " missing required key " + name);
            return false;
        }
    }
    if (key_count(args, name) > 1) {
        failure = argument_failure(cmd, name, std::string("duplicate field `") + name + "`");
        return false;
    }
    TextFieldScope scope(name);
    std::optional<std::string> reason = Decoder<T>::decode(*v, out);
    name_control_character(reason, name);
    if (reason) {
        if (is_control_character_reason(*reason)) failure = serialize_app_error(validation(*reason));
        else failure = argument_failure(cmd, name, *reason);
        return false;
    }
    return true;
}

template <class R>
Reply reply_from(Result<R>&& r) {
    if (!r.ok()) return Reply{false, serialize_app_error(r.error())};
    if constexpr (std::is_same_v<R, Json>) return Reply{true, std::move(r).value()};
    else if constexpr (std::is_same_v<R, JsonText>) return Reply::written(std::move(std::move(r).value().text));
    else return Reply{true, Json(std::move(r).value())};
}
inline Reply reply_from(Result<void>&& r) {
    if (!r.ok()) return Reply{false, serialize_app_error(r.error())};
    return Reply{true, nullptr};
}

template <class Fn, class... K>
void Registry::add(std::string name, Fn fn, Key<K>... keys) {
    CommandEntry e;
    (e.keys.emplace_back(keys.name), ...);
    e.handler = [name, fn, keys...](Ctx& ctx, const Json& args) -> Reply {
        std::tuple<K...> vals{};
        Json failure;
        bool good = true;
        std::apply(
            [&](auto&... v) {
                const char* names[] = {keys.name..., nullptr};
                size_t i = 0;
                ((good = good && decode_key(name, args, names[i++], v, failure)), ...);
            },
            vals);
        if (!good) return Reply{false, std::move(failure)};
        return reply_from(std::apply([&](auto&... v) { return fn(ctx, std::move(v)...); }, vals));
    };
    table_[std::move(name)] = std::move(e);
}

}  // namespace tamro
