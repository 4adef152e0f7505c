// A file that a download writes chunk by chunk: no buffer of its own, so each chunk is one
// complete write and nothing of the body is held in memory. Failures carry the system's text.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

#include "utils/result.hpp"

namespace tess::net {

class ChunkFile {
public:
    // Creates the file, or truncates it when it exists.
    Status create(const std::filesystem::path& path);
    Status write(std::string_view chunk);
    void close();

private:
    std::ofstream out_;
};

}  // namespace tess::net
