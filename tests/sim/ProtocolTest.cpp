/*
 * Tests the simulator as a separate program: a script goes in on standard input, and the lines
 * from standard output are read back as JSON events. Commands are answered by events ending in
 * "done", while a line that is no command object gets a lone "error". The tests use that to split
 * the output into answers, and they check the exit status with and without "--keep-going".
 */
#include "app/common/remote/Util.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using nlohmann::json;

// Runs the real program on a script and gives every line it wrote.
std::vector<std::string> runProgram(const std::string& args, const std::vector<std::string>& script, int* status)
{
    // The name depends only on the process id, so calls within one process share the file and must
    // not overlap. It is removed at the end of each call.
    std::string input = (std::filesystem::temp_directory_path() / ("vantrel-sim-in-" + std::to_string(::getpid()))).string();
    {
        // The inner block closes the stream, so the whole script is on disk before the program
        // reads it.
        std::ofstream out(input);
        for (auto& line : script)
            out << line << "\n";
    }
    // Standard error is thrown away, so the result holds nothing but the lines of the protocol.
    std::string command = std::string(VANTREL_SIM_PATH) + " " + args + " < " + input + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::string> lines;
    char buffer[65536];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    *status = pipe ? ::pclose(pipe) : -1;
    std::filesystem::remove(input);
    return lines;
}

TEST(SimProtocol, EveryLineIsOneJsonEventAndEachCommandEndsWithDone)
{
    int status = 0;
    auto lines = runProgram("--keep-going",
                            {R"({"do":"frames","n":3})", R"(not json)", R"({"do":"bogus"})", R"({"do":"exit"})"}, &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> dones;
    int errors = 0;
    for (auto& line : lines) {
        // With false as the last argument a bad line gives a discarded value instead of an
        // exception, and the check below can show the line.
        json e = json::parse(line, nullptr, false);
        ASSERT_FALSE(e.is_discarded()) << line;
        ASSERT_TRUE(e.contains("ev")) << line;
        if (e["ev"] == "done")
            dones.push_back(e["do"]);
        errors += e["ev"] == "error";
    }
    // "not json" names no command and has no "done". "bogus" gives both an error and a "done",
    // which makes three dones and two errors.
    EXPECT_EQ(dones, (std::vector<std::string>{"frames", "bogus", "exit"}));
    EXPECT_EQ(errors, 2);
}

TEST(SimProtocol, EveryBadLineGetsOneErrorInWordsAndTheSimulatorGoesOn)
{
    struct Case {
        std::string line;
        const char* words; // in the error's message
        bool done;         // an object with "do": the command still ends with "done"
    };
    // 100000 brackets each way, far past the limit of 64, so a reader that went down a level per
    // bracket without a limit could run out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::vector<Case> cases = {
        {"\xff\xfe{\"do\":\"frames\",\"n\":1}", "not UTF-8", false},
        {"{\"do\":\"page\",\"url\":\"vantrel://x?a=\xc3\"}", "not UTF-8", false},
        {deep, "deeper than 64", false},
        {"{\"do\":\"frames\",\"n\":1,\"x\":" + deep + "}", "deeper than 64", false},
        {"[1,2]", "not a JSON object", false},
        {"{\"do\":5}", "\"do\" must be a text", true},
        {"{\"do\":null}", "\"do\" must be a text", true},
        {"{\"do\":[\"frames\"]}", "\"do\" must be a text", true},
        {"{\"do\":\"frames\",\"n\":1e30}", "\"n\" must be a whole number", true},
        {"{\"do\":\"frames\",\"n\":-1}", "\"n\" must be a whole number", true},
        {"{\"do\":\"frames\",\"n\":2.5}", "\"n\" must be a whole number", true},
        {"{\"do\":\"frames\"}", "\"n\" is missing", true},
        {"{\"do\":\"seconds\",\"s\":1e30}", "\"s\" must be a number of seconds", true},
        {"{\"do\":\"until\",\"ev\":7}", "\"ev\" must be a text", true},
        {"{\"do\":\"until\",\"ev\":\"scene\",\"match\":[1]}", "\"match\" must be an object", true},
        {"{\"do\":\"until\",\"ev\":\"scene\",\"timeout\":\"soon\"}", "\"timeout\" must be a number", true},
        {"{\"do\":\"until\",\"ev\":\"scenes\"}", "unknown event \"scenes\"", true},
        {"{\"do\":\"page\",\"url\":5}", "\"url\" must be a text", true},
        {"{\"do\":\"key\",\"key\":null}", "\"key\" must be a text", true},
        {"{\"do\":\"screenshot\"}", "\"path\" is missing", true},
        {"{\"do\":\"screenshot\",\"path\":\"shot.png\"}", "draws no window", true},
        {"{\"do\":\"pref\",\"key\":\"k\",\"int\":1e30}", "\"int\" must be a whole number", true},
        {"{\"do\":\"pref\",\"key\":\"k\",\"delete\":\"yes\"}", "\"delete\" must be true or false", true},
        {"{\"do\":\"sdk\",\"sdk\":\"ads\",\"event\":\"display_failed\",\"unit\":\"u\",\"code\":1e30}",
         "does not take the event", true},
    };
    // Blank lines between them are skipped: no event at all.
    std::vector<std::string> script;
    for (const Case& c : cases) {
        script.push_back(c.line);
        // The size is odd here (1, 3, 5, 7, 9), so at 3, 9 and so on the blank line holds white
        // space, and otherwise it is empty.
        script.push_back(script.size() % 3 ? "" : " \t\r");
    }
    script.push_back(R"({"do":"frames","n":2})");
    script.push_back(R"({"do":"exit"})");
    int status = 0;
    auto lines = runProgram("--keep-going", script, &status);
    EXPECT_EQ(status, 0);

    // What each line wrote, split at its "done" or its lone error.
    std::vector<std::vector<json>> answers(1);
    for (auto& line : lines) {
        json e = json::parse(line, nullptr, false);
        ASSERT_FALSE(e.is_discarded()) << line.substr(0, 200);
        answers.back().push_back(e);
        // An error without "do" stands alone and closes its answer. One with "do" is still
        // followed by "done", which closes it instead.
        bool refused = e["ev"] == "error" && !e.contains("do");
        if (e["ev"] == "done" || refused)
            answers.emplace_back();
    }
    // The three extra groups are the answers to "frames" and "exit" and the empty group opened
    // after the last "done". With 24 cases that makes 27.
    ASSERT_EQ(answers.size(), cases.size() + 3) << "one answer per line, then frames and exit";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.line.substr(0, 80));
        std::vector<json> errors;
        for (auto& e : answers[i])
            if (e["ev"] == "error")
                errors.push_back(e);
        // One mistake must not be reported twice, so the errors are counted before the wording is
        // looked at.
        ASSERT_EQ(errors.size(), 1u);
        std::string message = errors[0]["message"];
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
        // The JSON library's own exception text must not reach the user, whose message should be
        // in plain words.
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
        EXPECT_EQ(answers[i].back()["ev"], c.done ? "done" : "error");
    }
    json frames = answers[cases.size()].back();
    EXPECT_EQ(frames["do"], "frames");
    // The count is 2 from the last command alone, so even a refused "frames" line must not have
    // moved it.
    EXPECT_EQ(frames["frame"], 2) << "the refused lines ran no frames";
}

