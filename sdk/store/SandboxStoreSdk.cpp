/*
 * Plays the part of an app store: it turns the catalogue into products, takes purchases from
 * request to signed receipt, and tells the app's listener through raised events. A purchase goes
 * from initiatePurchaseImpl through deliver and deliverSigned, which signs it and records it in
 * the ledger, to processDelivery; confirming it ends its wait there. Purchases need a completed
 * initialisation, after which whatever the ledger still holds is delivered again. In automatic
 * mode these steps run by themselves on later frames; otherwise inject() supplies the outcomes,
 * through the same methods. m_state guards the order and m_inProgress remembers the purchase under
 * way.
 */
#include "sdk/store/SandboxStoreSdk.hpp"

#include <chrono>
#include <cstdio>

namespace sdk {

namespace {

constexpr const char* kGooglePlay = "GooglePlay";
constexpr const char* kAppleAppStore = "AppleAppStore";

// A member of the wrong type counts as absent. For example, a "deliver" event with a numeric
// "state" is handled as if it named no state.
std::optional<std::string> textField(const nlohmann::json& fields, const char* name)
{
    if (!fields.is_object())
        return std::nullopt;
    auto it = fields.find(name);
    if (it == fields.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

long long nowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// m_ledger reads its folder from m_facts, because the parameter has been moved from by then; this
// needs m_facts to be declared before m_ledger.
SandboxStoreSdk::SandboxStoreSdk(StoreFacts facts)
    : Sandbox("store")
    , m_facts(std::move(facts))
    , m_ledger(m_facts.dataFolder / kLedgerFileName)
    , m_random(std::random_device{}())
{
    // Loaded at once, so that a key that does not read stops the store before any purchase.
    signingKey();
}

SandboxStoreSdk::~SandboxStoreSdk()
{
    *m_alive = false;
}

// Builds a fresh product list on each accepted start, so product objects from a failed attempt are
// no longer the store's own. Outside automatic mode the state stays Initializing until inject()
// brings "init_ok" or "init_failed".
void SandboxStoreSdk::initializeImpl(StoreListener& listener, const StoreCatalog& catalog)
{
    // Under way or done: ignored. After a failure the store may be started again.
    if (m_state != State::Idle && m_state != State::Failed)
        return;
    m_listener = &listener;
    m_products.clear();
    for (const auto& item : catalog.items()) {
        auto product = std::make_shared<Product>();
        product->definitionId = item.id;
        product->type = item.type;
        // Without an id for this store the store uses the product's own id.
        product->storeSpecificId = item.id;
        // When an item lists several ids for this store, the last one wins.
        for (const auto& storeId : item.storeIds)
            if (storeId.store == m_facts.storeName)
                product->storeSpecificId = storeId.id;
        // The unavailable list holds the store's ids, so this lookup has to follow the loop that
        // settles storeSpecificId.
        product->availableToPurchase = !m_facts.unavailableProducts.contains(product->storeSpecificId);
        m_products.push_back(std::move(product));
    }
    m_state = State::Initializing;
    if (!automatic())
        return;
    nextFrame([this] {
        // One available product is enough to start; the others are refused when someone tries to
        // buy them. An empty catalogue fails here as well.
        bool anyAvailable = false;
        for (const auto& product : m_products)
            anyAvailable = anyAvailable || product->availableToPurchase;
        if (anyAvailable)
            completeInitialization();
        else
            failInitialization(InitializationFailureReason::NoProductsAvailable, "No product is available for purchase");
    });
}

void SandboxStoreSdk::completeInitialization()
{
    // Set before the event is raised, so that the listener can already look up products and start
    // purchases inside OnInitialized.
    m_state = State::Initialized;
    for (const auto& entry : m_ledger.entries()) {
        if (auto product = productByStoreId(entry.storeSpecificId)) {
            product->transactionID = entry.transactionID;
            product->receipt = entry.receipt;
        }
    }
    // What the ledger holds comes after the app has heard that the store is ready, however late.
    raiseEvent("initialized", [this] {
        m_listener->OnInitialized(static_cast<StoreController&>(*this), static_cast<ExtensionProvider&>(*this));
        redeliverLedger();
    });
}

void SandboxStoreSdk::failInitialization(InitializationFailureReason reason, const std::string& message)
{
    m_state = State::Failed;
    raiseEvent("initialize_failed", [this, reason, message] { m_listener->OnInitializeFailed(reason, message); });
}

void SandboxStoreSdk::redeliverLedger()
{
    // Works on a copy, because a delivery answered with Complete confirms its entry and so changes
    // the ledger, possibly while this loop still runs.
    std::vector<StoreLedger::Entry> entries = m_ledger.entries();
    for (const auto& entry : entries) {
        auto product = productByStoreId(entry.storeSpecificId);
        if (!product)
            continue; // no longer in the catalogue; it waits in the ledger
        product->transactionID = entry.transactionID;
        product->receipt = entry.receipt;
        processDelivery(product);
    }
}

// Delivers a purchase under a transaction id the ledger does not know yet. Purchased and Deferred
// are added to the ledger; Cancelled and Refunded reach the app but leave no entry, so they are
// not repeated at the next start.
void SandboxStoreSdk::deliver(const std::shared_ptr<Product>& product, const std::string& transactionID,
    ReceiptPurchaseState state, std::string obfuscatedAccountId)
{
    // Freed before the app hears of the delivery, so that its handler can start the next purchase
    // without being told that one is pending.
    if (m_inProgress == product)
        m_inProgress.reset();
    GooglePlayReceipt receipt;
    receipt.orderId = transactionID;
    receipt.packageName = m_facts.packageName;
    receipt.productId = product->storeSpecificId;
    receipt.purchaseToken = "token." + transactionID;
    receipt.purchaseTime = nowMillis();
    receipt.purchaseState = state;
    receipt.obfuscatedAccountId = std::move(obfuscatedAccountId);
    // The store records the purchase before the app hears of it, so it survives the app.
    bool recorded = state == ReceiptPurchaseState::Purchased || state == ReceiptPurchaseState::Deferred;
    deliverSigned(product, std::move(receipt), recorded ? Record::Add : Record::None);
}

// Repeats a known transaction or moves it to a new state. Held as Deferred, "purchased" updates
// the entry and "cancelled" removes it; held as Purchased, "refunded" returns false. It also
// returns false when the id belongs to another product or the stored receipt does not parse. True
// means the app is told something, even if that is a failure.
bool SandboxStoreSdk::deliverAgain(const std::shared_ptr<Product>& product, const std::string& transactionID,
    std::optional<ReceiptPurchaseState> state)
{
    const StoreLedger::Entry* held = m_ledger.find(transactionID);
    const StoreLedger::Entry* confirmed = held ? nullptr : m_ledger.findConfirmed(transactionID);
    const StoreLedger::Entry* entry = held ? held : confirmed;
    if (!entry || entry->storeSpecificId != product->storeSpecificId)
        return false;
    std::optional<GooglePlayReceipt> receipt = GooglePlayReceipt::parse(entry->receipt);
    if (!receipt)
        return false;
    // Confirmed entries count as Purchased, since confirmPendingPurchaseImpl turns deferred ones
    // away. With no state asked for, next equals now and the transaction is simply repeated.
    const ReceiptPurchaseState now = held ? held->state : ReceiptPurchaseState::Purchased;
    const ReceiptPurchaseState next = state.value_or(now);

    // The same purchase once more, its receipt as first delivered: a store's duplicate, or
    // its replay of one the app has confirmed, which it then holds as unconfirmed again.
    if (next == now) {
        // Copied first: entry points into the ledger, and add() may change what it points to.
        const std::string receiptText = entry->receipt;
        if (confirmed) {
            try {
                m_ledger.add({transactionID, product->storeSpecificId, receiptText, ReceiptPurchaseState::Purchased});
            } catch (const std::exception& error) {
                failPurchase(product, PurchaseFailureReason::PurchasingUnavailable, error.what());
                return true;
            }
        }
        product->transactionID = transactionID;
        product->receipt = receiptText;
        processDelivery(product);
        return true;
    }
    // Only a deferred purchase changes its state: paid at last, or given up.
    if (now != ReceiptPurchaseState::Deferred
        || (next != ReceiptPurchaseState::Purchased && next != ReceiptPurchaseState::Cancelled))
        return false;
    // The order id, token and account stay as they were. State and time are part of the signed
    // text, so the receipt must be signed again and not just edited.
    receipt->purchaseState = next;
    // Paid now: the store's time for acknowledging it starts here.
    if (next == ReceiptPurchaseState::Purchased)
        receipt->purchaseTime = nowMillis();
    deliverSigned(product, std::move(*receipt), next == ReceiptPurchaseState::Purchased ? Record::Update : Record::Remove);
    return true;
}

// The order matters: sign, record, update the product, then raise the event. If signing or the
// ledger write throws, the product keeps its former transaction and the app hears of a failed
// purchase, not of one the ledger does not reflect.
void SandboxStoreSdk::deliverSigned(const std::shared_ptr<Product>& product, GooglePlayReceipt receipt, Record record)
{
    try {
        receipt.signature = signingKey().signBase64(receipt.purchaseJson());
    } catch (const std::exception& error) {
        failPurchase(product, PurchaseFailureReason::PurchasingUnavailable, error.what());
        return;
    }
    // Built only after the signature is set, as the text includes it.
    const std::string receiptText = receipt.toReceiptText();
    const StoreLedger::Entry entry{receipt.orderId, product->storeSpecificId, receiptText, receipt.purchaseState};
    try {
        if (record == Record::Add)
            m_ledger.add(entry);
        else if (record == Record::Update)
            m_ledger.update(entry);
        else if (record == Record::Remove)
            m_ledger.remove(entry.transactionID);
    } catch (const std::exception& error) {
        failPurchase(product, PurchaseFailureReason::PurchasingUnavailable, error.what());
        return;
    }
    product->transactionID = receipt.orderId;
    product->receipt = receiptText;
    processDelivery(product);
}

// The event captures the transaction and receipt by value. If A and then B are raised for one
// product before either runs, the product holds B's data when A's event comes; putting A's back
// makes the listener see A and the confirmation look up A.
void SandboxStoreSdk::processDelivery(const std::shared_ptr<Product>& product)
{
    // Held back or repeated, a delivery still carries the purchase it was raised with.
    raiseEvent("purchase", [this, product, tx = product->transactionID, receipt = product->receipt] {
        product->transactionID = tx;
        product->receipt = receipt;
        // Complete confirms the purchase at once. After any other answer it stays in the ledger
        // until the app confirms it, and is delivered again after the next initialisation.
        PurchaseProcessingResult result = m_listener->ProcessPurchase(PurchaseEventArgs{product});
        if (result == PurchaseProcessingResult::Complete)
            confirmPendingPurchaseImpl(product);
    });
}

void SandboxStoreSdk::failPurchase(const std::shared_ptr<Product>& product, PurchaseFailureReason reason,
    const std::string& message)
{
    if (m_inProgress == product)
        m_inProgress.reset();
    raiseEvent("purchase_failed", [this, product, reason, message] {
        m_listener->OnPurchaseFailed(product, PurchaseFailureDescription{product->definitionId, reason, message});
    });
}

// Null until initialisation has completed, even though the products exist earlier.
std::shared_ptr<Product> SandboxStoreSdk::productWithIdImpl(const std::string& id)
{
    if (m_state != State::Initialized)
        return nullptr;
    for (const auto& product : m_products)
        if (product->definitionId == id)
            return product;
    return nullptr;
}

// Works in any state and takes either kind of id. The app's own ids are tried over the whole list
// first, so they win when one product's id equals another's store id.
std::shared_ptr<Product> SandboxStoreSdk::productForEvent(const std::string& id) const
{
    for (const auto& product : m_products)
        if (product->definitionId == id)
            return product;
    return productByStoreId(id);
}

std::shared_ptr<Product> SandboxStoreSdk::productByStoreId(const std::string& storeId) const
{
    for (const auto& product : m_products)
        if (product->storeSpecificId == storeId)
            return product;
    return nullptr;
}

void SandboxStoreSdk::initiatePurchaseImpl(const std::shared_ptr<Product>& requested,
    const std::string& obfuscatedAccountId)
{
    // Only our own product objects carry the store's state.
    std::shared_ptr<Product> product = productForEvent(requested->definitionId);
    // Here the purchase is only noted, with its account, and nothing is refused. A later "deliver"
    // or "fail" event ends it, and a new delivery takes the account from this note.
    if (!automatic()) {
        if (product && m_state == State::Initialized) {
            m_inProgress = product;
            m_inProgressAccount = obfuscatedAccountId;
        }
        return;
    }
    // Refusals wait for the next frame, so the app's call returns before its failure handler runs.
    // They name the object the app passed in, as product may be null here. Without a listener,
    // when initialisation was never started, there is nobody to tell.
    auto refuse = [this, requested](PurchaseFailureReason reason, std::string message) {
        nextFrame([this, requested, reason, message] {
            if (m_listener)
                failPurchase(requested, reason, message);
        });
    };
    // The first check that fails decides the reason the app gets, so the order of these checks is
    // visible to it.
    if (m_state != State::Initialized || !product)
        return refuse(PurchaseFailureReason::PurchasingUnavailable, "The store is not initialised");
    if (m_inProgress)
        return refuse(PurchaseFailureReason::ExistingPurchasePending, "Another purchase is in progress");
    if (!product->availableToPurchase)
        return refuse(PurchaseFailureReason::ProductUnavailable, "The product is not available");
    // The ledger keeps a purchase until it is confirmed, so a product can be bought again once the
    // app has confirmed the last one.
    if (m_ledger.findByProduct(product->storeSpecificId))
        return refuse(PurchaseFailureReason::DuplicateTransaction, "The product is already owned");

    m_inProgress = product;
    m_inProgressAccount = obfuscatedAccountId;
    auto go = [this, product](bool approved) {
        if (!approved)
            return failPurchase(product, PurchaseFailureReason::UserCancelled, "The player cancelled the purchase");
        // Checked again because frames may pass before the answer: an injected "deliver" or "fail"
        // may have ended this purchase meanwhile, and approving it now would deliver it twice.
        if (m_inProgress == product)
            deliver(product, newTransactionID(), ReceiptPurchaseState::Purchased, m_inProgressAccount);
    };
    if (!m_prompt) {
        nextFrame([go] { go(true); });
        return;
    }
    // The player may answer after the store is destroyed; the expired pointer then stops the
    // callback before it touches this.
    std::weak_ptr<bool> alive = m_alive;
    m_prompt(*product, [this, alive, go](bool approved) {
        if (alive.expired())
            return;
        // A prompt may answer inside its own call. Waiting a frame keeps the app's handlers from
        // running before its purchase call has returned.
        nextFrame([go, approved] { go(approved); });
    });
}

// Called by the app for a purchase it left pending, and by processDelivery after Complete. Nothing
// happens for an unknown product, one without a transaction, or one no longer held, so confirming
// twice does no harm.
void SandboxStoreSdk::confirmPendingPurchaseImpl(const std::shared_ptr<Product>& requested)
{
    std::shared_ptr<Product> product = productForEvent(requested->definitionId);
    if (!product || product->transactionID.empty())
        return;
    // A deferred purchase is not paid for yet: there is nothing to consume.
    const StoreLedger::Entry* held = m_ledger.find(product->transactionID);
    if (!held || held->state == ReceiptPurchaseState::Deferred)
        return;
    try {
        if (!m_ledger.confirm(product->transactionID))
            return;
    } catch (const std::exception&) {
        return; // still in the ledger: it will be delivered again, as the real store would
    }
    // Cleared only once the ledger has taken the confirmation; after a failed write the product
    // keeps its transaction id and the app can confirm it again.
    product->transactionID.clear();
    product->receipt.clear();
}

AppleExtensions* SandboxStoreSdk::appleExtensions()
{
    return m_facts.storeName == kAppleAppStore ? static_cast<AppleExtensions*>(this) : nullptr;
}

void SandboxStoreSdk::restoreTransactionsImpl(RestoreCallback callback)
{
    // Consumables have nothing to restore; the store answers that it is done.
    nextFrame([this, callback = std::move(callback)] {
        if (!callback)
            return;
        // The state is read when the frame runs, not when the call is made, so a restore asked for
        // during initialisation can still succeed.
        if (m_state == State::Initialized)
            callback(true, "");
        else
            callback(false, "The store is not initialised");
    });
}

// Loads the key once and keeps it in m_facts; a key the host supplied there is used instead and
// nothing is loaded. Because the load happens once, a set-aside key is also reported once.
const StoreSigningKey& SandboxStoreSdk::signingKey()
{
    if (!m_facts.signingKey) {
        m_facts.signingKey = storeSigningKey(m_facts.dataFolder);
        if (m_facts.signingKey->setAside)
            reportSetAside(*m_facts.signingKey->setAside);
    }
    return *m_facts.signingKey;
}

// Makes 17 random digits in groups of 4, 4, 4 and 5. For Google Play that looks like
// GPA.1234-5678-9012-34567; for any other store the prefix and dashes are left out, as in
// 12345678901234567.
std::string SandboxStoreSdk::newTransactionID()
{
    std::uniform_int_distribution<int> digit(0, 9);
    std::string id = m_facts.storeName == kGooglePlay ? "GPA." : "";
    const int groups[] = {4, 4, 4, 5};
    for (int g = 0; g < 4; ++g) {
        if (g > 0 && m_facts.storeName == kGooglePlay)
            id += '-';
        for (int i = 0; i < groups[g]; ++i)
            id += static_cast<char>('0' + digit(m_random));
    }
    return id;
}

// Returns false, with nothing changed, for an unknown event, fields that do not fit, or a state in
// which the event cannot happen.
bool SandboxStoreSdk::inject(const std::string& event, const nlohmann::json& fields)
{
    if (event == "init_ok") {
        if (m_state != State::Initializing)
            return false;
        completeInitialization();
        return true;
    }
    if (event == "init_failed") {
        if (m_state != State::Initializing)
            return false;
        // The default stands when no reason text is given; a text that names no known reason
        // refuses the event.
        InitializationFailureReason reason = InitializationFailureReason::PurchasingUnavailable;
        if (auto name = textField(fields, "reason"); name && !parseInitializationFailureReason(*name, reason))
            return false;
        failInitialization(reason, textField(fields, "message").value_or(""));
        return true;
    }
    if (event == "deliver") {
        auto id = textField(fields, "product");
        auto product = id ? productForEvent(*id) : nullptr;
        if (m_state != State::Initialized || !product)
            return false;
        std::optional<ReceiptPurchaseState> state;
        if (auto name = textField(fields, "state")) {
            ReceiptPurchaseState parsed{};
            if (!parseReceiptPurchaseState(*name, parsed))
                return false;
            state = parsed;
        }
        // A transaction id the ledger knows, waiting or confirmed, is a repeat or a change of
        // state. An unknown id starts a new purchase under that id, and an empty one gets a
        // generated id.
        std::string tx = textField(fields, "tx").value_or("");
        if (!tx.empty() && (m_ledger.find(tx) || m_ledger.findConfirmed(tx)))
            return deliverAgain(product, tx, state);
        // The account goes along only if the app started this product's purchase. A delivery
        // nobody asked for carries none, and its receipt then omits the member.
        deliver(product, tx.empty() ? newTransactionID() : tx, state.value_or(ReceiptPurchaseState::Purchased),
            m_inProgress == product ? m_inProgressAccount : "");
        return true;
    }
    if (event == "fail") {
        auto id = textField(fields, "product");
        auto product = id ? productForEvent(*id) : nullptr;
        // No purchase has to be in progress: a failure can be raised for any product in the
        // catalogue, but a reason must be given.
        if (m_state != State::Initialized || !product || !fields.contains("reason"))
            return false;
        PurchaseFailureReason reason{};
        const auto& given = fields["reason"];
        // A number of 0 or more is taken as the reason's value and text is looked up by name. A
        // negative number, an unknown name or another type refuses the event.
        if (given.is_number_integer() && given.get<int>() >= 0)
            reason = static_cast<PurchaseFailureReason>(given.get<int>());
        else if (!given.is_string() || !parsePurchaseFailureReason(given.get<std::string>(), reason))
            return false;
        failPurchase(product, reason, textField(fields, "message").value_or(""));
        return true;
    }
    return false;
}

} // namespace sdk
