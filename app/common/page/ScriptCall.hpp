#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vantrel {

// Writes a raw value as the contents of a single-quoted script string: backslash, single
// quote, CR and LF become "\\", "\'", "\r" and "\n"; every other byte stays as it is, so a
// page can never see an argument end early or run script of its own.
std::string escapeScriptString(std::string_view raw);
// The same, appended to out.
void appendEscapedScriptString(std::string& out, std::string_view raw);

// The usual form of a page call: name('a', 'b'); each raw argument escaped. No arguments
// gives name();
std::string scriptCall(std::string_view function, std::initializer_list<std::string_view> rawArgs);

// The one form without the space between arguments: name('a','b');
std::string scriptCallNoSpace(std::string_view function, std::initializer_list<std::string_view> rawArgs);

// A single unquoted argument, written as given (only for our own digits): name(1);
std::string scriptCallBare(std::string_view function, std::string_view bareArg);

} // namespace vantrel
