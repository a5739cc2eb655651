// The program's log: one line per event, to the day's file
// logs/tamro.log.YYYY-MM-DD (UTC day) and to stderr.
//
//   log::info("tamro_lib", "opening database", {{"db_path", path}});
//
// Level filter from $TAMRO_LOG (trace, debug, info, warn, error, critical,
// off); unset or unparsable means info.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tamro::log {

struct Field {
    std::string_view name;
    std::string value;
    // Written to the day's file only, never on the console: detail for
    // whoever looks into a fault (a library's findings) beside a line the
    // user may read.
    bool file_only = false;
};
inline Field file_only(std::string_view name, std::string value) { return Field{name, std::move(value), true}; }

enum class Level { Trace, Debug, Info, Warn, Error, Critical, Off };

// Installs the process-wide logger. logs_dir may be empty or unusable: the
// console still gets every event. Safe to call more than once.
void init(const std::string& logs_dir);

// Level parsed from text; nullopt-like Info fallback for unknown text.
Level parse_level(std::string_view text, bool* ok = nullptr);

void event(Level lvl, std::string_view target, std::string_view msg, std::initializer_list<Field> fields = {});

// An event for the day's file only: what the user is told in words of its
// own (a start-up notice on standard error or in the window) is kept there
// in full, and not said twice on the console.
void to_file(Level lvl, std::string_view target, std::string_view msg, std::initializer_list<Field> fields = {});

inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { event(Level::Trace, t, m, f); }
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { event(Level::Debug, t, m, f); }
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { event(Level::Info, t, m, f); }
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { event(Level::Warn, t, m, f); }
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { event(Level::Error, t, m, f); }

// Name of the day's log file for a UTC date "YYYY-MM-DD".
std::string file_name_for(std::string_view utc_date);

}  // namespace tamro::log
