#pragma once

#include "sdk/store/StoreController.hpp"
#include "sdk/store/StoreListener.hpp"
#include "sdk/store/StoreProduct.hpp"

#include <memory>

namespace sdk {

// The store purchasing library: the platform's standard store module.
class StoreSdk {
public:
    virtual ~StoreSdk() = default;

    // Starts the store with the catalogue. The listener hears OnInitialized or
    // OnInitializeFailed on a later frame, then every purchase the store delivers, including
    // unconfirmed ones left from an earlier run. It must live as long as the store: the
    // store calls it for the whole process. A second call while the first is under way or
    // done is ignored by the store; one after OnInitializeFailed starts it again.
    void initialize(StoreListener& listener, const StoreCatalog& catalog);

protected:
    virtual void initializeImpl(StoreListener& listener, const StoreCatalog& catalog) = 0;
};

// The process's store. Hosts install the sandbox at process start; tests install what they need.
// store() throws std::logic_error while none is installed.
StoreSdk& store();
StoreSdk* storeOrNull();
void setStore(std::unique_ptr<StoreSdk> sdk);

} // namespace sdk
