// The signed-in user, held in memory for the life of the process.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tamro {

struct AuthState {
    std::mutex mu;
    std::optional<std::string> user_id;  // none until someone signs in
};

}  // namespace tamro
