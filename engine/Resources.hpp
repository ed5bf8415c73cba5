#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

class Object;

// A data asset that can be kept among the resources and loaded by name.
class Asset {
public:
    virtual ~Asset() = default;
};

// A template of objects: its build function fills a fresh root object.
struct Prefab {
    std::string name;
    std::function<void(Object& root)> build;
};

// Resources by name: data assets and object templates. Names are paths like
// "Popup/PopupCommon".
class Resources {
public:
    void addAsset(const std::string& name, std::shared_ptr<Asset> asset);
    void addPrefab(const std::string& name, std::function<void(Object& root)> build);

    // Null when missing or of another type.
    template<typename T>
    std::shared_ptr<T> load(const std::string& name) const
    {
        auto it = m_assets.find(name);
        return it == m_assets.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }

    const Prefab* prefab(const std::string& name) const;

    // A copy of the template as a child of parent (a root object when parent is null), named
    // "<last part of the name>(Clone)". Null when the template is missing.
    Object* instantiate(const std::string& name, Object* parent) const;

private:
    std::map<std::string, std::shared_ptr<Asset>> m_assets;
    std::map<std::string, Prefab> m_prefabs;
};

} // namespace engine
