// SPDX-License-Identifier: MIT
// Proves that the bundle's Turtle files parse (serdi) and pass lv2_validate against the
// installed LV2 specification, and that this check is one that fails: the same check over
// copies broken on purpose (a syntax error, a misspelt class or property, a missing name) must
// report them. lv2_validate exits 0 on a syntax error, so the check reads its output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace veltrim::lv2test {
namespace {

namespace fs = std::filesystem;

const fs::path kBundle = VELTRIM_LV2_BUNDLE;
const fs::path kCheck = VELTRIM_LV2_VALIDATE;

struct CheckResult {
    int status;
    std::string output;
};

CheckResult runCheck(const fs::path& folder) {
    // Appended piece by piece: GCC 12 warns falsely of overlapping copies in a chain of +.
    std::string command = "'";
    command += kCheck.string();
    command += "' '";
    command += folder.string();
    command += "' 2>&1";
    CheckResult result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(Validation, BundleParsesAndValidates) {
    const CheckResult result = runCheck(kBundle);
    EXPECT_EQ(result.status, 0) << result.output;
}

struct Fault {
    const char* name;
    const char* file;
    const char* from;  // the first occurrence is replaced
    const char* to;
};

const Fault kFaults[] = {
    {"PresetsSyntaxError", "presets.ttl", "pset:value 0.8\n", "pset:value 0.8 )\n"},
    {"ManifestSyntaxError", "manifest.ttl", "a lv2:Plugin ;", "a lv2:Plugin"},
    {"MisspeltClass", "veltrim-flanger.ttl", "lv2:FlangerPlugin", "lv2:FlangrPlugin"},
    {"MisspeltPortProperty", "veltrim-flanger.ttl", "lv2:toggled", "lv2:toggeld"},
    {"MissingProjectName", "veltrim-flanger.ttl", "doap:name \"Veltrim Flanger\" ;", ""},
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class BrokenCopy : public ::testing::TestWithParam<Fault> {};

TEST_P(BrokenCopy, CheckReportsTheFault) {
    const Fault& fault = GetParam();
    const fs::path copy =
        fs::path(::testing::TempDir()) / ("veltrim-lv2-" + std::string(fault.name));
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char* name : {"manifest.ttl", "veltrim-flanger.ttl", "presets.ttl"}) {
        std::string content = readText(kBundle / name);
        ASSERT_FALSE(content.empty()) << name;
        if (name == std::string(fault.file)) {
            const std::size_t at = content.find(fault.from);
            ASSERT_NE(at, std::string::npos) << "the fault's text is not in " << name;
            content.replace(at, std::string(fault.from).size(), fault.to);
        }
        std::ofstream(copy / name, std::ios::binary) << content;
    }
    const CheckResult result = runCheck(copy);
    EXPECT_NE(result.status, 0) << "the check let through: " << fault.name << "\n" << result.output;
    fs::remove_all(copy);
}

INSTANTIATE_TEST_SUITE_P(Lv2, BrokenCopy, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrim::lv2test
