// libFuzzer target: any bytes as the manifest text of a pack.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "installation/manifest_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tess::parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
