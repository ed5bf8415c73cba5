#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sdk {

enum class ProductType { Consumable };

// A product's id in one store, under that store's name ("GooglePlay", "AppleAppStore").
struct StoreSpecificId {
    std::string id;
    std::string store;
};

// One product of an initialised store. The store owns it and updates the transaction and
// receipt when it delivers a purchase; the app only reads it.
struct Product {
    std::string definitionId;    // the app's own product id
    std::string storeSpecificId; // its id in the store that runs
    ProductType type = ProductType::Consumable;
    bool availableToPurchase = false;
    std::string transactionID;   // of the latest delivered purchase, "" when none
    std::string receipt;         // the store's receipt text of that purchase, "" when none

    bool hasReceipt() const { return !receipt.empty(); }
};

// The products the app wants to sell, with their ids per store.
class StoreCatalog {
public:
    struct Item {
        std::string id;
        ProductType type;
        std::vector<StoreSpecificId> storeIds;
    };

    void addProduct(std::string id, ProductType type, std::vector<StoreSpecificId> storeIds)
    {
        m_items.push_back({std::move(id), type, std::move(storeIds)});
    }
    const std::vector<Item>& items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

} // namespace sdk
