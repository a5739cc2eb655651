// Registration functions of the command modules, one per area.
#pragma once

#include "commands/registry.h"

namespace tamro {

void register_setup_commands(Registry& r);

}  // namespace tamro
