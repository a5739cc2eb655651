// The user manual PDF the program carries: drawn at build time by
// tools/manual_pdf.cpp from the help page's data (ui/src/help/manual.json).
#pragma once

#include <string_view>

namespace tamro {

std::string_view user_manual_pdf();

}  // namespace tamro
