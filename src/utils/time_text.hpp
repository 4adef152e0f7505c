// Times as RFC 3339 text in UTC: "2025-03-01T17:04:09.123456700+00:00". The fraction has 3, 6
// or 9 digits, the fewest that show the value exactly, and is left out when it is zero.
#pragma once

#include <chrono>
#include <string>

namespace tess {

std::string rfc3339_utc(std::chrono::system_clock::time_point time);
std::string rfc3339_utc_now();

}  // namespace tess
