// SPDX-License-Identifier: MIT
// Proves what loading the library does to and takes from the host process, each case in a fresh
// host process (the load probe) with its own environment: the decimal separator comes from the
// user's locale as the environment chooses it (LC_ALL over LC_NUMERIC over LANG, "." when the
// locale does not exist), the host's own locale is left as it was, and floating-point exceptions
// that the host unmasked are masked again once the library is loaded.
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/shell_host.h"

extern char** environ;

namespace veltrim::test {
namespace {

struct ProbeRun {
    int exitCode = -1;
    std::string output;
    std::map<std::string, std::string> values;
};

bool isLocaleVariable(const std::string& entry) {
    return entry.rfind("LANG=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0 ||
           entry.rfind("LC_", 0) == 0 || entry.rfind("VELTRIM_PLUGIN=", 0) == 0;
}

// Runs the probe with this process's environment less every locale variable, plus `locale`.
ProbeRun runProbe(const std::string& mode, const std::vector<std::string>& locale) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!isLocaleVariable(*entry)) environment.emplace_back(*entry);
    environment.push_back("VELTRIM_PLUGIN=" + pluginPath());
    environment.insert(environment.end(), locale.begin(), locale.end());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string probe = VELTRIM_LOAD_PROBE;
    std::string modeArgument = mode;
    char* argv[] = {probe.data(), modeArgument.data(), nullptr};

    ProbeRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, probe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        run.output = std::string("cannot start the probe: ") + std::strerror(spawned);
        return run;
    }
    char chunk[512];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        run.output.append(chunk, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            run.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return run;
}

class LoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
        ASSERT_NE(german, static_cast<locale_t>(nullptr))
            << "the de_DE.UTF-8 locale is missing on this machine; scripts/setup generates it";
        freelocale(german);
    }
};

TEST_F(LoadTest, DecimalSeparatorComesFromTheUsersLocale) {
    struct Case {
        std::vector<std::string> environment;
        char separator;
    };
    const Case cases[] = {
        {{}, '.'},
        {{"LC_ALL=de_DE.UTF-8"}, ','},
        {{"LC_NUMERIC=de_DE.UTF-8"}, ','},
        {{"LANG=de_DE.UTF-8"}, ','},
        // LC_NUMERIC outranks LANG, LC_ALL outranks both.
        {{"LANG=de_DE.UTF-8", "LC_NUMERIC=C"}, '.'},
        {{"LANG=C", "LC_NUMERIC=de_DE.UTF-8"}, ','},
        {{"LC_ALL=C", "LC_NUMERIC=de_DE.UTF-8"}, '.'},
        {{"LC_ALL=de_DE.UTF-8", "LC_NUMERIC=C", "LANG=C"}, ','},
        // An empty variable counts as unset.
        {{"LC_ALL=", "LANG=de_DE.UTF-8"}, ','},
        // The message language does not choose number formats.
        {{"LC_MESSAGES=de_DE.UTF-8"}, '.'},
        // A locale that does not exist gives the point.
        {{"LC_ALL=xx_XX.UTF-8"}, '.'},
        {{"LANG=de_DE.UTF-8", "LC_NUMERIC=xx_XX.UTF-8"}, '.'},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& e : c.environment) label += e + " ";
        SCOPED_TRACE(label.empty() ? std::string("no locale variables") : label);
        const ProbeRun run = runProbe("texts", c.environment);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string s(1, c.separator);
        EXPECT_EQ(run.values.at("delay"), "0" + s + "1 ms");
        EXPECT_EQ(run.values.at("mix"), "1" + s + "3:0" + s + "66");
        EXPECT_EQ(run.values.at("level"), "3" + s + "6E-7 dB");
        EXPECT_EQ(run.values.at("rate"), "1" + s + "2 Hz");
        // The host process's own locale stays "C", as every C program starts.
        EXPECT_EQ(run.values.at("locale-before"), "C");
        EXPECT_EQ(run.values.at("locale-after"), "C");
        EXPECT_EQ(run.values.at("locale-end"), "C");
        EXPECT_EQ(run.values.at("host-printf"), "0.5");
    }
}

TEST_F(LoadTest, HostRunningInACommaLocaleKeepsItAndGetsCorrectDigits) {
    // The process locale formats numbers with a comma here; the texts must not depend on that.
    const ProbeRun run = runProbe("host-locale-texts", {"LC_ALL=de_DE.UTF-8"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.values.count("host-setlocale"), 0u) << run.output;
    EXPECT_EQ(run.values.at("locale-before"), "de_DE.UTF-8");
    EXPECT_EQ(run.values.at("locale-after"), "de_DE.UTF-8");
    EXPECT_EQ(run.values.at("locale-end"), "de_DE.UTF-8");
    EXPECT_EQ(run.values.at("host-printf"), "0,5");
    EXPECT_EQ(run.values.at("delay"), "0,1 ms");
    EXPECT_EQ(run.values.at("mix"), "1,3:0,66");
    EXPECT_EQ(run.values.at("level"), "3,6E-7 dB");
    EXPECT_EQ(run.values.at("rate"), "1,2 Hz");
}

TEST_F(LoadTest, FloatingPointExceptionsAreMaskedAtLoad) {
    const ProbeRun run = runProbe("fp-masks", {});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const unsigned mxcsrBefore = std::stoul(run.values.at("mxcsr-before"));
    const unsigned x87Before = std::stoul(run.values.at("x87-before"));
    const unsigned mxcsrAfter = std::stoul(run.values.at("mxcsr-after"));
    const unsigned x87After = std::stoul(run.values.at("x87-after"));

    // The host really had invalid, division by zero and overflow unmasked (SSE bits 7, 9, 10;
    // x87 bits 0, 2, 3) ...
    EXPECT_EQ(std::stoi(run.values.at("enabled-before")), FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    EXPECT_EQ(mxcsrBefore & 0x0680u, 0u);
    EXPECT_EQ(x87Before & 0x000Du, 0u);
    // ... and after the load all six exceptions are masked in both units.
    EXPECT_EQ(mxcsrAfter & 0x1F80u, 0x1F80u) << std::hex << mxcsrAfter;
    EXPECT_EQ(x87After & 0x003Fu, 0x003Fu) << std::hex << x87After;
    EXPECT_EQ(std::stoi(run.values.at("enabled-after")), 0);
    // Rounding mode and the other control bits are left as the host had them.
    EXPECT_EQ(mxcsrAfter & ~0x1F80u & ~0x003Fu, mxcsrBefore & ~0x1F80u & ~0x003Fu);
    EXPECT_EQ(x87After & ~0x003Fu, x87Before & ~0x003Fu);
}

}  // namespace
}  // namespace veltrim::test
