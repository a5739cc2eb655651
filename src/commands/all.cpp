// Every command module registers its commands here, once.
#include "commands/all.h"

namespace tamro {

const Registry& command_table() {
    static const Registry table = [] {
        Registry r;
        register_setup_commands(r);
        return r;
    }();
    return table;
}

}  // namespace tamro
