/*
 * Produces the two settings from the JSON text built into the program, or from a text set by
 * replace_config_text. When that text does not parse, it logs an error and falls back to the
 * defaults.
 */
#include "runtime/config.hpp"

#include <optional>

#include "build_settings.hpp"
#include "runtime/logging.hpp"
#include "utils/json.hpp"

namespace tess {
namespace {

// The function-local static exists before first use; while it is empty the build's text is used.
std::optional<std::string>& replaced_text() {
    static std::optional<std::string> text;
    return text;
}

}  // namespace

void replace_config_text(std::string text) { replaced_text() = std::move(text); }

Result<ModrinthConfig> parse_modrinth_config(std::string_view text) {
    auto document = parse_json(text, DuplicateMembers::remember);
    if (!document) return document.failure();
    auto record = JsonRecord::from(*document, "ModrinthConfig");
    if (!record) return record.failure();
    auto disable = record->boolean({"disableModrinthApi"});
    if (!disable) return disable.failure();
    auto cdn = record->text({"modrinthCdnUrl"});
    if (!cdn) return cdn.failure();
    return ModrinthConfig{*disable, std::move(*cdn)};
}

ModrinthConfig load_config() {
    // The override is read on each call, so a replacement applies to every later load.
    std::string_view text = replaced_text() ? std::string_view(*replaced_text()) : build::config_text;
    auto config = parse_modrinth_config(text);
    if (config) return std::move(config).value();
    log::error("Failed to parse config.json: " + config.error() + ", using defaults");
    return ModrinthConfig{};
}

}  // namespace tess
