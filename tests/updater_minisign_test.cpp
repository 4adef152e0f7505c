/*
 * Tests minisign parsing and verification against signatures made by a test helper. A fixture
 * parameterised by signature form runs every check for both prehashed and legacy signatures,
 * covering acceptance, key IDs and each way a signature can fail to verify. Separate tests feed
 * malformed signature and public-key texts and expect exact messages. The fixture writes one
 * package file, which cases sign and may rewrite. Its verify() goes from signature text and
 * trusted key text to a Status.
 */
#include "shell/updater_minisign.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "build_settings.hpp"
#include "launchers/profile_icon.hpp"
#include "support/minisign_tool.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"

namespace {

using tess::testing::MinisignKeys;
using tess::testing::SignatureKind;
using tess::updater::parse_public_key;
using tess::updater::parse_public_key_base64;
using tess::updater::parse_signature;
using tess::updater::parse_signature_base64;
using tess::updater::SignedContent;
using ::testing::HasSubstr;

// Splits the text into lines, swaps the line at index for the given one and rejoins with a line
// feed after every line, so the result always ends in "\n". at() throws on an index past the last
// line. Used to alter one of a signature's four lines.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
    auto lines = tess::testing::lines_of(text);
    lines.at(index) = line;
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    return joined;
}

class UpdaterMinisign : public ::testing::TestWithParam<SignatureKind> {
protected:
    // The package contents every case starts from. Members are built before this body runs, and
    // file is declared after dir, so dir / "package" already exists as a path.
    UpdaterMinisign() { tess::testing::write_text(file, "tessarine installer build 0.2.0\n"); }

    // Returns the first failure met: an unreadable signature, then an unreadable key, and only
    // then the check of the file.
    tess::Status verify(const std::string& signature_text, const MinisignKeys& trusted) const {
        auto signature = parse_signature(signature_text);
        if (!signature) return signature.failure();
        auto key = parse_public_key(trusted.public_key_text());
        if (!key) return key.failure();
        return tess::updater::verify_file(file, *signature, *key);
    }

    MinisignKeys keys;
    tess::testing::TempDir dir;
    std::filesystem::path file = dir / "package";
};

TEST_P(UpdaterMinisign, AcceptsWhatMinisignSigned) {
    // The trusted comment holds a tab, so the parsed comment must keep it byte for byte.
    std::string text = keys.sign(file, GetParam(), "timestamp:1750000000\tfile:tessarine");
    auto signature = parse_signature(text);
    ASSERT_TRUE(signature.ok()) << signature.error();
    // Legacy signatures cover the whole file; prehashed ones cover a digest of it.
    EXPECT_EQ(signature->content,
              GetParam() == SignatureKind::legacy ? SignedContent::whole_file : SignedContent::digest);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1750000000\tfile:tessarine");
    EXPECT_EQ(tess::updater::key_id_text(signature->key_id), keys.key_id());

    auto key = parse_public_key_base64(keys.public_key_base64());
    ASSERT_TRUE(key.ok()) << key.error();
    auto verified = tess::updater::verify_file(file, *signature, *key);
    EXPECT_TRUE(verified.ok()) << verified.error();
    // The manifest carries the signature as Base64 of the whole text.
    auto from_base64 = parse_signature_base64(tess::base64_encode(text));
    ASSERT_TRUE(from_base64.ok()) << from_base64.error();
    EXPECT_TRUE(tess::updater::verify_file(file, *from_base64, *key).ok());
}

