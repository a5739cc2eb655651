/*
 * Reads CSV with a state machine that takes one byte at a time over a buffer that slides forward.
 * feed() appends bytes, settles the byte-order mark, runs the machine and then drops any buffered
 * text that can no longer be read again; finish() closes whatever record is still open. In run(),
 * open_field, end_field and end_record build the shared rec_ in place and hand it to the sink,
 * while bad_quote reports an unreadable record and may rewind pos_. pos_, rec_start_,
 * rec_next_line_ and no_span_until_ are offsets in the whole text, and subtracting base_ turns
 * them into buf_ indices. Once the sink returns false, stopped_ makes later feed and run calls do
 * nothing.
 */
#include "util/csv.h"

#include <algorithm>
#include <utility>

#include "util/utf8.h"

namespace tamro {

// The fault wins when it is set, and bad_quote clears bad_field whenever it sets one.
std::string unreadable_reason(const CsvRecord& r) {
    if (!r.fault.empty()) return r.fault;
    return "field " + std::to_string(r.bad_field) + " is not valid UTF-8 text";
}

CsvReader::CsvReader(Sink sink, bool check_utf8) : sink_(std::move(sink)), check_utf8_(check_utf8) {}

Status CsvReader::feed(const char* data, size_t n) {
    if (stopped_) return {};
    buf_.append(data, n);
    if (!started_) {
        // Hold the first bytes until we know whether they are a byte-order mark.
        static constexpr std::string_view kBom = "\xEF\xBB\xBF";
        // While the buffer holds only one or two bytes that match the start of the mark, nothing
        // is read yet. A first byte that differs from the mark settles the question at once.
        if (buf_.size() < 3 && kBom.substr(0, buf_.size()) == buf_) return {};
        started_ = true;
        // The mark is erased while base_ is still 0, so every later offset counts from the byte
        // after it.
        if (std::string_view(buf_).substr(0, 3) == kBom) buf_.erase(0, 3);
    }
    run();
    // Keep only what may be read again: the open record, whose quote may
    // still turn out not to close.
    const uint64_t keep = in_record() ? rec_start_ : pos_;
    if (keep > base_) {
        buf_.erase(0, keep - base_);
        base_ = keep;
    }
    return {};
}

Status CsvReader::finish() {
    started_ = true;  // fewer than three bytes, each the start of a mark: they are text
    // This loops because bad_quote may rewind to the record's second line, and the rest of the
    // buffer then has to be read again.
    for (;;) {
        run();
        if (stopped_) return {};
        switch (state_) {
            case State::kRecordStart:
            case State::kSkipLine: return {};
            case State::kFieldStart:
                // A record ending in a comma, such as a, gets its last empty field here.
                open_field();
                end_field();
                end_record();
                return {};
            case State::kUnquoted:
                // Trailing spaces are cut here, as they would be at a comma, since no line end
                // came to trigger the cut in run().
                rec_.fields[rec_.size].resize(rec_.fields[rec_.size].size() - trailing_spaces_);
                [[fallthrough]];
            // The closing quote was the last byte, or only spaces followed it, so the field is
            // complete.
            case State::kQuoteSeen:
            case State::kAfterQuote:
                end_field();
                end_record();
                return {};
            case State::kQuoted:
                // The text ended inside quotes; read on after the record's
                // first line when it ran over several.
                bad_quote();
                // pos_ moves back only when the quote had run over a line end. Otherwise the state
                // is kSkipLine at the end of the text, and there is nothing left to read.
                if (pos_ < base_ + buf_.size()) continue;
                return {};
        }
    }
}

void CsvReader::advance(char c) {
    ++pos_;
    // A CR always counts as a line end, while an LF counts only when it does not follow a CR, so
    // CRLF adds one line.
    if ((c == '\n' && prev_ != '\r') || c == '\r') ++line_;
    prev_ = c;
}

std::string& CsvReader::open_field() {
    // fields is reused across records and only grows, so slots keep the capacity they had in
    // earlier records.
    if (rec_.fields.size() <= rec_.size) rec_.fields.emplace_back();
    std::string& f = rec_.fields[rec_.size];
    f.clear();
    return f;
}

void CsvReader::end_field() {
    // size is incremented before the check, so bad_field is 1-based: a bad first field gives 1.
    // Only the first bad field is kept.
    const std::string& f = rec_.fields[rec_.size++];
    if (check_utf8_ && rec_.bad_field == 0 && !is_utf8(f)) rec_.bad_field = rec_.size;
}

void CsvReader::end_record() {
    state_ = State::kRecordStart;
    rec_.line = rec_line_;
    // rec_ may still hold the fault of an earlier record reported by bad_quote.
    rec_.fault.clear();
    if (!sink_(rec_)) stopped_ = true;
}

void CsvReader::bad_quote() {
    // An unreadable record reaches the sink with no fields.
    rec_.size = 0;
    rec_.bad_field = 0;
    rec_.line = rec_line_;
    rec_.fault = "line " + std::to_string(rec_line_) + ": a quote is not closed";
    if (!sink_(rec_)) stopped_ = true;
    if (rec_next_line_ != 0) {
        // It ran over line ends: go on with the line after its first, and
        // read up to here again without letting a quote run over a line end.
        no_span_until_ = std::max(no_span_until_, pos_);
        // For a CRLF inside quotes, rec_next_line_ points at the LF and prev_ becomes CR, so
        // advance() does not count that LF as a second line.
        pos_ = rec_next_line_;
        line_ = rec_line_ + 1;
        prev_ = rec_next_prev_;
        state_ = State::kRecordStart;
    } else {
        // With no line end inside the record, the rest of this line is skipped.
        state_ = State::kSkipLine;
    }
}

// The caller moves pos_ past the run itself. line_ needs no update for these bytes because the run
// holds no line end. An unquoted run does not stop at a quote, so a quote there stays text.
std::string_view CsvReader::text_run(bool quoted) const {
    const char* b = buf_.data() + (pos_ - base_);
    const char* e = buf_.data() + buf_.size();
    const char stop = quoted ? '"' : ',';
    const char* p = b;
    while (p < e && *p != stop && *p != '\n' && *p != '\r') ++p;
    return std::string_view(b, static_cast<size_t>(p - b));
}

void CsvReader::run() {
    while (!stopped_ && pos_ < base_ + buf_.size()) {
        const char c = buf_[pos_ - base_];
        const bool eol = c == '\n' || c == '\r';
        switch (state_) {
            case State::kRecordStart:
                // break moves on through advance(c) at the bottom. continue looks at the same byte
                // again in the new state.
                if (c == ' ' || c == '\t' || eol) break;  // blank lines, spaces before a record
                // The record starts at its first byte that is not a space.
                rec_start_ = pos_;
                rec_line_ = line_;
                rec_next_line_ = 0;
                rec_.size = 0;
                rec_.bad_field = 0;
                state_ = State::kFieldStart;
                continue;
            case State::kFieldStart:
                if (c == ' ' || c == '\t') break;
                open_field();
                if (c == '"') {
                    state_ = State::kQuoted;
                    break;
                }
                if (eol || c == ',') {  // an empty field
                    end_field();
                    if (eol) end_record();
                    break;
                }
                trailing_spaces_ = 0;
                state_ = State::kUnquoted;
                continue;
            case State::kUnquoted: {
                std::string& f = rec_.fields[rec_.size];
                if (c == ',' || eol) {
                    // For ab followed by two spaces and a comma, trailing_spaces_ is 2 and the
                    // field is cut to ab.
                    f.resize(f.size() - trailing_spaces_);
                    end_field();
                    if (eol) end_record();
                    else state_ = State::kFieldStart;
                    break;
                }
                // The text up to the next comma or line end at once.
                const std::string_view run = text_run(false);
                f.append(run);
                size_t spaces = 0;
                while (spaces < run.size() && (run[run.size() - 1 - spaces] == ' ' || run[run.size() - 1 - spaces] == '\t'))
                    ++spaces;
                // A run ends before a comma or line end only at the end of the buffer. So ab plus
                // a space fed first, and then two spaces and a comma, count 1 and then 1+2 = 3
                // trailing spaces.
                trailing_spaces_ = spaces == run.size() ? trailing_spaces_ + spaces : spaces;
                pos_ += run.size();
                prev_ = run.back();
                continue;
            }
            case State::kQuoted:
                if (c == '"') {
                    state_ = State::kQuoteSeen;
                    break;
                }
                if (eol) {
                    // Inside text already read by a record that failed, a line end inside quotes
                    // fails this record as well.
                    if (pos_ < no_span_until_) {
                        bad_quote();
                        continue;
                    }
                    // Only the first line end inside the quotes is kept, as the point to resume
                    // from.
                    if (rec_next_line_ == 0) {
                        rec_next_line_ = pos_ + 1;
                        rec_next_prev_ = c;
                    }
                    rec_.fields[rec_.size].push_back(c);
                    break;
                } else {
                    // The text up to the next quote or line end at once.
                    const std::string_view run = text_run(true);
                    rec_.fields[rec_.size].append(run);
                    pos_ += run.size();
                    prev_ = run.back();
                    continue;
                }
            case State::kQuoteSeen:
                // A doubled quote is a single literal quote.
                if (c == '"') {
                    rec_.fields[rec_.size].push_back('"');
                    state_ = State::kQuoted;
                    break;
                }
                state_ = State::kAfterQuote;
                continue;
            case State::kAfterQuote:
                if (c == ' ' || c == '\t') break;
                if (c == ',' || eol) {
                    end_field();
                    if (eol) end_record();
                    else state_ = State::kFieldStart;
                    break;
                }
                // Text after the closing quote, as in "ab"c, makes the whole record unreadable.
                bad_quote();
                continue;
            case State::kSkipLine:
                if (eol) {
                    // The line end itself is left for kRecordStart, which skips it.
                    state_ = State::kRecordStart;
                    continue;
                }
                break;
        }
        advance(c);
    }
}

Status read_csv_text(std::string_view bytes, const CsvReader::Sink& sink) {
    // check_utf8 takes its default of true here. finish() ends a last record that has no line end.
    CsvReader reader(sink);
    TRY(reader.feed(bytes.data(), bytes.size()));
    return reader.finish();
}

}  // namespace tamro
