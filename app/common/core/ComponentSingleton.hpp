#pragma once

#include "app/common/core/ProcessState.hpp"
#include "app/common/core/TypeName.hpp"
#include "engine/Runtime.hpp"

namespace vantrel {

// The accessor of the long-lived services. Every access searches the loaded scenes for the
// first active T (an index by type keeps that cheap); when there is none it creates a
// persistent object named after T and adds a T to it, so T's creation hook already runs on
// a persistent object. Callers do not keep the result.
template<typename T>
class ComponentSingleton : public engine::Component {
public:
    static T& Instance()
    {
        registerResetOnce();
        engine::Runtime& rt = engine::Runtime::current();
        _instance = rt.findFirst<T>();
        if (!_instance) {
            engine::Object& object = engine::Object::create(typeNameOf<T>());
            object.markPersistent();
            _instance = &object.template addComponent<T>();
        }
        return *_instance;
    }

protected:
    // The instance that the last access returned.
    static inline T* _instance = nullptr;

private:
    static void registerResetOnce()
    {
        static bool registered = [] {
            registerProcessReset([] { _instance = nullptr; });
            return true;
        }();
        (void)registered;
    }
};

// A plain lazily created instance. The app has no user of it.
template<typename T>
class Singleton : public engine::Component {
public:
    static T& Instance()
    {
        static bool registered = [] {
            registerProcessReset([] { holder().reset(); });
            return true;
        }();
        (void)registered;
        if (!holder())
            holder() = std::make_unique<T>();
        _instance = holder().get();
        return *_instance;
    }

protected:
    static inline T* _instance = nullptr;

private:
    static std::unique_ptr<T>& holder()
    {
        static std::unique_ptr<T> instance;
        return instance;
    }
};

} // namespace vantrel
