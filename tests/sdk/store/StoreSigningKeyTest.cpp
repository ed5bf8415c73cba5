#include "sdk/store/StoreSigningKey.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/TempDir.hpp"
#include "sdk/store/GooglePlayReceipt.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"
#include "support/NoReadAccess.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using prefs_test::fileBytes;

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool verifies(const std::string& base64Signature, const std::string& message, const std::string& publicKey)
{
    unsigned char signature[crypto_sign_BYTES];
    std::size_t size = 0;
    if (sodium_base642bin(signature, sizeof signature, base64Signature.data(), base64Signature.size(), nullptr, &size,
            nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || size != sizeof signature)
        return false;
    return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
               reinterpret_cast<const unsigned char*>(publicKey.data()))
        == 0;
}

TEST(StoreSigningKey, MadeOncePrivatelyAndKeptInItsFolder)
{
    prefs_test::TempDir dir;
    sdk::StoreSigningKey first = sdk::storeSigningKey(dir.path() / "store");
    EXPECT_EQ(first.publicKey.size(), sdk::StoreSigningKey::kPublicKeySize);
    EXPECT_FALSE(first.setAside);
    const fs::path file = dir.path() / "store" / sdk::StoreSigningKey::kFileName;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    sdk::StoreSigningKey again = sdk::storeSigningKey(dir.path() / "store");
    EXPECT_EQ(again.publicKey, first.publicKey);
    EXPECT_EQ(again.secretKey, first.secretKey);
    EXPECT_TRUE(verifies(again.signBase64("record"), "record", first.publicKey));
    EXPECT_FALSE(verifies(again.signBase64("record"), "recorD", first.publicKey));
}

TEST(StoreSigningKey, ADamagedKeyFileIsSetAsideAndANewPairMade)
{
    prefs_test::TempDir dir;
    const fs::path file = dir.path() / sdk::StoreSigningKey::kFileName;
    const std::string whole = sdk::storeSigningKey(dir.path()).secretKey;
    std::string mismatched = whole;
    mismatched[40] ^= 0x01; // the public half no longer belongs to the seed
    const std::string cases[] = {whole.substr(0, 63), whole + "x", "", mismatched};
    int number = 0;
    for (const std::string& damaged : cases) {
        SCOPED_TRACE(++number);
        writeBytes(file, damaged);
        sdk::StoreSigningKey key = sdk::storeSigningKey(dir.path());
        ASSERT_TRUE(key.setAside);
        EXPECT_EQ(key.setAside->file, file);
        EXPECT_EQ(fileBytes(key.setAside->aside), damaged) << "kept as it was";
        EXPECT_FALSE(key.setAside->reason.empty());
        EXPECT_NE(key.secretKey, damaged);
        EXPECT_EQ(fileBytes(file), key.secretKey);
        EXPECT_EQ(sdk::storeSigningKey(dir.path()).publicKey, key.publicKey);
    }
    EXPECT_TRUE(fs::exists(dir.path() / "signing.key.damaged.4")) << "no earlier copy replaced";
}

// A pending purchase was signed with the key: one replaced is said, one that does not read
// stops the store, naming it, and is never replaced.
TEST(StoreSigningKey, TheSandboxStoreReportsAKeyItSetAsideAndStopsOnOneThatDoesNotRead)
{
    prefs_test::TempDir dir;
    const fs::path file = dir.path() / sdk::StoreSigningKey::kFileName;
    sdk::StoreFacts facts;
    facts.dataFolder = dir.path();
    std::vector<engine::SetAsideFile> reported;
    sdk::setSetAsideObserver([&](const engine::SetAsideFile& f) { reported.push_back(f); });
    writeBytes(file, "cut");
    {
        sdk::SandboxStoreSdk store(facts);
        ASSERT_EQ(reported.size(), 1u) << "reported as the store starts";
        EXPECT_EQ(reported[0].file, file);
        EXPECT_EQ(fileBytes(reported[0].aside), "cut");
        EXPECT_NE(reported[0].reason.find("wrong size"), std::string::npos) << reported[0].reason;
    }
    sdk::setSetAsideObserver({});

    const std::string whole = fileBytes(file);
    ASSERT_EQ(whole.size(), sdk::StoreSigningKey::kSecretKeySize);
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder in its place" : "no permission to read it");
        if (folder) {
            fs::remove(file);
            fs::create_directory(file);
        }
        std::string error;
        {
            std::optional<testsupport::NoReadAccess> locked;
            if (!folder)
                locked.emplace(file);
            try {
                engine::ManualClock clock;
                engine::Runtime rt(clock);
                sdk::SandboxStoreSdk store(facts);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }
        EXPECT_NE(error.find(file.string()), std::string::npos) << "names the file: " << error;
        EXPECT_FALSE(fs::exists(file.string() + sdk::StoreSigningKey::kDamagedSuffix + ".2"));
        if (!folder) {
            EXPECT_EQ(fileBytes(file), whole) << "left as it was";
        }
    }
}

struct OneProduct : sdk::StoreListener {
    sdk::StoreController* controller = nullptr;
    std::shared_ptr<sdk::Product> delivered;
    void OnInitialized(sdk::StoreController& c, sdk::ExtensionProvider&) override { controller = &c; }
    void OnInitializeFailed(sdk::InitializationFailureReason, const std::string&) override {}
    sdk::PurchaseProcessingResult ProcessPurchase(const sdk::PurchaseEventArgs& e) override
    {
        delivered = e.purchasedProduct;
        return sdk::PurchaseProcessingResult::Pending;
    }
    void OnPurchaseFailed(const std::shared_ptr<sdk::Product>&, const sdk::PurchaseFailureDescription&) override {}
    void OnInitializeFailed(sdk::InitializationFailureReason) override {}
    void OnPurchaseFailed(const std::shared_ptr<sdk::Product>&, sdk::PurchaseFailureReason) override {}
};

TEST(StoreSigningKey, TheSandboxStoreSignsEachPurchaseRecordWithTheKeyOfItsFolder)
{
    prefs_test::TempDir dir;
    const std::string publicKey = sdk::storeSigningKey(dir.path()).publicKey;
    engine::ManualClock clock;
    engine::Runtime rt(clock);
    sdk::StoreFacts facts;
    facts.dataFolder = dir.path();
    sdk::SandboxStoreSdk store(facts);
    OneProduct listener;
    sdk::StoreCatalog catalog;
    catalog.addProduct("coin_1", sdk::ProductType::Consumable, {{"aos.coin1", "GooglePlay"}});
    store.initialize(listener, catalog);
    for (int i = 0; i < 3; ++i) {
        clock.advance(1.0 / 60);
        rt.frame();
        if (listener.controller && !listener.delivered)
            listener.controller->initiatePurchase(listener.controller->productWithId("coin_1"));
    }
    ASSERT_TRUE(listener.delivered);
    auto receipt = sdk::GooglePlayReceipt::parse(listener.delivered->receipt);
    ASSERT_TRUE(receipt);
    const std::string record = receipt->purchaseJson();
    EXPECT_TRUE(verifies(receipt->signature, record, publicKey));
    for (std::size_t at : {std::size_t{0}, record.size() / 2, record.size() - 1}) {
        std::string changed = record;
        changed[at] ^= 0x01;
        EXPECT_FALSE(verifies(receipt->signature, changed, publicKey)) << at;
    }
}

} // namespace
