// Reading CSV text: a push reader that tells each record, or why a record
// cannot be read and where it starts, and goes on with the next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tamro {

// One record as read: its fields untrimmed; `bad_field` names the first field
// (1-based) that is not valid UTF-8, when the reader checks that; `fault`
// says why a record cannot be read at all ("line 2: a quote is not closed"),
// its fields being none.
struct CsvRecord {
    std::vector<std::string> fields;  // only the first `size` are this record's
    size_t size = 0;
    size_t bad_field = 0;
    int64_t line = 0;  // the line the record starts on, 1 for the first
    std::string fault;

    std::string_view field(size_t i) const { return i < size ? std::string_view(fields[i]) : std::string_view(); }
    bool unreadable() const { return bad_field != 0 || !fault.empty(); }
};

// Why an unreadable record cannot be read: its fault, or the field that is
// not UTF-8 ("field 2 is not valid UTF-8 text").
std::string unreadable_reason(const CsvRecord& r);

// A push reader: feed bytes in any pieces, then finish; every record goes to
// the sink, which returns false to stop. Fields are separated by commas and
// may be quoted ("" inside for a quote), a quoted field holding commas,
// quotes and line breaks; a quote inside an unquoted field is text. Spaces
// and tabs around a field are dropped. Records end with LF, CRLF or CR;
// blank lines are skipped; a UTF-8 byte-order mark at the very start is
// dropped.
//
// A quoted field must end where its field does: its closing quote followed
// by a comma, a line end or the end of the text. One that does not (text
// after the closing quote, or no closing quote at all) makes its record
// unreadable, told by the line the record starts on, and never takes the
// records after it: reading goes on with the next line after that one,
// even when the quote had run on over later lines. Those lines are read
// again with no quoted field running over a line end, so that no text is
// read more than twice.
//
// (libcsv runs such a quote on to the next quote in the file, taking every
// record between into one field, and tells neither where a record starts
// nor how to go on after a fault: hence a reader of our own.)
class CsvReader {
public:
    using Sink = std::function<bool(const CsvRecord&)>;
    explicit CsvReader(Sink sink, bool check_utf8 = true);
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    Status feed(const char* data, size_t n);
    Status finish();
    bool stopped() const { return stopped_; }

private:
    enum class State { kRecordStart, kFieldStart, kUnquoted, kQuoted, kQuoteSeen, kAfterQuote, kSkipLine };
    void run();
    void advance(char c);
    std::string_view text_run(bool quoted) const;
    std::string& open_field();
    void end_field();
    void end_record();
    void bad_quote();
    bool in_record() const { return state_ != State::kRecordStart && state_ != State::kSkipLine; }

    Sink sink_;
    bool check_utf8_;
    bool stopped_ = false;
    bool started_ = false;  // the byte-order mark question is settled
    std::string buf_;       // the text from the start of the open record (or from the next byte) on
    uint64_t base_ = 0;     // the offset in the text of buf_[0]
    uint64_t pos_ = 0;      // the offset of the next byte to read
    int64_t line_ = 1;      // its line
    char prev_ = 0;         // the byte before it: an LF after a CR ends the same line
    State state_ = State::kRecordStart;
    uint64_t rec_start_ = 0;      // the open record's first byte
    int64_t rec_line_ = 0;        // its line
    uint64_t rec_next_line_ = 0;  // the offset after its first line end (inside quotes); 0 while none
    char rec_next_prev_ = 0;      // that line end's byte
    size_t trailing_spaces_ = 0;  // at the end of the open unquoted field
    uint64_t no_span_until_ = 0;  // before this offset a quoted field may not run over a line end
    CsvRecord rec_;
};


// Reads CSV text from start to end.
Status read_csv_text(std::string_view bytes, const CsvReader::Sink& sink);

}  // namespace tamro
