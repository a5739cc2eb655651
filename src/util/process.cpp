#include "util/process.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tamro {

std::optional<ProcessStat> process_stat(int64_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!f || !std::getline(f, line)) return std::nullopt;
    const size_t close = line.rfind(')');  // the name in parentheses may hold blanks
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    ProcessStat out;
    std::string field;
    if (!(rest >> field) || field.size() != 1) return std::nullopt;
    out.state = field[0];
    for (int n = 4; n < 22 && (rest >> field); ++n) {}
    if (!(rest >> out.start)) return std::nullopt;
    return out;
}

}  // namespace tamro
