/*
 * Stores assets and prefabs in maps keyed by name, where adding under a used name replaces the
 * earlier entry, and builds prefab copies through the runtime's deferred build.
 */
#include "engine/Resources.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"

namespace engine {

void Resources::addAsset(const std::string& name, std::shared_ptr<Asset> asset)
{
    m_assets[name] = std::move(asset);
}

void Resources::addPrefab(const std::string& name, std::function<void(Object& root)> build)
{
    m_prefabs[name] = Prefab{name, std::move(build)};
}

const Prefab* Resources::prefab(const std::string& name) const
{
    auto it = m_prefabs.find(name);
    return it == m_prefabs.end() ? nullptr : &it->second;
}

Object* Resources::instantiate(const std::string& name, Object* parent) const
{
    const Prefab* p = prefab(name);
    if (!p)
        return nullptr;
    // For "Popup/PopupCommon" the last slash is at 5, so the object becomes "PopupCommon(Clone)";
    // a name without a slash is kept whole.
    auto slash = name.find_last_of('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    Object* created = nullptr;
    Runtime& rt = parent ? parent->runtime() : Runtime::current();
    rt.buildDeferred([&] {
        created = &Object::create(base + "(Clone)", parent);
        p->build(*created);
    });
    return created;
}

} // namespace engine
