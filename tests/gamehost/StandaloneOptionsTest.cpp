/*
 * Checks how command line arguments become StandaloneOptions, by calling the parser directly
 * without starting a server. Parsing also touches the disk: it reads signing keys and key files
 * and looks for static.json in a page folder, so the tests prepare temporary folders before they
 * parse. Refusals arrive as std::invalid_argument.
 */
#include "gamehost/StandaloneOptions.hpp"

#include "sdk/store/StoreSigningKey.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace gamehost {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The sandboxes of the app sign with the keys of its data folder; the game server on its own
// takes their public halves from there and writes nothing into it.
TEST(StandaloneOptions, TheAppsDataFolderGivesThePublicHalvesOfItsSigningKeys)
{
    testsupport::TempDir app;
    // Puts a key pair into the folder, which the parser must then find there. Store and ads have
    // separate keys, so a mix-up of the two would show in the comparisons below.
    const sdk::StoreSigningKey store = sdk::storeSigningKey(app.path() / "store");
    const sdk::StoreSigningKey ads = sdk::storeSigningKey(app.path() / "ads");
    StandaloneOptions o = parseStandaloneOptions({"--app-data", app.path().string(), "--port", "8090"});
    EXPECT_EQ(o.host.receiptKey, store.publicKey);
    EXPECT_EQ(o.host.adRewardKey, ads.publicKey);
    EXPECT_EQ(o.host.port, 8090);

    testsupport::TempDir fresh;
    // Caught by hand because the message matters too: it has to name the key file that was looked
    // for.
    try {
        parseStandaloneOptions({"--app-data", fresh.path().string()});
        ADD_FAILURE() << "a folder without keys was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find((fresh.path() / "store" / "signing.key").string()), std::string::npos)
            << error.what();
    }
    // Parsing must not create the keys it misses. New ones would not match anything the app has
    // signed.
    EXPECT_TRUE(fs::is_empty(fresh.path()));
}

TEST(StandaloneOptions, KeyFilesHoldRawOrBase64PublicKeys)
{
    testsupport::TempDir dir;
    const sdk::StoreSigningKey store = sdk::storeSigningKey(dir.path() / "store");
    write(dir.path() / "receipt.pub", store.publicKey);
    // The line break at the end is dropped, but the key stays in its base64 form: the option holds
    // the text, not the decoded bytes.
    write(dir.path() / "ads.pub", store.publicKeyBase64() + "\n");
    StandaloneOptions o = parseStandaloneOptions({"--receipt-key", (dir.path() / "receipt.pub").string(), "--ad-reward-key",
                                                  (dir.path() / "ads.pub").string()});
    EXPECT_EQ(o.host.receiptKey, store.publicKey);
    EXPECT_EQ(o.host.adRewardKey, store.publicKeyBase64());
}

TEST(StandaloneOptions, APageFoldersStaticDataIsServedUnlessAnotherIsGiven)
{
    testsupport::TempDir dir;
    // The folder is still empty here, so no static file is chosen. The same arguments give one as
    // soon as static.json exists.
    StandaloneOptions bare = parseStandaloneOptions({"--pages", dir.path().string()});
    EXPECT_FALSE(bare.host.staticJsonFile); // the demo document
    write(dir.path() / "static.json", "{}");
    EXPECT_EQ(parseStandaloneOptions({"--pages", dir.path().string()}).host.staticJsonFile, dir.path() / "static.json");
    // The explicit file comes first in the arguments, so this also shows that a later "--pages"
    // does not replace it.
    EXPECT_EQ(parseStandaloneOptions({"--static-json", "/x/other.json", "--pages", dir.path().string()}).host.staticJsonFile,
              fs::path("/x/other.json"));

    // A single "--site" fills both the live and the review address.
    StandaloneOptions pages = parseStandaloneOptions({"--write-pages", "out", "--site", "http://127.0.0.1:8080", "--api", "http://127.0.0.1:8090"});
    EXPECT_EQ(pages.writePages, fs::path("out"));
    EXPECT_EQ(pages.pageFolder.liveUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(pages.pageFolder.reviewUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(pages.pageFolder.gameApiUrl, "http://127.0.0.1:8090");
}

TEST(StandaloneOptions, BadOptionsAreRefusedInWords)
{
    // Among these are an option without its value, a number with text after it, a port above
    // 65535, and "--site" and "--write-pages" each given without the other. Only the exception
    // type is checked, not the wording.
    const std::vector<std::vector<std::string>> cases = {
        {"--nothing"},
        {"--port"},
        {"--port", "80x"},
        {"--port", "70000"},
        {"--site", "http://127.0.0.1:8080"},
        {"--write-pages", "out"},
        {"--app-data", "/x", "--receipt-key", "/y"},
        {"--receipt-key", "/no/such/key.pub"},
    };
    for (const auto& args : cases) {
        // Some cases hold a single argument, so the second is added only when there is one.
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        EXPECT_THROW(parseStandaloneOptions(args), std::invalid_argument);
    }
}

} // namespace
} // namespace gamehost
