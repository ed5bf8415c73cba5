#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

class JObject;

// A value crossing the bridge. monostate is Java's null.
using JValue = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::shared_ptr<JObject>>;
using JArgs = std::vector<JValue>;

// The engine's player class and its static field holding the app's activity.
inline constexpr const char* kPlayerClassName = "com.orbenda.vantrel.Player";
inline constexpr const char* kCurrentActivityField = "currentActivity";

// Everything that can go wrong in a bridge call reaches the caller as this, as a Java
// exception does on the device.
class NativeError : public std::runtime_error {
public:
    enum class Kind {
        MissingClass,
        MissingMember,
        WrongType, // the result is not of the type the caller asked for
        Raised,    // the member itself failed
    };

    NativeError(Kind kind, std::string className, std::string member, const std::string& detail);

    Kind kind() const { return m_kind; }
    const std::string& className() const { return m_className; }
    // "" for a missing class.
    const std::string& member() const { return m_member; }

private:
    Kind m_kind;
    std::string m_className;
    std::string m_member;
};

namespace detail {

template<typename T>
struct IsOptional : std::false_type {};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

const char* typeNameOf(const JValue& value);

// Typed results: exact types only, as a method's signature on the device. A null result
// gives nullopt for an optional and nullptr for an object; for anything else it is a
// wrong type.
template<typename T>
T convertResult(JValue value, const std::string& className, const std::string& member)
{
    if constexpr (std::is_void_v<T>) {
        (void)value;
        (void)className;
        (void)member;
    } else if constexpr (IsOptional<T>::value) {
        if (std::holds_alternative<std::monostate>(value))
            return std::nullopt;
        return convertResult<typename T::value_type>(std::move(value), className, member);
    } else if constexpr (std::is_same_v<T, std::shared_ptr<JObject>>) {
        if (std::holds_alternative<std::monostate>(value))
            return nullptr;
        if (auto* object = std::get_if<std::shared_ptr<JObject>>(&value))
            return std::move(*object);
        throw NativeError(NativeError::Kind::WrongType, className, member,
            std::string("expected an object, got ") + typeNameOf(value));
    } else {
        static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>
                || std::is_same_v<T, double> || std::is_same_v<T, std::string>,
            "not a bridge type");
        if (auto* typed = std::get_if<T>(&value))
            return std::move(*typed);
        throw NativeError(NativeError::Kind::WrongType, className, member,
            std::string("result is ") + typeNameOf(value));
    }
}

} // namespace detail

// A Java object: methods by name, each taking a dynamic argument list.
class JObject : public std::enable_shared_from_this<JObject> {
public:
    using Method = std::function<JValue(const JArgs&)>;

    explicit JObject(std::string className);
    virtual ~JObject() = default;
    JObject(const JObject&) = delete;
    JObject& operator=(const JObject&) = delete;

    const std::string& className() const { return m_className; }

    // Replaces a method of the same name.
    void defineMethod(std::string name, Method method);
    bool hasMethod(const std::string& name) const { return m_methods.contains(name); }

    // Throws NativeError: a missing method, or the method's own failure (wrapped unless it
    // is already a NativeError).
    JValue call(const std::string& method, const JArgs& args = {});

    template<typename T>
    T call(const std::string& method, const JArgs& args = {})
    {
        return detail::convertResult<T>(call(method, args), m_className, method);
    }

private:
    std::string m_className;
    std::map<std::string, std::shared_ptr<const Method>> m_methods;
};

// One Java class as the bridge sees it.
struct ClassDef {
    std::map<std::string, std::function<JValue()>> staticFields;
    std::map<std::string, std::function<JValue(const JArgs&)>> staticMethods;
};

// The named classes of the running process. Main thread only. A member may define or remove
// classes while it runs; the running call keeps its own definition alive.
class NativeClasses {
public:
    // Replaces a class of the same name.
    void defineClass(const std::string& name, ClassDef def);
    void removeClass(const std::string& name);
    bool hasClass(const std::string& name) const { return m_classes.contains(name); }
    void clear() { m_classes.clear(); }

    // Both throw NativeError: a missing class or member, or the member's own failure.
    JValue getStatic(const std::string& className, const std::string& field) const;
    JValue callStatic(const std::string& className, const std::string& method, const JArgs& args = {}) const;

    template<typename T>
    T getStatic(const std::string& className, const std::string& field) const
    {
        return detail::convertResult<T>(getStatic(className, field), className, field);
    }

    template<typename T>
    T callStatic(const std::string& className, const std::string& method, const JArgs& args = {}) const
    {
        return detail::convertResult<T>(callStatic(className, method, args), className, method);
    }

private:
    std::shared_ptr<const ClassDef> find(const std::string& className) const;

    std::map<std::string, std::shared_ptr<const ClassDef>> m_classes;
};

// The registry of the running process, and its reset for a new one (which drops every class).
NativeClasses& nativeClasses();
void resetNativeClasses();

} // namespace engine
