// The JSON reader's limit on nesting: documents from services and from the player's files are
// read without trusting their shape.
#include "utils/json.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One parse input: `label` names the test instance and `accepted` says whether parsing must
// succeed.
struct NestingCase {
    const char* label;
    std::string text;
    bool accepted;
};

// Makes gtest print only the label, not the input text, which can be around 200 KB.
void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.label; }

// `levels` = 3 gives `[[[]]]`, so the nesting depth equals `levels`.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// `levels` = 2 gives `{"a":{"a":1}}`, with the number at the innermost level.
std::string nested_objects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
    text += "1";
    return text + std::string(levels, '}');
}

class JsonNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(JsonNesting, DeeperThanTheLimitIsAClearErrorNotACrash) {
    const auto& c = GetParam();
    // Both duplicate-member modes must enforce the same depth limit.
    for (auto duplicates : {tess::DuplicateMembers::last_wins, tess::DuplicateMembers::remember}) {
        auto parsed = tess::parse_json(c.text, duplicates);
        if (c.accepted) {
            ASSERT_TRUE(parsed) << parsed.error();
            // What is accepted can be written back as well.
            EXPECT_EQ(tess::parse_json(tess::pretty_json(*parsed)).value(), *parsed);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), "document nested deeper than 512 levels");
        }
    }
}

// 512 levels pass and 513 fail for both arrays and objects. The 100000 unclosed brackets report
// the depth error, not a truncation error. A deep value inside an ordinary object is refused just
// the same.
INSTANTIATE_TEST_SUITE_P(Cases, JsonNesting,
                         ::testing::Values(NestingCase{"arrays_at_the_limit", nested_arrays(512), true},
                                           NestingCase{"objects_at_the_limit", nested_objects(512), true},
                                           NestingCase{"arrays_one_deeper", nested_arrays(513), false},
                                           NestingCase{"objects_one_deeper", nested_objects(513), false},
                                           // About 200 KB: the size of an answer that used to exhaust the stack.
                                           NestingCase{"hundred_thousand_arrays", nested_arrays(100000), false},
                                           NestingCase{"deep_and_cut_off", std::string(100000, '['), false},
                                           NestingCase{"deep_inside_a_record",
                                                       "{\"id\": \"x\", \"extra\": " + nested_arrays(2000) + "}",
                                                       false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
