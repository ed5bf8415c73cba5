/*
 * Keeps a registry of named classes whose static fields and methods are callables, and objects
 * that carry methods of their own. A lookup that fails throws a NativeError for the missing class
 * or member. A member that is found runs through runMember, which turns whatever it throws into a
 * NativeError. Class definitions and method bodies are held by shared pointers, and a call keeps
 * its own reference, so a running member may redefine or remove what it belongs to. One registry
 * serves the whole process until resetNativeClasses() replaces its contents.
 */
#include "engine/native/NativeClasses.hpp"

#include <exception>

namespace engine {

namespace {

std::string describe(NativeError::Kind kind, const std::string& className, const std::string& member,
    const std::string& detail)
{
    std::string where = member.empty() ? className : className + "." + member;
    switch (kind) {
    case NativeError::Kind::MissingClass:
        return "class not found: " + className;
    case NativeError::Kind::MissingMember:
        return "no member " + where + (detail.empty() ? "" : " (" + detail + ")");
    case NativeError::Kind::WrongType:
        return "wrong result type from " + where + ": " + detail;
    case NativeError::Kind::Raised:
        break;
    }
    return where + " failed: " + detail;
}

// Runs a member; an error it raises comes out as a NativeError naming it. One that already is
// a NativeError (a nested bridge call that failed) keeps its own names.
template<typename Fn>
JValue runMember(const std::string& className, const std::string& member, Fn&& fn)
{
    try {
        return fn();
    } catch (const NativeError&) {
        // This handler has to stand first: NativeError is itself a std::exception, and the next
        // one would wrap it again under the outer names.
        throw;
    } catch (const std::exception& e) {
        throw NativeError(NativeError::Kind::Raised, className, member, e.what());
    } catch (...) {
        throw NativeError(NativeError::Kind::Raised, className, member, "unknown error");
    }
}

struct NativeProcessState {
    NativeClasses classes;
};

NativeProcessState& processState()
{
    // Built on first use, so it is ready even for code that runs during static initialisation.
    static NativeProcessState state;
    return state;
}

} // namespace

// The base class is initialised before the members, so describe() reads both names before they are
// moved from.
NativeError::NativeError(Kind kind, std::string className, std::string member, const std::string& detail)
    : std::runtime_error(describe(kind, className, member, detail))
    , m_kind(kind)
    , m_className(std::move(className))
    , m_member(std::move(member))
{
}

namespace detail {

const char* typeNameOf(const JValue& value)
{
    // The numbers are the positions of the alternatives in JValue; a change of their order there
    // must be matched here.
    switch (value.index()) {
    case 0:
        return "null";
    case 1:
        return "boolean";
    case 2:
        return "int";
    case 3:
        return "long";
    case 4:
        return "double";
    case 5:
        return "String";
    default:
        return "object";
    }
}

} // namespace detail

JObject::JObject(std::string className)
    : m_className(std::move(className))
{
}

void JObject::defineMethod(std::string name, Method method)
{
    // Replaces a method of the same name. A fresh shared body is stored rather than the old one
    // changed, so a call still running the old body can finish.
    m_methods[std::move(name)] = std::make_shared<const Method>(std::move(method));
}

JValue JObject::call(const std::string& method, const JArgs& args)
{
    auto it = m_methods.find(method);
    // An empty function counts as missing too; calling it would otherwise surface as a raised
    // std::bad_function_call.
    if (it == m_methods.end() || !*it->second)
        throw NativeError(NativeError::Kind::MissingMember, m_className, method, "method");
    // Held here so that a method redefining itself does not pull its body from under it.
    std::shared_ptr<const Method> body = it->second;
    return runMember(m_className, method, [&] { return (*body)(args); });
}

void NativeClasses::defineClass(const std::string& name, ClassDef def)
{
    // An existing class is replaced as a whole, not merged. Calls in progress keep the definition
    // they started with.
    m_classes[name] = std::make_shared<const ClassDef>(std::move(def));
}

void NativeClasses::removeClass(const std::string& name)
{
    // Removing an unknown name does nothing.
    m_classes.erase(name);
}

std::shared_ptr<const ClassDef> NativeClasses::find(const std::string& className) const
{
    auto it = m_classes.find(className);
    if (it == m_classes.end())
        throw NativeError(NativeError::Kind::MissingClass, className, "", "");
    return it->second;
}

JValue NativeClasses::getStatic(const std::string& className, const std::string& field) const
{
    // This copy of the pointer keeps `it` valid while the getter runs, even if the getter removes
    // or redefines the class.
    std::shared_ptr<const ClassDef> def = find(className);
    auto it = def->staticFields.find(field);
    if (it == def->staticFields.end() || !it->second)
        throw NativeError(NativeError::Kind::MissingMember, className, field, "static field");
    // A field is a function without arguments that runs at each read, so its value is not stored
    // here and reading it can fail like a call.
    return runMember(className, field, it->second);
}

JValue NativeClasses::callStatic(const std::string& className, const std::string& method, const JArgs& args) const
{
    std::shared_ptr<const ClassDef> def = find(className);
    auto it = def->staticMethods.find(method);
    if (it == def->staticMethods.end() || !it->second)
        throw NativeError(NativeError::Kind::MissingMember, className, method, "static method");
    // The lambda refers to `it` and `args` without copying them; that works because runMember
    // calls it before returning.
    return runMember(className, method, [&] { return it->second(args); });
}

NativeClasses& nativeClasses()
{
    return processState().classes;
}

void resetNativeClasses()
{
    // Assigns into the same object, so a reference obtained earlier from nativeClasses() stays
    // valid and sees the new state.
    processState() = NativeProcessState{};
}

} // namespace engine
