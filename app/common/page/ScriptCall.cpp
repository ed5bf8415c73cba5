/*
 * Builds the text of page calls: a function name, its arguments and a closing ");". Both quoted
 * forms go through buildCall and differ only in the separator; it passes each argument through
 * appendEscapedScriptString, while the bare form escapes nothing. Function names are written as
 * given.
 */
#include "app/common/page/ScriptCall.hpp"

namespace vantrel {

namespace {

std::string buildCall(std::string_view function, std::initializer_list<std::string_view> rawArgs,
                      std::string_view separator)
{
    // The 3 covers "(" and ");", the 2 an argument's quotes. For f with a, b and ", " this
    // reserves 14 for a result of 12. Escapes are not counted, so the string may still grow.
    std::size_t size = function.size() + 3;
    for (std::string_view arg : rawArgs)
        size += arg.size() + 2 + separator.size();
    std::string out;
    out.reserve(size);
    out.append(function);
    out.push_back('(');
    bool first = true;
    for (std::string_view arg : rawArgs) {
        if (!first)
            out.append(separator);
        first = false;
        out.push_back('\'');
        appendEscapedScriptString(out, arg);
        out.push_back('\'');
    }
    out.append(");");
    return out;
}

} // namespace

void appendEscapedScriptString(std::string& out, std::string_view raw)
{
    // start is the first byte not yet copied; plain runs are copied whole. For a'b the quote at 1
    // flushes a, writes \' and sets start to 2, and the tail adds b.
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char escaped;
        switch (raw[i]) {
        case '\\': escaped = '\\'; break;
        case '\'': escaped = '\''; break;
        case '\r': escaped = 'r'; break;
        case '\n': escaped = 'n'; break;
        default: continue;
        }
        out.append(raw.substr(start, i - start));
        out.push_back('\\');
        out.push_back(escaped);
        start = i + 1;
    }
    out.append(raw.substr(start));
}

std::string escapeScriptString(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    appendEscapedScriptString(out, raw);
    return out;
}

std::string scriptCall(std::string_view function, std::initializer_list<std::string_view> rawArgs)
{
    return buildCall(function, rawArgs, ", ");
}

std::string scriptCallNoSpace(std::string_view function, std::initializer_list<std::string_view> rawArgs)
{
    return buildCall(function, rawArgs, ",");
}

std::string scriptCallBare(std::string_view function, std::string_view bareArg)
{
    std::string out;
    out.reserve(function.size() + bareArg.size() + 3);
    out.append(function);
    out.push_back('(');
    out.append(bareArg);
    out.append(");");
    return out;
}

} // namespace vantrel
