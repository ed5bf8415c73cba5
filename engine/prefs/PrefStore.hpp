#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// The device's persistent key-value store. A value is a text or a 32-bit integer; every read
// names the default it returns when the key is absent or holds the other type. Main thread only,
// all synchronous.
//
// Failures, the same for every store: a read never throws (a store that cannot answer gives the
// default); a write (set or delete) that fails throws std::runtime_error and leaves the key as
// it was, so a write that returned is kept. A caller that can go on without its write catches
// std::exception at the call and says there why nothing is lost; every other caller lets it
// reach the boundary that records it.
class PrefStore {
public:
    virtual ~PrefStore() = default;

    virtual std::string getString(const std::string& key, const std::string& def = "") = 0;
    virtual int32_t getInt(const std::string& key, int32_t def = 0) = 0;
    // Writing replaces both the value and its type.
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setInt(const std::string& key, int32_t value) = 0;
    virtual bool hasKey(const std::string& key) = 0;
    // An absent key: nothing happens.
    virtual void deleteKey(const std::string& key) = 0;

    struct Entry {
        std::string key;
        bool isInt;
        std::string text;
        int32_t number;
        bool secret;

        bool operator==(const Entry&) const = default;
    };
    // Every entry in key order, secrets decrypted and flagged. A secret that no longer decrypts
    // is listed with an empty text.
    virtual std::vector<Entry> entries() = 0;
};

// For unit tests: nothing survives the object. Text under a secret key is only flagged.
class MemoryPrefStore final : public PrefStore {
public:
    explicit MemoryPrefStore(std::set<std::string> secretKeys = {});

    std::string getString(const std::string& key, const std::string& def = "") override;
    int32_t getInt(const std::string& key, int32_t def = 0) override;
    void setString(const std::string& key, const std::string& value) override;
    void setInt(const std::string& key, int32_t value) override;
    bool hasKey(const std::string& key) override;
    void deleteKey(const std::string& key) override;
    std::vector<Entry> entries() override;

private:
    std::set<std::string> m_secretKeys;
    std::map<std::string, std::variant<std::string, int32_t>> m_values;
};

// The store of the running process: set by the runtime at process start; tests set it too.
// prefs() throws std::logic_error while none is set; prefsOrNull() is for callers that go on
// without one.
PrefStore& prefs();
PrefStore* prefsOrNull();
void setPrefs(PrefStore* store); // not owning

} // namespace engine