TEST_P(UpdaterMinisign, RefusesWhatDoesNotVerify) {
    MinisignKeys other_keys;
    struct Case {
        const char* name;
        std::function<std::string()> signature;  // made after the file is final
        std::string expected;
    };
    // good and other_comment are signed before the loop, over the file's original contents. A case
    // that rewrites the file is therefore checked against an older signature.
    const std::string good = keys.sign(file, GetParam(), "release 0.2.0");
    const std::string other_comment = keys.sign(file, GetParam(), "release 0.1.0");
    const Case cases[] = {
        {"file changed after signing",
         [&] {
             // Runs after the loop has reset the file, so good no longer matches what is on disk.
             tess::testing::write_text(file, "tessarine installer build 0.2.0 with a backdoor\n");
             return good;
         },
         "the signature does not match the package"},
        {"signed with another key", [&] { return other_keys.sign(file, GetParam(), "release 0.2.0"); },
         "the package was signed with another key (key ID " + other_keys.key_id() + ", expected " + keys.key_id() +
             ")"},
        {"trusted comment changed", [&] { return replace_line(good, 2, "trusted comment: release 9.9.9"); },
         "the trusted comment does not match its signature"},
        {"global signature of another comment",
         [&] { return replace_line(good, 3, tess::testing::lines_of(other_comment).at(3)); },
         "the trusted comment does not match its signature"},
        {"algorithm relabelled",
         [&] {
             // "ED" and "Ed" differ in the second Base64 digit only ("RU..." and "RW...").
             std::string line = tess::testing::lines_of(good).at(1);
             // Swapping 'U' and 'W' switches between the two known algorithm names. Parsing still
             // succeeds, and the failure comes from checking the file in the other mode.
             line[1] = line[1] == 'U' ? 'W' : 'U';
             return replace_line(good, 1, line);
         },
         "the signature does not match the package"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the file before each case, because the first case's lambda changes it. The lambda
        // runs after this reset, when its result is passed to verify.
        tess::testing::write_text(file, "tessarine installer build 0.2.0\n");
        auto verified = verify(c.signature(), keys);
        ASSERT_FALSE(verified.ok());
        EXPECT_EQ(verified.error(), c.expected);
    }
}

// The name suffix tells which signature form a failing case used.
INSTANTIATE_TEST_SUITE_P(Forms, UpdaterMinisign, ::testing::Values(SignatureKind::prehashed, SignatureKind::legacy),
                         [](const auto& info) { return info.param == SignatureKind::legacy ? "Legacy" : "Prehashed"; });

TEST(UpdaterMinisignFormat, RefusesMalformedSignatures) {
    const std::string sig_line =
        "RUQwA2vj601xmZMkxdP4wIsjzNFKjN+qhu3A+SWB+RWj1NrXfxUvxvTPVPy0JSy5bcfdkVPPs1qMXj/IGAU2qC0zIUCGcmJ3nAY=";
    const std::string global_line =
        "EQh3/L3ZM66UHCKmVMBulJxKGNNuoIRRY5fTQBVpQ5bsV2B1C0SY7jxCi5ZgBVZPN8U2knhpf39B7b+VeC1zCw==";
    // Joins four lines, each ending in "\n", in the layout parse_signature expects.
    auto text = [&](const std::string& first, const std::string& sig, const std::string& third,
                    const std::string& global) { return first + "\n" + sig + "\n" + third + "\n" + global + "\n"; };
    const std::string untrusted = "untrusted comment: signature from minisign secret key";
    const std::string trusted = "trusted comment: my trusted";
    struct Case {
        std::string text;
        const char* expected;
    };
    // Base64 lengths fix the byte counts. The signature line is 100 digits with one '=' for 74
    // bytes, so its first 96 digits give 72. The global line is 88 digits for 64 bytes, and 84
    // digits give 63. "QVF" replaces the first three digits, which hold the algorithm bytes at the
    // start.
    const Case cases[] = {
        {"", "expected four lines, found 0"},
        {untrusted + "\n" + sig_line + "\n", "expected four lines, found 2"},
        {text("comment: x", sig_line, trusted, global_line), "the first line is not an untrusted comment"},
        {text(untrusted, sig_line, "comment: x", global_line), "the third line is not a trusted comment"},
        {text(untrusted, "not base64!", trusted, global_line), "the signature line is not Base64"},
        {text(untrusted, sig_line.substr(0, 96), trusted, global_line), "the signature has 72 bytes instead of 74"},
        {text(untrusted, sig_line, trusted, global_line.substr(0, 84)),
         "the global signature has 63 bytes instead of 64"},
        {text(untrusted, "QVF" + sig_line.substr(3), trusted, global_line), "unknown signature algorithm"},
    };
    for (const auto& c : cases) {
        auto signature = parse_signature(c.text);
        ASSERT_FALSE(signature.ok()) << c.text;
        // Every message shares the same prefix, and EXPECT_EQ checks the whole text.
        EXPECT_EQ(signature.error(), std::string("not a minisign signature: ") + c.expected) << c.text;
    }
    // The same text works with Windows line ends, or without the last line feed.
    EXPECT_TRUE(parse_signature(untrusted + "\r\n" + sig_line + "\r\n" + trusted + "\r\n" + global_line + "\r\n").ok());
    EXPECT_TRUE(parse_signature(untrusted + "\n" + sig_line + "\n" + trusted + "\n" + global_line).ok());
    // '%' is not a Base64 digit, so the outer Base64 layer cannot be decoded.
    EXPECT_FALSE(parse_signature_base64("%%%").ok());
}

TEST(UpdaterMinisignFormat, RefusesMalformedPublicKeys) {
    const std::string comment = "untrusted comment: minisign public key 99714DEBE36B0330";
    const std::string key_line = "RWQwA2vj601xma2WdNCfFA8X2YBqRgkQZcBbejj3k3K/O5ougPKR1T/H";
    struct Case {
        std::string text;
        const char* expected;
    };
    // The key line's 56 Base64 digits carry 42 bytes; cut to 52 digits it leaves 39, so the length
    // check fails. "RUQ" changes the second digit, as the relabelling case does, so the algorithm
    // bytes no longer name Ed25519.
    const Case cases[] = {
        {key_line + "\n", "expected a comment line and a key line"},
        {"comment\n" + key_line + "\n", "the first line is not an untrusted comment"},
        {comment + "\nRWQwA2vj601x!\n", "the key line is not Base64"},
        {comment + "\n" + key_line.substr(0, 52) + "\n", "the key has the wrong length"},
        {comment + "\nRUQ" + key_line.substr(3) + "\n", "the key is not an Ed25519 key"},
    };
    for (const auto& c : cases) {
        auto key = parse_public_key(c.text);
        ASSERT_FALSE(key.ok()) << c.text;
        EXPECT_EQ(key.error(), std::string("not a minisign public key: ") + c.expected) << c.text;
    }
    auto key = parse_public_key(comment + "\n" + key_line + "\n");
    ASSERT_TRUE(key.ok()) << key.error();
    // The expected key ID text matches the one shown in the comment line.
    EXPECT_EQ(tess::updater::key_id_text(key->key_id), "99714DEBE36B0330");
    // The build setting is the Base64 of the whole two-line text, not the key line alone.
    EXPECT_FALSE(parse_public_key_base64(key_line).ok());
}

// The release key compiled into the installer is a minisign public key in the documented form.
TEST(UpdaterMinisignFormat, BuiltInKeyIsAMinisignPublicKey) {
    // 152 Base64 digits are 38 groups of three bytes, so 113 bytes at most. A 55-character comment
    // line and the 56-digit key line, each with its line feed, make exactly 113.
    EXPECT_EQ(tess::build::updater_public_key.size(), 152u);
    auto key = parse_public_key_base64(tess::build::updater_public_key);
    EXPECT_TRUE(key.ok()) << key.error();
}

}  // namespace
