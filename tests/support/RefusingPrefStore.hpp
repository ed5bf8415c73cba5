#pragma once

#include "engine/prefs/PrefStore.hpp"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A PrefStore over another one that refuses every write (set or delete) of the given keys, as
// the device's store does when its disk is full: the write throws and nothing changes.
// Reads and the other keys go through.
class RefusingPrefStore final : public engine::PrefStore {
public:
    static constexpr const char* kRefusal = "disk full";

    RefusingPrefStore(engine::PrefStore& inner, std::set<std::string> refused)
        : m_inner(inner)
        , m_refused(std::move(refused))
    {
    }

    std::string getString(const std::string& key, const std::string& def = "") override { return m_inner.getString(key, def); }
    int32_t getInt(const std::string& key, int32_t def = 0) override { return m_inner.getInt(key, def); }
    void setString(const std::string& key, const std::string& value) override
    {
        refuse(key);
        m_inner.setString(key, value);
    }
    void setInt(const std::string& key, int32_t value) override
    {
        refuse(key);
        m_inner.setInt(key, value);
    }
    bool hasKey(const std::string& key) override { return m_inner.hasKey(key); }
    void deleteKey(const std::string& key) override
    {
        refuse(key);
        m_inner.deleteKey(key);
    }
    std::vector<Entry> entries() override { return m_inner.entries(); }

private:
    void refuse(const std::string& key) const
    {
        if (m_refused.contains(key))
            throw std::runtime_error(kRefusal);
    }

    engine::PrefStore& m_inner;
    std::set<std::string> m_refused;
};

} // namespace testsupport
