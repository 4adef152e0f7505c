#include "utils/time_text.hpp"

#include <ctime>

namespace tess {

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    auto seconds_part = floor<seconds>(since_epoch);
    auto nanos = (since_epoch - seconds_part).count();
    std::time_t whole = static_cast<std::time_t>(seconds_part.count());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &whole);
#else
    gmtime_r(&whole, &utc);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string text = stamp;
    if (nanos != 0) {
        char fraction[32];
        if (nanos % 1000000 == 0) std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(nanos / 1000000));
        else if (nanos % 1000 == 0) std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1000));
        else std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
        text += fraction;
    }
    return text + "+00:00";
}

std::string rfc3339_utc_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace tess
