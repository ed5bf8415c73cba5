#pragma once

#include "engine/Component.hpp"

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace engine {

class Runtime;

// A scene object: a name, an active flag, children and components. Root objects belong to
// the runtime; children belong to their parent and go with it.
class Object : public std::enable_shared_from_this<Object> {
public:
    // Creates an object in the current runtime, as a child of parent when given. It is active.
    static Object& create(std::string name, Object* parent = nullptr);

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object();

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    bool activeSelf() const { return m_active; }
    bool activeInHierarchy() const;
    void setActive(bool active);

    // Survives scene loads. Marks the root of this object's tree, as only roots can persist.
    void markPersistent();
    bool persistent() const;

    Object* parent() const { return m_parent; }
    Object& root();
    const std::vector<std::shared_ptr<Object>>& children() const { return m_children; }
    Object* findChild(const std::string& name) const;      // a direct child, active or not
    Object* findDescendant(const std::string& name) const; // depth first, active or not

    template<typename T, typename... Args>
    T& addComponent(Args&&... args)
    {
        auto component = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *component;
        attach(std::move(component), typeid(T));
        return ref;
    }

    template<typename T>
    T* getComponent() const
    {
        for (auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !t->isDestroyed())
                return t;
        return nullptr;
    }

    template<typename T>
    T* getComponentInChildren(bool includeInactive = false) const
    {
        if (!includeInactive && !activeInHierarchy())
            return nullptr;
        if (auto* t = getComponent<T>())
            return t;
        for (auto& child : m_children)
            if (auto* t = child->getComponentInChildren<T>(includeInactive))
                return t;
        return nullptr;
    }

    const std::vector<std::shared_ptr<Component>>& components() const { return m_components; }

    // Destroys this object, its children and their components at the end of the frame.
    void destroy();
    bool isDestroyed() const { return m_destroyed || m_destroyQueued; }

    Runtime& runtime() const { return *m_runtime; }

private:
    friend class Runtime;
    friend class Component;
    Object(Runtime& runtime, std::string name, Object* parent);

    void attach(std::shared_ptr<Component> component, const std::type_info& type);
    void activationChanged(bool nowActive);

    Runtime* m_runtime;
    std::string m_name;
    Object* m_parent;
    bool m_active = true;
    bool m_persistent = false;
    bool m_destroyQueued = false;
    bool m_destroyed = false;
    std::vector<std::shared_ptr<Object>> m_children;
    std::vector<std::shared_ptr<Component>> m_components;
};

template<typename T>
T* Component::getComponent() const
{
    return m_object->getComponent<T>();
}

} // namespace engine
