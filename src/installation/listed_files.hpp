// The files a pack's manifest lists, brought into the run's staging folder: a present copy that
// already matches the listed hash is linked (or copied) from the instance, every other file is
// downloaded side by side and verified. Nothing in the instance itself changes here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "installation/manifest.hpp"
#include "model/event_sink.hpp"
#include "net/http_client.hpp"
#include "utils/result.hpp"

namespace tess {

// A listed file that waits in the staging folder for the run to put it in place.
struct StagedFile {
    std::string path;              // as the manifest writes it ("/"-separated)
    std::filesystem::path staged;  // inside the staging folder
};

struct StagingPlaces {
    std::filesystem::path instance_dir;
    std::filesystem::path staging_dir;  // created (emptied first) by stage_listed_files
};

// Whether the installation places this entry at all: its path must be plain (no "..", no ":",
// not absolute) and name something inside the instance, and the client must not be unsupported.
bool is_installed_entry(const ModrinthFile& file);

// Stages every installed entry, in manifest order in the result. Each reused file sends one
// install-progress with its size; each downloaded chunk sends one with the chunk's length.
// Downloads run `connections` at a time through `session`, whose cancellation they obey.
// Failures are the installation's texts: "Installation cancelled by user", "Error downloading
// file <path>: ..." (also printed), "Not enough disk space: need N MB, M MB free", "Error
// creating parent directory".
Result<std::vector<StagedFile>> stage_listed_files(const ModrinthManifest& manifest, const StagingPlaces& places,
                                                   http::Session& session, EventSink& events, std::size_t connections);

}  // namespace tess
