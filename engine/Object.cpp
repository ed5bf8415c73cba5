/*
 * Keeps the scene tree and tells the runtime when components must wake, disable or die. Activity
 * depends on the whole parent chain, so one flag change can spread through a subtree. Destruction
 * here only flags the subtree and queues it; the runtime works through that queue later.
 */
#include "engine/Object.hpp"

#include "engine/Runtime.hpp"

namespace engine {

Object::Object(Runtime& runtime, std::string name, Object* parent)
    : m_runtime(&runtime)
    , m_name(std::move(name))
    , m_parent(parent)
{
}

Object::~Object() = default;

Object& Object::create(std::string name, Object* parent)
{
    Runtime& rt = parent ? parent->runtime() : Runtime::current();
    // Not make_shared, which cannot reach the private constructor.
    std::shared_ptr<Object> object(new Object(rt, std::move(name), parent));
    Object& ref = *object;
    if (parent) {
        parent->m_children.push_back(std::move(object));
        // The parent's destroy() may already have walked its children, so a late child is queued
        // here.
        if (parent->isDestroyed())
            ref.destroy();
    } else {
        rt.adopt(std::move(object));
    }
    return ref;
}

bool Object::activeInHierarchy() const
{
    for (const Object* o = this; o; o = o->m_parent)
        if (!o->m_active || o->m_destroyed)
            return false;
    return true;
}

void Object::setActive(bool active)
{
    if (m_active == active)
        return;
    // Under an inactive parent both values are false, so the flag flips without any hooks.
    bool was = activeInHierarchy();
    m_active = active;
    bool now = activeInHierarchy();
    if (was != now)
        activationChanged(now);
}

void Object::activationChanged(bool nowActive)
{
    // Copied because hooks may add components while the loop runs; the child list is copied
    // likewise.
    auto components = m_components;
    for (auto& c : components) {
        if (c->isDestroyed())
            continue;
        if (nowActive) {
            if (!m_runtime->m_deferDepth)
                m_runtime->wake(*c);
        } else {
            m_runtime->deliverDisable(*c);
            m_runtime->stopTasksOf(c.get());
        }
    }
    auto children = m_children;
    // A child switched off by its own flag was inactive before and stays so.
    for (auto& child : children)
        if (child->m_active)
            child->activationChanged(nowActive);
}

void Object::markPersistent()
{
    root().m_persistent = true;
}

bool Object::persistent() const
{
    const Object* o = this;
    while (o->m_parent)
        o = o->m_parent;
    return o->m_persistent;
}

Object& Object::root()
{
    Object* o = this;
    while (o->m_parent)
        o = o->m_parent;
    return *o;
}

Object* Object::findChild(const std::string& name) const
{
    for (auto& child : m_children)
        if (!child->isDestroyed() && child->m_name == name)
            return child.get();
    return nullptr;
}

Object* Object::findDescendant(const std::string& name) const
{
    for (auto& child : m_children) {
        if (child->isDestroyed())
            continue;
        if (child->m_name == name)
            return child.get();
        if (auto* found = child->findDescendant(name))
            return found;
    }
    return nullptr;
}

void Object::attach(std::shared_ptr<Component> component, const std::type_info& type)
{
    Component& c = *component;
    c.m_object = this;
    c.m_type = &type;
    m_components.push_back(std::move(component));
    m_runtime->indexComponent(&c);
    // A component added after destroy() missed its flagging loop, so it is flagged here and not
    // woken.
    if (isDestroyed()) {
        c.m_destroyQueued = true;
        return;
    }
    if (!m_runtime->m_deferDepth && activeInHierarchy())
        m_runtime->wake(c);
}

void Object::destroy()
{
    if (isDestroyed())
        return;
    m_destroyQueued = true;
    for (auto& c : m_components)
        c->m_destroyQueued = true;
    // Children queue before their parent: with C inside B inside A, the order is C, B, A.
    for (auto& child : m_children)
        child->destroy();
    m_runtime->queueDestroy(this);
}

} // namespace engine
