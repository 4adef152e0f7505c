/*
 * Checks three parts of the shell: the fixed content-security policy, the MIME type chosen from a
 * request path's extension, and the lookup of Brotli-compressed embedded files. load_asset takes a
 * list of EmbeddedFile entries (path, compressed bytes, uncompressed length) and a request. It
 * returns the decompressed content with its path and MIME type, or an error naming the request as
 * given. The last test uses the real embedded front end and window icon.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdint>
#include <vector>

#include "shell/asset_store.hpp"
#include "shell/content_policy.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/mime_types.hpp"

namespace {

using ::testing::HasSubstr;

std::vector<unsigned char> brotli(const std::string& text) {
    // The buffer is sized to the encoder's worst case plus some slack. BrotliEncoderCompress
    // replaces size with the bytes it actually wrote, and the vector is shrunk to that.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(ContentPolicy, IsOneDefaultSourceDirectiveWithTheShellsScheme) {
    // The scheme argument shows up in the policy as "tessarine:".
    EXPECT_EQ(tess::content_security_policy("tessarine"),
              "default-src blob: data: filesystem: ws: wss: http: https: tessarine: 'unsafe-eval' 'unsafe-inline' "
              "'self' img-src: 'self'");
}

struct MimeCase {
    std::string path;
    std::string type;
};

class MimeTypes : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypes, FollowTheExtension) { EXPECT_EQ(tess::mime_type_for(GetParam().path), GetParam().type); }

// Matching ignores case (.MJS, .JPEG). The type falls back to application/octet-stream in four
// cases: no extension, a name that starts with a dot, a dot only in a folder name, or an unknown
// extension such as .mrpack.
INSTANTIATE_TEST_SUITE_P(
    Files, MimeTypes,
    ::testing::Values(MimeCase{"/index.html", "text/html"}, MimeCase{"/assets/index-89f3039b.js", "text/javascript"},
                      MimeCase{"/assets/chunk.MJS", "text/javascript"},
                      MimeCase{"/assets/index-ec9d61d4.css", "text/css"},
                      MimeCase{"/assets/logo-eb9f416f.png", "image/png"}, MimeCase{"/favicon.ico", "image/x-icon"},
                      MimeCase{"/assets/logo.svg", "image/svg+xml"}, MimeCase{"/assets/font.woff2", "font/woff2"},
                      MimeCase{"/assets/data.json", "application/json"}, MimeCase{"/assets/photo.JPEG", "image/jpeg"},
                      MimeCase{"/LICENSE", "application/octet-stream"},
                      MimeCase{"/.hidden", "application/octet-stream"},
                      MimeCase{"/assets.d/file", "application/octet-stream"},
                      MimeCase{"/archive.mrpack", "application/octet-stream"}));

class AssetLookup : public ::testing::Test {
protected:
    std::vector<unsigned char> page = brotli("<!doctype html><title>t</title>");
    std::vector<unsigned char> script = brotli("console.log(1)");
    std::vector<unsigned char> spaced = brotli("x");
    // Three bytes that do not decompress, used for the damaged-asset error.
    std::vector<unsigned char> damaged = {0x1b, 0xff, 0x00};
    // The third value is the uncompressed length. For example, "<!doctype html><title>t</title>"
    // is 31 characters and "console.log(1)" is 14.
    std::vector<tess::EmbeddedFile> files{
        {"/index.html", page, 31},
        {"/assets/index-1a2b.js", script, 14},
        {"/assets/a b.css", spaced, 1},
        {"/assets/broken.js", damaged, 10},
    };
};

TEST_F(AssetLookup, FindsAFileByTheRequestPathAndDecompressesIt) {
    auto asset = tess::load_asset(files, "/assets/index-1a2b.js");
    ASSERT_TRUE(asset.ok()) << asset.error();
    EXPECT_EQ(asset->content, "console.log(1)");
    EXPECT_EQ(asset->mime_type, "text/javascript");
}

TEST_F(AssetLookup, TheRootQueriesAndEscapesLeadToTheirFile) {
    // Both "" and "/" lead to /index.html. A query or fragment is dropped before the lookup.
    for (const char* request : {"/", "", "/index.html", "/index.html?lang=es", "/index.html#top", "/?x=1"}) {
        auto asset = tess::load_asset(files, request);
        ASSERT_TRUE(asset.ok()) << request << ": " << asset.error();
        EXPECT_EQ(asset->path, "/index.html");
        EXPECT_EQ(asset->mime_type, "text/html");
        EXPECT_EQ(asset->content, "<!doctype html><title>t</title>");
    }
    // Percent escapes are decoded, so a%20b.css finds the entry stored as "a b.css".
    auto spaced_asset = tess::load_asset(files, "/assets/a%20b.css");
    ASSERT_TRUE(spaced_asset.ok()) << spaced_asset.error();
    EXPECT_EQ(spaced_asset->mime_type, "text/css");
}

TEST_F(AssetLookup, UnknownAndDamagedFilesFailWithTheirPath) {
    EXPECT_EQ(tess::load_asset(files, "/assets/missing.js").error(), "asset not found: /assets/missing.js");
    // Lookup is case-sensitive and does not resolve "..", so both report not found with the
    // request as written.
    EXPECT_EQ(tess::load_asset(files, "/INDEX.HTML").error(), "asset not found: /INDEX.HTML");
    EXPECT_EQ(tess::load_asset(files, "/assets/../index.html").error(), "asset not found: /assets/../index.html");
    // Only a file that is present but fails to decompress is reported as damaged.
    EXPECT_EQ(tess::load_asset(files, "/assets/broken.js").error(), "asset damaged: /assets/broken.js");
}

TEST(EmbeddedFrontEnd, HoldsThePageShellAndTheWindowIcon) {
    auto page = tess::load_asset(tess::embedded_front_end(), "/");
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_THAT(page->content, HasSubstr("lang=\"es\""));
    EXPECT_THAT(page->content, HasSubstr("tessarineTheme"));
    EXPECT_THAT(page->content, HasSubstr("<title>Instalador Modpack - Tessarine</title>"));
    EXPECT_THAT(page->content, HasSubstr("id=\"app\""));
    auto icon = tess::load_asset(tess::embedded_front_end(), "/favicon.ico");
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_EQ(icon->mime_type, "image/x-icon");

    auto window_icon = tess::embedded_window_icon();
    // At least 25 bytes are needed so that bytes 19 and 23 exist. Byte 1 is part of the PNG
    // signature, and the two low bytes checked below mean a 32 by 32 image.
    ASSERT_GT(window_icon.size(), 24u);
    EXPECT_EQ(window_icon[1], 'P');
    // PNG header: width and height, big-endian, at bytes 16 and 20.
    EXPECT_EQ(window_icon[19], 32);
    EXPECT_EQ(window_icon[23], 32);
}

}  // namespace
