#include "app/common/Util.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using nlohmann::json;

// Runs the real program on a script and gives every line it wrote.
std::vector<std::string> runProgram(const std::string& args, const std::vector<std::string>& script, int* status)
{
    std::string input = (std::filesystem::temp_directory_path() / ("vantrel-sim-in-" + std::to_string(::getpid()))).string();
    {
        std::ofstream out(input);
        for (auto& line : script)
            out << line << "\n";
    }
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
    auto lines = runProgram("", {R"({"do":"frames","n":3})", R"(not json)", R"({"do":"bogus"})", R"({"do":"exit"})"},
                            &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> dones;
    int errors = 0;
    for (auto& line : lines) {
        json e = json::parse(line, nullptr, false);
        ASSERT_FALSE(e.is_discarded()) << line;
        ASSERT_TRUE(e.contains("ev")) << line;
        if (e["ev"] == "done")
            dones.push_back(e["do"]);
        errors += e["ev"] == "error";
    }
    EXPECT_EQ(dones, (std::vector<std::string>{"frames", "bogus", "exit"}));
    EXPECT_EQ(errors, 2);
}

TEST(SimProtocol, PrettyLinesShortenLongTextsAtWholeCharacters)
{
    std::string name;
    for (int i = 0; i < 120; ++i)
        name += "\xC3\xA9"; // é
    int status = 0;
    auto lines = runProgram("--pretty", {R"({"do":")" + name + R"("})", R"({"do":"exit"})"}, &status);
    EXPECT_EQ(status, 0);
    bool shortened = false;
    for (auto& line : lines) {
        EXPECT_EQ(vantrel::Util::decodeText(line, vantrel::TextEncoding::UTF8), line) << "a character cut in two";
        shortened = shortened || line.find("\xC3\xA9\xE2\x80\xA6") != std::string::npos; // "é…"
    }
    EXPECT_TRUE(shortened);
}

TEST(SimProtocol, BadOptionsAreRefusedWithUsage)
{
    int status = 0;
    runProgram("--set nonsense=1", {}, &status);
    EXPECT_NE(status, 0);
    runProgram("--manual nosuch", {}, &status);
    EXPECT_NE(status, 0);
}

} // namespace
