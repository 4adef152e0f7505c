/*
 * Finds a .env file by walking up from the working directory, parses its NAME=VALUE lines, and
 * passes each pair to set_env_if_unset. parse_dotenv splits the text into lines, drops an "export
 * " prefix and checks the name with is_name_char. It then hands the rest of the line to
 * parse_value, which reads single-quoted, double-quoted with escapes, or bare values with a
 * trailing comment. The first bad line ends the parse with its line number, so no variable is set
 * from a file that has any error.
 */
#include "runtime/dotenv.hpp"

#include <system_error>

#include "platform/file_system.hpp"
#include "platform/platform.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

// A name starts with a letter or underscore; later characters may also be digits or dots, so
// "A.B1" is valid and "1A" is not.
bool is_name_char(char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return letter || (!first && ((c >= '0' && c <= '9') || c == '.'));
}

// Only spaces and tabs are removed, plus a carriage return at the end, so CRLF lines lose their
// "\r".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

Result<std::string> parse_value(std::string_view raw) {
    raw = trim(raw);
    if (raw.empty()) return std::string();
    if (raw.front() == '\'') {
        auto close = raw.find('\'', 1);
        if (close == std::string_view::npos) return fail("unterminated single-quoted value");
        // The text between the first two quotes is taken as is, with no escapes; anything after
        // the closing quote is dropped.
        return std::string(raw.substr(1, close - 1));
    }
    if (raw.front() == '"') {
        std::string value;
        for (size_t i = 1; i < raw.size(); ++i) {
            char c = raw[i];
            // The first unescaped quote ends the value; the rest of the line is dropped.
            if (c == '"') return value;
            // A backslash as the last character has nothing to escape and falls through to be kept
            // as a plain character.
            if (c == '\\' && i + 1 < raw.size()) {
                char e = raw[++i];
                switch (e) {
                    case 'n': value += '\n'; break;
                    case 't': value += '\t'; break;
                    case 'r': value += '\r'; break;
                    default: value += e; break;
                }
            } else {
                value += c;
            }
        }
        return fail("unterminated double-quoted value");
    }
    // Only a "#" after a space starts a comment, so "a#b" stays whole while "abc  # note" yields
    // "abc".
    auto comment = raw.find(" #");
    if (comment != std::string_view::npos) raw = trim(raw.substr(0, comment));
    return std::string(raw);
}

}  // namespace

Result<EnvEntries> parse_dotenv(std::string_view text) {
    EnvEntries entries;
    size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // With no newline left, the rest of the text is the last line and the loop ends after it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        // rfind at position 0 is a prefix test; 7 is the length of "export ".
        if (line.rfind("export ", 0) == 0) line = trim(line.substr(7));
        auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            return fail("line " + std::to_string(line_number) + ": expected NAME=VALUE");
        }
        std::string_view name = trim(line.substr(0, equals));
        bool valid = !name.empty();
        for (size_t i = 0; valid && i < name.size(); ++i) valid = is_name_char(name[i], i == 0);
        if (!valid) return fail("line " + std::to_string(line_number) + ": invalid variable name");
        auto value = parse_value(line.substr(equals + 1));
        if (!value) return fail("line " + std::to_string(line_number) + ": " + value.error());
        // Entries keep file order, and a name that appears twice is kept twice.
        entries.emplace_back(std::string(name), std::move(*value));
    }
    return entries;
}

Result<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
    std::filesystem::path dir = start;
    while (true) {
        auto candidate = dir / ".env";
        // A folder named ".env" (a Python virtual environment, say) is not the file.
        std::error_code ec;
        const auto status = std::filesystem::status(candidate, ec);
        // An error from the status query counts as not found; anything that exists and is not a
        // folder is accepted.
        if (!ec && status.type() != std::filesystem::file_type::not_found &&
            status.type() != std::filesystem::file_type::directory) {
            return candidate;
        }
        auto parent = dir.parent_path();
        // Stops at the root, whose parent is itself, or at a relative path with no parent left.
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return fail("path not found");
}

Status load_dotenv() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // A working directory that cannot be read gets the same message as a missing file.
    if (ec) return fail("path not found");
    auto file = find_dotenv(cwd);
    if (!file) return file.failure();
    auto text = read_text_file(*file);
    if (!text) return text.failure();
    auto entries = parse_dotenv(*text);
    if (!entries) return entries.failure();
    for (const auto& [name, value] : *entries) {
        platform::set_env_if_unset(name, value);
    }
    return {};
}

}  // namespace tess
