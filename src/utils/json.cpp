/*
 * Parses JSON through a SAX builder that places values the way the library's own parser does, and
 * can also note repeated member names. The builder caps nesting depth, and reader errors are
 * rewritten into short messages. JsonRecord then reads fields from a parsed object: optional finds
 * the spelling that is present and rejects duplicates, checking both for a second spelling and for
 * the reserved member the builder wrote. The other readers add presence and type checks on top of
 * it. The reserved member exists only when parsing used remember, so with last_wins only a field
 * given under two spellings counts as duplicated.
 */
#include "utils/json.hpp"

#include <regex>
#include <vector>

namespace tess {
namespace {

// Member names given twice are recorded under this reserved name in their object.
constexpr std::string_view duplicates_key = "\x01tessarine-duplicate-members";

// Builds the document like the library's own parser does, but remembers duplicate names.
class RecordingDomBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // With remember false, a repeated name overwrites the earlier value and leaves no trace.
    RecordingDomBuilder(Json& root, bool remember) : root_(root), remember_(remember) {}

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool v) { return place(Json(v)); }
    bool number_integer(number_integer_t v) { return place(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return place(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return place(Json(v)); }
    bool string(string_t& v) { return place(Json(std::move(v))); }
    bool binary(binary_t& v) { return place(Json::binary(std::move(v))); }
    // Each object or array is placed in its parent first, and the pointer to it is pushed. A
    // container only grows after its open child has been popped, so the pointers on the stack stay
    // valid.
    bool start_object(std::size_t) {
        if (too_deep()) return false;
        stack_.push_back(place_container(Json::object()));
        return true;
    }
    bool key(string_t& name) {
        Json& object = *stack_.back();
        // The reserved member is created in the object on its first duplicate and lists each
        // repeated name once per repeat. For {"a":1,"a":2} it holds ["a"], and "a" keeps 2 in its
        // first position.
        if (remember_ && object.contains(name)) {
            Json& dups = object[std::string(duplicates_key)];
            if (!dups.is_array()) dups = Json::array();
            dups.push_back(name);
        }
        // For a name already present, operator[] returns the existing slot, so the next value
        // replaces the earlier one in place.
        pending_key_ = &object[name];
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (too_deep()) return false;
        stack_.push_back(place_container(Json::array()));
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    // Returning false stops the reading; the library's message is kept for clean_reader_message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        error_id_ = e.id;
        return false;
    }

    const std::string& error() const { return error_; }
    int error_id() const { return error_id_; }

private:
    // Stops the reading before the document gets deeper than json_max_depth: the values are
    // built, written and freed recursively, and a deep enough document exhausts the stack.
    bool too_deep() {
        // The stack holds the open containers, so 512 nested arrays are accepted and opening a
        // 513th fails.
        if (stack_.size() < json_max_depth) return false;
        error_ = "document nested deeper than " + std::to_string(json_max_depth) + " levels";
        return true;
    }
    Json* place_container(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        // An array parent receives the value at its end; otherwise the value goes to the slot
        // chosen by the last key.
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *pending_key_ = std::move(value);
        return pending_key_;
    }
    bool place(Json value) {
        place_container(std::move(value));
        return true;
    }

    Json& root_;
    bool remember_;
    std::vector<Json*> stack_;
    Json* pending_key_ = nullptr;
    std::string error_;
    int error_id_ = 0;
};

// "[json.exception.parse_error.101] parse error at line 1, column 5: ..." -> "parse error at ..."
std::string clean_reader_message(std::string message) {
    // The bracketed exception id and the space after it are removed; a message without "] " is
    // kept whole.
    if (!message.empty() && message.front() == '[') {
        auto close = message.find("] ");
        if (close != std::string::npos) message.erase(0, close + 2);
    }
    // "unexpected end of input" (a cut-off document) is not the same as "; expected end of input".
    if (message.find("; expected end of input") != std::string::npos) {
        static const std::regex position(R"(line (\d+), column (\d+))");
        std::smatch m;
        if (std::regex_search(message, m, position)) {
            return "trailing characters at line " + m[1].str() + " column " + m[2].str();
        }
        return "trailing characters";
    }
    return message;
}

// Names the field by its first spelling only, in backquotes.
std::string quoted_names(std::initializer_list<std::string_view> names) {
    return "`" + std::string(*names.begin()) + "`";
}

}  // namespace

Result<Json> parse_json(std::string_view text, DuplicateMembers duplicates) {
    Json root;
    RecordingDomBuilder builder(root, duplicates == DuplicateMembers::remember);
    // Strict reading makes any non-white-space text after the document an error.
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, /*strict=*/true);
    if (!ok) return fail(clean_reader_message(builder.error()));
    return root;
}

