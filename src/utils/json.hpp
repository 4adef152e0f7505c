// JSON documents with member order kept, read strictly, and records read from them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess {

using Json = nlohmann::ordered_json;

// What parse_json does with a member name given twice in one object. Either way the last value
// wins, in the position of the first; `remember` also notes the name inside the object so that
// JsonRecord can reject the record. Use it only for documents read into records, never for a
// document that is written back.
enum class DuplicateMembers { last_wins, remember };

// Deepest nesting of arrays and objects that parse_json accepts; real documents stay far below.
inline constexpr std::size_t json_max_depth = 512;

// Parses one JSON document; only white space (space, tab, CR, LF) may surround it. A document
// nested deeper than json_max_depth fails with "document nested deeper than 512 levels".
Result<Json> parse_json(std::string_view text, DuplicateMembers duplicates = DuplicateMembers::last_wins);

// Two-space indentation, ": " after names, no line feed at the end.
std::string pretty_json(const Json& value);

// The reader's description of a value, as used in type errors: `integer `5``, `string "x"`, `map`.
std::string describe_json_value(const Json& value);
// "invalid type: <description>, expected <expected>"
std::string invalid_type_text(const Json& value, std::string_view expected);

// Reads the fields of a record from a JSON object: required or optional, under one name or
// under a name with its alternative spelling. Errors read like "missing field `name`",
// "duplicate field `name`" or "invalid type: ..., expected a string".
class JsonRecord {
public:
    static Result<JsonRecord> from(const Json& value, std::string_view record_name);

    // The value under the first of `names` that is present; fails when none is present, or
    // when the field is given twice (twice under one name, or under two of its names).
    Result<const Json*> required(std::initializer_list<std::string_view> names) const;
    // Like required, but a missing field gives nullptr.
    Result<const Json*> optional(std::initializer_list<std::string_view> names) const;

    Result<std::string> text(std::initializer_list<std::string_view> names) const;
    Result<std::optional<std::string>> optional_text(std::initializer_list<std::string_view> names) const;
    Result<bool> boolean(std::initializer_list<std::string_view> names) const;
    // An unsigned integer up to max (rejects negative and fractional numbers).
    Result<std::uint64_t> unsigned_integer(std::initializer_list<std::string_view> names, std::uint64_t max) const;

private:
    explicit JsonRecord(const Json& object) : object_(&object) {}
    const Json* object_;
};

}  // namespace tess
