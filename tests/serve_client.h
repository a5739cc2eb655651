// One command sent to a running `tamro serve` over its loopback address,
// with its token: the reply's envelope, or null when no 200 came back.
#pragma once

#include <httplib.h>

#include <string>

#include "serve_process.h"
#include "util/json.h"

namespace tamro::testing {

inline tamro::Json serve_call(const Server& server, const std::string& cmd, const Json& args = Json::object()) {
    httplib::Client c("127.0.0.1", server.port);
    c.set_read_timeout(60, 0);
    auto res = c.Post(("/api/invoke/" + cmd).c_str(), {{"X-Tamro-Token", server.token}}, args.dump(), "application/json");
    if (!res || res->status != 200) return nullptr;
    return Json::parse(res->body, nullptr, false);
}

}  // namespace tamro::testing