TEST(SimProtocol, PrettyLinesShortenLongTextsAtWholeCharacters)
{
    std::string name;
    // 120 characters of two bytes each give 240 bytes, so a cut that counts bytes could fall
    // inside a character.
    for (int i = 0; i < 120; ++i)
        name += "\xC3\xA9"; // é
    int status = 0;
    auto lines = runProgram("--pretty --keep-going", {R"({"do":")" + name + R"("})", R"({"do":"exit"})"}, &status);
    EXPECT_EQ(status, 0);
    bool shortened = false;
    for (auto& line : lines) {
        // Half a character is not valid UTF-8 and would not come back from decoding unchanged.
        EXPECT_EQ(vantrel::Util::decodeText(line, vantrel::TextEncoding::UTF8), line) << "a character cut in two";
        // The first two bytes are a whole "é" and the next three the ellipsis, so this finds the
        // place where the text was cut.
        shortened = shortened || line.find("\xC3\xA9\xE2\x80\xA6") != std::string::npos; // "é…"
    }
    EXPECT_TRUE(shortened);
}

TEST(SimProtocol, AScriptThatMetATimeoutOrAnErrorStopsThereWithStatus1UnlessKeepGoing)
{
    struct Case {
        const char* name;
        std::string args;
        std::string line; // run between two frame commands
        int status;
        std::vector<std::string> dones;
    };
    // With a timeout of 0 the wait for "quit" gives up at once, which gives a "timeout" event
    // without a long test.
    const std::string timeout = R"({"do":"until","ev":"quit","timeout":0})";
    // The dones show where a script stopped. After a timeout, "frames", "until" means the last
    // frames command never ran; with "--keep-going" it runs and the status is 0.
    const std::vector<Case> cases = {
        {"clean", "", R"({"do":"frames","n":1})", 0, {"frames", "frames", "frames"}},
        {"timeout", "", timeout, 1, {"frames", "until"}},
        {"command error", "", R"({"do":"bogus"})", 1, {"frames", "bogus"}},
        {"line error", "", "not json", 1, {"frames"}},
        {"timeout, keep going", "--keep-going", timeout, 0, {"frames", "until", "frames"}},
        {"error, keep going", "--keep-going", "not json", 0, {"frames", "frames"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        // No "exit": the end of input ends a clean script too.
        auto lines = runProgram(c.args, {R"({"do":"frames","n":1})", c.line, R"({"do":"frames","n":1})"}, &status);
        // The status is the raw value from pclose, so it has to be taken apart before the exit
        // code can be compared.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        std::vector<std::string> dones;
        for (auto& line : lines) {
            json e = json::parse(line);
            if (e["ev"] == "done")
                dones.push_back(e["do"]);
        }
        EXPECT_EQ(dones, c.dones);
    }
}

TEST(SimProtocol, BadOptionsAreRefusedWithUsage)
{
    int status = 0;
    // The script is empty, and a clean script that reaches the end of input exits with 0. A status
    // other than 0 therefore comes from the option.
    runProgram("--set nonsense=1", {}, &status);
    EXPECT_NE(status, 0);
    runProgram("--manual nosuch", {}, &status);
    EXPECT_NE(status, 0);
}

} // namespace
