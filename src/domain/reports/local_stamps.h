// The store's local date and hour of many row time stamps in a row: the
// zone's offset is looked up once per UTC hour instead of once per stamp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamro {

class LocalStamps {
public:
    LocalStamps();
    // As local_hour_of and local_date_of (util/time.h), the same answers.
    std::optional<int> hour(std::string_view stamp);
    std::string date(std::string_view stamp);

private:
    // Local seconds since the epoch of a valid stamp; none for other text.
    std::optional<long long> local_seconds(std::string_view stamp);
    std::string hour_key_;             // "YYYY-MM-DDTHH" of the cached hour
    std::optional<long> offset_;       // none when the offset changes within that hour
};

}  // namespace tamro