std::string pretty_json(const Json& value) { return value.dump(2); }

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        // dump quotes and escapes the string, so the text x is shown as string "x".
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// The record keeps a pointer to value, so value must outlive the record.
Result<JsonRecord> JsonRecord::from(const Json& value, std::string_view record_name) {
    if (!value.is_object()) return fail(invalid_type_text(value, "struct " + std::string(record_name)));
    return JsonRecord(value);
}

// found is set by the first spelling present; a later spelling that is also present, or any
// spelling listed in the reserved member, fails.
Result<const Json*> JsonRecord::optional(std::initializer_list<std::string_view> names) const {
    const Json* found = nullptr;
    auto dups = object_->find(std::string(duplicates_key));
    for (auto name : names) {
        auto it = object_->find(std::string(name));
        if (it == object_->end()) continue;
        bool given_twice = found != nullptr;
        if (dups != object_->end()) {
            // The reserved member holds only strings written by the builder, so get_ref on each
            // entry matches its type.
            for (const auto& d : *dups) given_twice = given_twice || d.get_ref<const std::string&>() == name;
        }
        if (given_twice) return fail("duplicate field " + quoted_names(names));
        found = &*it;
    }
    return found;
}

// A failure from optional is passed on unchanged; only a null result becomes "missing field".
Result<const Json*> JsonRecord::required(std::initializer_list<std::string_view> names) const {
    auto found = optional(names);
    if (!found) return found;
    if (*found == nullptr) return fail("missing field " + quoted_names(names));
    return found;
}

Result<std::string> JsonRecord::text(std::initializer_list<std::string_view> names) const {
    auto value = required(names);
    if (!value) return value.failure();
    if (!(*value)->is_string()) return fail(invalid_type_text(**value, "a string"));
    return (*value)->get<std::string>();
}

Result<std::optional<std::string>> JsonRecord::optional_text(std::initializer_list<std::string_view> names) const {
    auto value = optional(names);
    if (!value) return value.failure();
    // A missing field and an explicit null both give an empty optional.
    if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>{};
    if (!(*value)->is_string()) return fail(invalid_type_text(**value, "a string"));
    return std::optional<std::string>((*value)->get<std::string>());
}

Result<bool> JsonRecord::boolean(std::initializer_list<std::string_view> names) const {
    auto value = required(names);
    if (!value) return value.failure();
    if (!(*value)->is_boolean()) return fail(invalid_type_text(**value, "a boolean"));
    return (*value)->get<bool>();
}

// For a value that is not an unsigned number, the failure wording tells a negative integer apart
// from a value of any other type.
Result<std::uint64_t> JsonRecord::unsigned_integer(std::initializer_list<std::string_view> names,
                                                   std::uint64_t max) const {
    auto value = required(names);
    if (!value) return value.failure();
    const Json& v = **value;
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > max)
            return fail("invalid value: integer `" + v.dump() + "`, expected an integer up to " + std::to_string(max));
        return n;
    }
    // Non-negative integers are read as unsigned, so a signed integer here is negative: -3 fails
    // as a non-negative error, while 2.5 falls through to an invalid type error.
    if (v.is_number_integer()) {
        return fail("invalid value: integer `" + v.dump() + "`, expected a non-negative integer");
    }
    return fail(invalid_type_text(v, "an unsigned integer"));
}

}  // namespace tess
