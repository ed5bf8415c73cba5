#pragma once

#include <string>
#include <typeinfo>

namespace vantrel {

// The class name of a type without its namespace: "LoginManager" for vantrel::LoginManager.
std::string shortTypeName(const std::type_info& type);

template<typename T>
const std::string& typeNameOf()
{
    static const std::string name = shortTypeName(typeid(T));
    return name;
}

} // namespace vantrel
