/*
 * Tests parse_update_manifest on JSON update manifests. A full document is read field by field,
 * and missing notes and publication date default to empty strings. Each kind of malformed input
 * must fail with a message that names the problem. Results are checked through ok(), error() and
 * member access on the returned value, so a failing assertion prints the parser's own message.
 */
#include "shell/updater_manifest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using tess::updater::parse_update_manifest;
using ::testing::HasSubstr;

TEST(UpdaterManifest, ReadsEveryField) {
    auto manifest = parse_update_manifest(R"({
      "version": "0.2.0", "notes": "Arreglos", "pub_date": "2025-06-01T12:00:00Z",
      "platforms": {
        "linux-x86_64": {"url": "https://example.org/tessarine", "signature": "c2ln"},
        "windows-x86_64": {"url": "https://example.org/tessarine.exe", "signature": "c2lnMg=="}
      }})");
    // ASSERT stops the test here, because the member reads below would reach into a value that
    // failed to parse.
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->version, "0.2.0");
    EXPECT_EQ(manifest->notes, "Arreglos");
    EXPECT_EQ(manifest->pub_date, "2025-06-01T12:00:00Z");
    // Both platform keys are kept as given; at() throws if the parser stored either one under
    // another name.
    ASSERT_EQ(manifest->platforms.size(), 2u);
    EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://example.org/tessarine");
    EXPECT_EQ(manifest->platforms.at("windows-x86_64").signature, "c2lnMg==");
}

TEST(UpdaterManifest, NotesAndDateMayBeMissing) {
    auto manifest = parse_update_manifest(R"({"version": "1.0.0", "platforms": {}})");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->notes, "");
    EXPECT_EQ(manifest->pub_date, "");
    EXPECT_TRUE(manifest->platforms.empty());
}

TEST(UpdaterManifest, SaysWhatIsWrong) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"<html>Not Found</html>", "not valid JSON"},
        {R"({"version": "0.2.0", "platforms": {})", "not valid JSON"},
        {R"(["0.2.0"])", "expected struct UpdateManifest"},
        {R"({"platforms": {}})", "missing field `version`"},
        {R"({"version": 2, "platforms": {}})", "invalid type: integer `2`"},
        {R"({"version": "0.2.0", "notes": 5, "platforms": {}})", "invalid type: integer `5`"},
        {R"({"version": "0.2.0"})", "missing field `platforms`"},
        {R"({"version": "0.2.0", "platforms": []})", "expected a map of platforms"},
        {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"signature": "c2ln"}}})",
         "platform \"linux-x86_64\": missing field `url`"},
        {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "http://x/y"}}})",
         "platform \"linux-x86_64\": missing field `signature`"},
        {R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "", "signature": "c2ln"}}})",
         "platform \"linux-x86_64\": the package address is empty"},
        {R"({"version": "0.2.0", "platforms": {"linux-x86_64": "http://x/y"}})",
         "platform \"linux-x86_64\": invalid type"},
    };
    for (const auto& c : cases) {
        // Each text must fail; the text is streamed with every failure so the broken case can be
        // found.
        auto manifest = parse_update_manifest(c.text);
        ASSERT_FALSE(manifest.ok()) << c.text;
        EXPECT_THAT(manifest.error(), HasSubstr(c.expected)) << c.text;
    }
}

}  // namespace
