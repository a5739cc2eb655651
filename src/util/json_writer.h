// JSON text written straight into a string, for replies too large to build
// as a tree first (hundreds of thousands of rows). The bytes are exactly
// those json_text gives for the same value: compact, keys in the order
// written, UTF-8 kept as it is, control characters escaped, and each invalid
// UTF-8 sequence replaced by U+FFFD.
//
// How a reply is written, one way for each kind:
//   * A reply that grows with the store (a report's rows over a period, a
//     register, an export) is written by JsonWriter and returned as
//     JsonText, with no tree in between. The fixed keys of its rows are
//     written_key fragments, spelt once (a literal such as R"("id":)" or
//     made by append_json_string), never assembled per row.
//   * Every other reply (one record, a page of a list, a summary) is a Json
//     tree made by the record's to_json, which adds the fields in the order
//     the struct declares them with JsonObjectWriter (util/json.h). A reply
//     that is no record (a count, an acknowledgement) is a Json literal.
// A file may hold replies of both kinds; one reply is never part tree, part
// text, except through JsonWriter::value for a small part beside the rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.h"

namespace tamro {

// Compact JSON text of a tree; invalid UTF-8 inside strings is replaced,
// never thrown. The one spelling of every reply.
std::string json_text(const Json& j);

// Appends `s` as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view s);

// A command's result already written as JSON text (see JsonWriter).
struct JsonText {
    std::string text;
};

// Where a reply too long to hold whole goes while it is written: the
// transport's own output (standard output, a socket). A body writing such a
// reply hands its text on in pieces (pass_on) and returns only the rest as
// its JsonText; the pieces, in order, and then the rest make the reply.
class TextSink {
public:
    virtual ~TextSink() = default;
    // Takes the next piece. False when no one reads the reply any more: the
    // writer may stop.
    virtual bool take(std::string_view piece) = 0;
};

// The size of the pieces a long reply is handed on in.
inline constexpr size_t kReplyPiece = 1u << 20;

// Hands `text` on to `sink` and empties it once it holds `at_least` bytes;
// with no sink the text grows whole. False when the sink takes no more.
inline bool pass_on(std::string& text, TextSink* sink, size_t at_least = kReplyPiece) {
    if (!sink || text.size() < at_least) return true;
    const bool taken = sink->take(text);
    text.clear();
    return taken;
}

// Writes values in order; commas and colons are placed by the writer.
//
//     JsonWriter w(out);
//     w.begin_object().key("rows").begin_array();
//     ... w.begin_object().key("id").string(id).key("qty").number(q).end_object();
//     w.end_array().end_object();
//
// Keys are written as given: the caller keeps them distinct.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    JsonWriter& begin_object() {
        separate();
        out_ += '{';
        first_ = true;
        return *this;
    }
    JsonWriter& end_object() {
        out_ += '}';
        first_ = false;
        return *this;
    }
    JsonWriter& begin_array() {
        separate();
        out_ += '[';
        first_ = true;
        return *this;
    }
    JsonWriter& end_array() {
        out_ += ']';
        first_ = false;
        return *this;
    }
    JsonWriter& key(std::string_view k) {
        separate();
        append_json_string(out_, k);
        out_ += ':';
        first_ = true;  // the value follows without a comma
        return *this;
    }
    // A key given as the JSON text key() would write, colon included
    // ("\"id\":"): the fixed keys of a reply of many rows, written without
    // escaping them again on every row.
    JsonWriter& written_key(std::string_view key_text) {
        separate();
        out_.append(key_text);
        first_ = true;
        return *this;
    }
    JsonWriter& string(std::string_view s) {
        separate();
        append_json_string(out_, s);
        return *this;
    }
    JsonWriter& number(int64_t n);
    JsonWriter& boolean(bool b) {
        separate();
        out_ += b ? "true" : "false";
        return *this;
    }
    JsonWriter& null() {
        separate();
        out_ += "null";
        return *this;
    }
    // Any tree, as json_text writes it (numbers with a fraction included).
    JsonWriter& value(const Json& j) {
        separate();
        out_ += json_text(j);
        return *this;
    }

private:
    void separate() {
        if (!first_) out_ += ',';
        first_ = false;
    }
    std::string& out_;
    bool first_ = true;
};

}  // namespace tamro
