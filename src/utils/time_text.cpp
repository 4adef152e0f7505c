/*
 * Formats a time point as UTC text in RFC 3339 form. It splits the time into whole seconds and a
 * nanosecond remainder, derives the calendar date and the time of day from the seconds, and adds
 * the shortest exact fraction.
 */
#include "utils/time_text.hpp"

#include <cstdio>

namespace tess {

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    // floor rather than truncation keeps the nanosecond remainder non-negative for times before
    // the epoch, so the date and clock fields stay in range.
    auto seconds_part = floor<seconds>(since_epoch);
    auto nanos = (since_epoch - seconds_part).count();
    const auto day = floor<days>(seconds_part);
    const year_month_day date{sys_days(day)};
    const hh_mm_ss clock{seconds_part - day};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string text = stamp;
    if (nanos != 0) {
        char fraction[32];
        // Example: 120000000 ns is a whole number of milliseconds and gives ".120", while
        // 123456700 ns is not a whole number of microseconds and gives ".123456700".
        if (nanos % 1000000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(nanos / 1000000));
        else if (nanos % 1000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1000));
        else
            std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
        text += fraction;
    }
    // The offset is always written as "+00:00", never as "Z".
    return text + "+00:00";
}

std::string rfc3339_utc_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace tess
