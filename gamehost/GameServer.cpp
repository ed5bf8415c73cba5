#include "gamehost/GameServer.hpp"

#include "engine/files/DataFile.hpp"
#include "sdk/store/AccountId.hpp"

#include <sodium.h>
#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace gamehost {

namespace {

using Json = nlohmann::json;

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS players (uid TEXT PRIMARY KEY, coins INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tickets (ticket INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL,
  product TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS credits (transaction_id TEXT PRIMARY KEY, ticket INTEGER NOT NULL, uid TEXT NOT NULL,
  product TEXT NOT NULL, coins INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS impressions (impression TEXT PRIMARY KEY, uid TEXT NOT NULL, coins INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS ad_rewards (event_id TEXT PRIMARY KEY, uid TEXT NOT NULL, unit TEXT NOT NULL,
  coins INTEGER NOT NULL);
)";

// A refusal of the request, in words for the page's developer.
struct Refusal {
    int status;
    std::string error;
};

// Refusal is no std::exception, so the methods that can meet one catch it and answer through here;
// it must not reach the caller.
ServerAnswer refused(const Refusal& refusal)
{
    return {refusal.status, Json{{"error", refusal.error}}};
}

// Parsing is told not to throw. Bad JSON then gives a discarded value, which is not an object
// either, so one check covers both.
Json parseObject(const std::string& body)
{
    Json json = Json::parse(body, nullptr, false);
    if (!json.is_object())
        throw Refusal{400, "the body is not a JSON object"};
    return json;
}

std::string textMember(const Json& object, const char* name)
{
    auto it = object.find(name);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
        throw Refusal{400, std::string("\"") + name + "\" is missing or not a text"};
    return it->get<std::string>();
}

// The app's uids and product ids are a few dozen characters; a longer one is no id of it.
std::optional<Refusal> overlong(const std::string& id, const char* name)
{
    if (id.size() <= GameServer::kMaxIdLength)
        return std::nullopt;
    return Refusal{400, std::string("\"") + name + "\" is longer than " + std::to_string(GameServer::kMaxIdLength) + " characters"};
}

std::string idMember(const Json& object, const char* name)
{
    std::string id = textMember(object, name);
    if (auto refusal = overlong(id, name))
        throw *refusal;
    return id;
}

// Missing and non-text members are both nullopt, which equals no text when callers compare the
// result directly. A number 5 is not taken for "5".
std::optional<std::string> fieldOf(const Json& row, const char* name)
{
    auto it = row.find(name);
    if (it == row.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The whole text must be a positive number that fits: "5500" gives 5500, while "0", "-3", "+5", "
// 5", "12a" and an overflowing text give nullopt.
std::optional<long long> wholeNumber(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value <= 0)
        return std::nullopt;
    return value;
}

// The rows of a static-data section; none when the document is not of that shape.
Json rowsOf(const std::string& staticData, const char* section)
{
    Json document = Json::parse(staticData, nullptr, false);
    if (!document.is_object() || !document.contains(section) || !document[section].is_object())
        return Json::array();
    Json rows = document[section].value("data", Json::array());
    return rows.is_array() ? rows : Json::array();
}

struct Product {
    std::string id;
    long long coins = 0;
    bool onSale = false;
};

// The product a payment row names by its own id or one of its store ids, with its coins.
std::optional<Product> findProduct(const std::string& staticData, const std::string& anyId)
{
    // The first row that names the product decides. If its coins are not a positive number the
    // search ends with nothing, even when a later row would match.
    for (const Json& row : rowsOf(staticData, "payment_market")) {
        if (!row.is_object())
            continue;
        auto id = fieldOf(row, "id");
        if (!id || (*id != anyId && fieldOf(row, "aos_market") != anyId && fieldOf(row, "ios_market_live") != anyId))
            continue;
        auto coins = wholeNumber(fieldOf(row, "coins"));
        if (!coins)
            return std::nullopt;
        return Product{*id, *coins, fieldOf(row, "live") == "ON"};
    }
    return std::nullopt;
}

// Takes standard Base64 with its padding: "QUI=" gives "AB", "QUI" is refused. Decoded bytes are
// never more than the characters given, so text.size() suffices as maxSize; a smaller value makes
// a longer result fail.
std::optional<std::string> fromBase64(std::string_view text, std::size_t maxSize)
{
    std::string out(maxSize, '\0');
    std::size_t size = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports success even when it stops early at a foreign
    // character, so end must also lie at the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
            &size, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    out.resize(size);
    return out;
}

bool verifies(const std::string& message, const std::optional<std::string>& signatureBase64, const std::string& key)
{
    auto signature = signatureBase64 ? fromBase64(*signatureBase64, crypto_sign_BYTES) : std::nullopt;
    return signature && signature->size() == crypto_sign_BYTES
        && crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
               reinterpret_cast<const unsigned char*>(message.data()), message.size(),
               reinterpret_cast<const unsigned char*>(key.data()))
        == 0;
}

// What a verified receipt says.
struct Purchase {
    std::string transactionID;
    std::string storeProduct;
    // The buyer's obfuscated account id; empty when the record names nobody.
    std::string accountId;
};

// The receipt as the page has it: the purchase record the app hands to puchaseCallbackResult
// ({"store", "productID", "receipt"}, in Base64 as the page receives it, or decoded), or the
// store's receipt text within it. Only the signed purchase JSON is believed; the members
// around it are not signed.
Purchase verifiedPurchase(const Json& given, const std::optional<std::string>& key)
{
    Json receipt = given.is_string() ? Json::parse(given.get<std::string>(), nullptr, false) : given;
    if (receipt.is_discarded() && given.is_string()) {
        const std::string& text = given.get_ref<const std::string&>();
        if (auto decoded = fromBase64(text, text.size()))
            receipt = Json::parse(*decoded, nullptr, false);
    }
    if (receipt.is_object() && receipt.contains("receipt") && receipt["receipt"].is_string() && !receipt.contains("Payload"))
        receipt = Json::parse(receipt["receipt"].get<std::string>(), nullptr, false);
    if (!receipt.is_object() || !receipt.contains("Payload") || !receipt["Payload"].is_string())
        throw Refusal{400, "the receipt is not a store receipt"};
    Json payload = Json::parse(receipt["Payload"].get<std::string>(), nullptr, false);
    if (!payload.is_object() || !payload.contains("json") || !payload["json"].is_string())
        throw Refusal{400, "the receipt has no purchase record"};
    if (!key)
        throw Refusal{503, "the server has no store key to check receipts with"};
    const std::string record = payload["json"].get<std::string>();
    if (!verifies(record, fieldOf(payload, "signature"), *key))
        throw Refusal{403, "the receipt's signature does not verify"};
    Json purchase = Json::parse(record, nullptr, false);
    if (!purchase.is_object())
        throw Refusal{400, "the purchase record is not a JSON object"};
    auto orderId = fieldOf(purchase, "orderId");
    auto productId = fieldOf(purchase, "productId");
    if (!orderId || orderId->empty() || !productId)
        throw Refusal{400, "the purchase record has no order id or product id"};
    // Google Play's 0: purchased; a pending or cancelled purchase is paid for by nobody.
    if (purchase.value("purchaseState", Json()) != 0)
        throw Refusal{403, "the purchase is not in the purchased state"};
    return {*orderId, *productId, fieldOf(purchase, "obfuscatedAccountId").value_or("")};
}

// The coins a rewarded advert of the unit earns: the "reward" of its "ads" row.
long long rewardOf(const std::string& unit, const std::string& staticData)
{
    for (const Json& row : rowsOf(staticData, "ads")) {
        if (!row.is_object())
            continue;
        bool named = false;
        for (const char* field : {"placement_id_aos", "placement_id_aos_stage", "placement_id_ios", "placement_id_ios_stage"})
            named = named || fieldOf(row, field) == unit;
        if (!named || fieldOf(row, "type") != "1")
            continue;
        if (auto coins = wholeNumber(fieldOf(row, "reward")))
            return *coins;
    }
    throw Refusal{400, "\"" + unit + "\" is not a rewarded advert with a reward"};
}

// What a verified reward callback of the ad network says.
struct AdReward {
    std::string eventId;
    std::string uid;
    std::string unit;
};

// {"payload": "<JSON text>", "signature": "<Base64>"}: only the signed text is believed.
AdReward verifiedAdReward(const Json& request, const std::optional<std::string>& key)
{
    const std::string payload = textMember(request, "payload");
    if (!key)
        throw Refusal{503, "the server has no ad network key to check reward callbacks with"};
    if (!verifies(payload, fieldOf(request, "signature"), *key))
        throw Refusal{403, "the reward callback's signature does not verify"};
    Json event = Json::parse(payload, nullptr, false);
    if (!event.is_object())
        throw Refusal{400, "the reward callback's payload is not a JSON object"};
    return {idMember(event, "event_id"), idMember(event, "user_id"), idMember(event, "ad_unit")};
}

// 32 raw bytes or their standard Base64.
std::optional<std::string> publicKey(const std::optional<std::string>& given, const char* what)
{
    if (!given)
        return std::nullopt;
    if (given->size() == crypto_sign_PUBLICKEYBYTES)
        return *given;
    if (auto raw = fromBase64(*given, given->size()); raw && raw->size() == crypto_sign_PUBLICKEYBYTES)
        return *raw;
    throw std::runtime_error(std::string(what) + " is not an Ed25519 public key");
}

long long nowSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fileFailure(const std::string& what, const std::string& path, int error)
{
    throw std::runtime_error("game database " + what + ": " + path + ": " + std::strerror(error));
}

// Looked at before SQLite opens the file, whose log may hold the last credits. False when
// there is none.
bool databaseIsThere(const std::string& path)
{
    switch (engine::databaseFileAt(path, "game database")) {
    case engine::DatabaseFile::Missing:
        return false;
    case engine::DatabaseFile::Empty:
        throw std::runtime_error("game database is damaged: " + path + ": " + engine::emptyDatabaseDamage(path));
    case engine::DatabaseFile::Present:
        break;
    }
    return true;
}

// Made whole under a name of its own and moved to its name once the schema is in it, so the
// server never leaves an empty file there: an empty one is always damage. Private from the
// start; SQLite gives its -wal and -shm files the same mode.
void createDatabase(const std::string& path)
{
    std::string temp;
    int fd = engine::createBeside(path, ".new-", temp);
    if (fd < 0)
        fileFailure("cannot be created", path, errno);
    ::close(fd);
    sqlite3* db = nullptr;
    bool made = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db); // checkpoints the log into the file and deletes it
    int error = made ? engine::placeIfFree(temp, path) : 0;
    if (!made || error != 0) {
        for (const char* ending : {"", "-wal", "-shm"})
            ::unlink((temp + ending).c_str());
        if (error == EEXIST)
            return; // another server made it first: that one is used
        if (error != 0)
            fileFailure("cannot be moved into place", path, error);
        throw std::runtime_error("game database cannot be created: " + path + ": " + why);
    }
}

} // namespace

struct GameServer::Impl {
    sqlite3* db = nullptr;
    std::optional<std::string> receiptKey;
    std::optional<std::string> adRewardKey;
    std::mutex mutex;
    std::condition_variable rewarded; // a reward callback was credited, or the server stops
    bool stopping = false;
    long long rewardsOf(const std::string& uid)
    {
        Statement count(*this, "SELECT COUNT(*) FROM ad_rewards WHERE uid = ?1");
        count.bind(1, uid);
        return count.step() ? count.integer(0) : 0;
    }

    ~Impl() { sqlite3_close_v2(db); }

    // Reads the connection's latest error, so call it before any other use of db.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("game database: " + what + ": " + sqlite3_errmsg(db));
    }

    void exec(const char* sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }

    // A prepared statement, finalised when done; values are bound, never written into the text.
    class Statement {
    public:
        Statement(Impl& impl, const char* sql)
            : m_impl(impl)
        {
            if (sqlite3_prepare_v2(impl.db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
                impl.fail(sql);
        }
        ~Statement() { sqlite3_finalize(m_statement); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // SQLITE_TRANSIENT has SQLite copy the text, so a temporary may be passed. Parameter
        // indexes start at 1, the columns read below at 0.
        Statement& bind(int index, const std::string& text)
        {
            sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            return *this;
        }
        Statement& bind(int index, long long value)
        {
            sqlite3_bind_int64(m_statement, index, value);
            return *this;
        }
        // True while a row is there.
        bool step()
        {
            // Also runs statements that return no rows: one call carries out an INSERT. A broken
            // constraint is neither ROW nor DONE and throws.
            int rc = sqlite3_step(m_statement);
            if (rc == SQLITE_ROW)
                return true;
            if (rc != SQLITE_DONE)
                m_impl.fail(sqlite3_sql(m_statement));
            return false;
        }
        long long integer(int column) { return sqlite3_column_int64(m_statement, column); }
        std::string text(int column)
        {
            const unsigned char* value = sqlite3_column_text(m_statement, column);
            return value ? reinterpret_cast<const char*>(value) : "";
        }

    private:
        Impl& m_impl;
        sqlite3_stmt* m_statement = nullptr;
    };

    // Runs work in one write transaction, rolled back when it throws.
    template <typename Work>
    ServerAnswer transaction(Work&& work)
    {
        // The mutex is not recursive, so work must not call transaction() or balance() again.
        // BEGIN IMMEDIATE takes the write lock at once, so nothing can change between what work
        // reads and what it writes.
        std::lock_guard lock(mutex);
        exec("BEGIN IMMEDIATE");
        try {
            ServerAnswer answer = work();
            exec("COMMIT");
            return answer;
        } catch (...) {
            // Not through exec(), which could throw here and replace the exception being passed
            // on.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    long long balanceOf(const std::string& uid)
    {
        Statement select(*this, "SELECT coins FROM players WHERE uid = ?1");
        select.bind(1, uid);
        return select.step() ? select.integer(0) : 0;
    }

    long long addCoins(const std::string& uid, long long coins)
    {
        // Inserts or adds in one statement: a new player credited 1000 gets a row with 1000, and
        // 5500 more makes it 6500.
        Statement upsert(*this,
            "INSERT INTO players (uid, coins) VALUES (?1, ?2) ON CONFLICT (uid) DO UPDATE SET coins = coins + ?2");
        upsert.bind(1, uid).bind(2, coins).step();
        return balanceOf(uid);
    }
};

GameServer::GameServer(const std::optional<std::filesystem::path>& dataDir, const std::optional<std::string>& receiptKey,
    const std::optional<std::string>& adRewardKey)
    : m_impl(std::make_unique<Impl>())
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    m_impl->receiptKey = publicKey(receiptKey, "the receipt key");
    m_impl->adRewardKey = publicKey(adRewardKey, "the ad reward key");

    std::string path = ":memory:";
    int create = SQLITE_OPEN_CREATE;
    if (dataDir) {
        std::filesystem::create_directories(*dataDir);
        path = (*dataDir / kDatabaseFileName).string();
        if (!databaseIsThere(path))
            createDatabase(path);
        create = 0; // only a database made whole above is opened
    }
    int rc = sqlite3_open_v2(path.c_str(), &m_impl->db,
        SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK)
        m_impl->fail("cannot open " + path);
    sqlite3_busy_timeout(m_impl->db, 5000);

    try {
        Impl::Statement check(*m_impl, "PRAGMA quick_check");
        while (check.step())
            if (check.text(0) != "ok")
                throw std::runtime_error(check.text(0));
    } catch (const std::runtime_error& error) {
        // A file that is not a database at all fails the check itself.
        throw std::runtime_error("game database is damaged: " + path + ": " + error.what());
    }
    if (dataDir) {
        Impl::Statement wal(*m_impl, "PRAGMA journal_mode = WAL");
        if (!wal.step() || wal.text(0) != "wal")
            m_impl->fail("cannot use WAL");
    }
    // A credit answered is on disk: a server that lost it would credit the transaction again.
    m_impl->exec("PRAGMA synchronous = FULL");
    m_impl->exec(kSchema);
}

GameServer::~GameServer() = default;

ServerAnswer GameServer::ticket(const std::string& body, const std::string& staticData)
{
    try {
        Json request = parseObject(body);
        const std::string uid = idMember(request, "uid");
        const std::string productId = idMember(request, "product");
        std::optional<Product> product = findProduct(staticData, productId);
        if (!product || !product->onSale || product->id != productId)
            throw Refusal{404, "product \"" + productId + "\" is not on sale"};
        return m_impl->transaction([&] {
            Impl::Statement insert(*m_impl, "INSERT INTO tickets (uid, product, created) VALUES (?1, ?2, ?3)");
            insert.bind(1, uid).bind(2, product->id).bind(3, nowSeconds()).step();
            return ServerAnswer{200, Json{{"ticket", std::to_string(sqlite3_last_insert_rowid(m_impl->db))}}};
        });
    } catch (const Refusal& refusal) {
        return refused(refusal);
    }
}

ServerAnswer GameServer::credit(const std::string& body, const std::string& staticData)
{
    try {
        Json request = parseObject(body);
        const std::string uid = idMember(request, "uid");
        // An empty ticket is still a credit's: a purchase whose ticket was lost comes back
        // with "", and once credited it must be answered "already credited" to be finished.
        auto ticketMember = request.find("ticket");
        if (ticketMember == request.end() || !ticketMember->is_string())
            throw Refusal{400, "\"ticket\" is missing or not a text"};
        const std::string ticketText = ticketMember->get<std::string>();
        if (!request.contains("receipt"))
            throw Refusal{400, "\"receipt\" is missing"};
        Purchase purchase = verifiedPurchase(request["receipt"], m_impl->receiptKey);
        // A purchase is its buyer's alone. Decided on the record, before anything stored is
        // read, so another player learns nothing of it, credited or not.
        if (!purchase.accountId.empty() && purchase.accountId != sdk::obfuscatedAccountId(uid))
            throw Refusal{403, "the purchase is another player's"};
        std::optional<Product> product = findProduct(staticData, purchase.storeProduct);

        return m_impl->transaction([&] {
            // A record that names no player comes from before purchases named theirs; whoever
            // presents it may not be its buyer, so it is never credited. One credited then is
            // still answered to the player it went to, who may have it to finish.
            const Refusal namesNoPlayer{403, "the purchase record names no player"};
            // A transaction credited before is answered first, whatever ticket comes with it, so
            // that a purchase whose ticket was lost can still be finished.
            {
                Impl::Statement credited(*m_impl, "SELECT uid FROM credits WHERE transaction_id = ?1");
                credited.bind(1, purchase.transactionID);
                if (credited.step()) {
                    if (purchase.accountId.empty() && credited.text(0) != uid)
                        throw namesNoPlayer;
                    return ServerAnswer{200, Json{{"credited", false}, {"balance", m_impl->balanceOf(uid)},
                                                  {"reason", "already credited"}}};
                }
            }
            if (purchase.accountId.empty())
                throw namesNoPlayer;
            if (!product)
                throw Refusal{404, "the receipt's product \"" + purchase.storeProduct + "\" is not sold here"};
            long long ticket = 0;
            auto [end, error] = std::from_chars(ticketText.data(), ticketText.data() + ticketText.size(), ticket);
            if (error != std::errc() || end != ticketText.data() + ticketText.size())
                throw Refusal{404, "ticket \"" + ticketText + "\" is unknown"};
            Impl::Statement bound(*m_impl, "SELECT uid, product FROM tickets WHERE ticket = ?1");
            bound.bind(1, ticket);
            if (!bound.step())
                throw Refusal{404, "ticket \"" + ticketText + "\" is unknown"};
            if (bound.text(0) != uid)
                throw Refusal{403, "ticket \"" + ticketText + "\" is another player's"};
            if (bound.text(1) != product->id)
                throw Refusal{403, "ticket \"" + ticketText + "\" is for product \"" + bound.text(1) + "\", not \""
                        + product->id + "\""};
            Impl::Statement insert(*m_impl,
                "INSERT INTO credits (transaction_id, ticket, uid, product, coins) VALUES (?1, ?2, ?3, ?4, ?5)");
            insert.bind(1, purchase.transactionID).bind(2, ticket).bind(3, uid).bind(4, product->id).bind(5, product->coins);
            insert.step();
            long long balance = m_impl->addCoins(uid, product->coins);
            return ServerAnswer{200, Json{{"credited", true}, {"balance", balance}}};
        });
    } catch (const Refusal& refusal) {
        return refused(refusal);
    }
}

ServerAnswer GameServer::reward(const std::string&, const std::string&)
{
    // Shown is not watched: only the ad network knows, and tells with its callback.
    return refused({410, "adverts are credited by the ad network's reward callback, POST /api/ad_reward_callback"});
}

ServerAnswer GameServer::adRewardCallback(const std::string& body, const std::string& staticData)
{
    try {
        AdReward event = verifiedAdReward(parseObject(body), m_impl->adRewardKey);
        long long coins = rewardOf(event.unit, staticData);
        ServerAnswer answer = m_impl->transaction([&] {
            Impl::Statement insert(*m_impl,
                "INSERT INTO ad_rewards (event_id, uid, unit, coins) VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING");
            insert.bind(1, event.eventId).bind(2, event.uid).bind(3, event.unit).bind(4, coins).step();
            if (sqlite3_changes(m_impl->db) == 0)
                return ServerAnswer{200, Json{{"credited", false}, {"balance", m_impl->balanceOf(event.uid)},
                                              {"reason", "already credited"}}};
            return ServerAnswer{200, Json{{"credited", true}, {"balance", m_impl->addCoins(event.uid, coins)}}};
        });
        m_impl->rewarded.notify_all();
        return answer;
    } catch (const Refusal& refusal) {
        return refused(refusal);
    }
}

ServerAnswer GameServer::balance(const std::string& uid, std::optional<long long> rewardsAfter, std::chrono::milliseconds wait)
{
    if (uid.empty())
        return refused({400, "\"uid\" is missing"});
    if (auto refusal = overlong(uid, "uid"))
        return refused(*refusal);
    std::unique_lock lock(m_impl->mutex);
    if (rewardsAfter)
        m_impl->rewarded.wait_for(lock, wait, [&] { return m_impl->stopping || m_impl->rewardsOf(uid) > *rewardsAfter; });
    return {200, Json{{"balance", m_impl->balanceOf(uid)}, {"rewards", m_impl->rewardsOf(uid)}}};
}

void GameServer::stopWaiting()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->rewarded.notify_all();
}

} // namespace gamehost
