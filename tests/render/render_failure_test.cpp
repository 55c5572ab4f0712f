// SPDX-License-Identifier: MIT
// veltrim-render refuses what it cannot do with one clear line on standard error and a
// non-zero exit, and a failed or interrupted run leaves no output behind: no partial file, no
// temporary file, and an existing file of the target's name untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/render/render_test_support.h"

namespace veltrim::render_test {
namespace {

constexpr const char* kPrevious = "the previous output";

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// text is written out before a later line starts the tool.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// One row of the table. An empty `prepare` means that in.wav is the only input the row needs.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Makes the case's files in the scratch directory; in.wav (stereo, 0.2 s) always exists.
    std::function<void(const ScratchDirectory&)> prepare;
    // The command line; "@" starts a name in the scratch directory.
    std::vector<std::string> arguments;
    // In the table, 2 goes with a command line that asks for something impossible, and 1 with a
    // file, folder or plug-in that turns out to be unusable.
    int exitCode;
    std::vector<std::string> message;  // parts of the one line on standard error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase; without it a failing case is printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusesWithOneLine : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RefusesWithOneLine, AndLeavesNoOutput) {
    const FailureCase& c = GetParam();
    ScratchDirectory dir;
    writeSound(dir.file("in.wav"), testSignal(44100, 2, 0.2));
    // Calling an empty std::function throws, hence the test first.
    if (c.prepare) c.prepare(dir);
    writeText(dir.file("out.wav"), kPrevious);
    // Taken after the last file is made and before the tool runs, so that any difference later is
    // the tool's doing.
    const std::vector<std::string> before = dir.entries();

    std::vector<std::string> arguments;
    // The scratch path is known only at run time, while the table is fixed: "@out.wav" becomes the
    // path of out.wav in `dir`, and "--set" or "Depth=1.5" passes unchanged. Only a leading "@"
    // counts.
    for (const auto& argument : c.arguments)
        arguments.push_back(argument.starts_with("@") ? dir.file(argument.substr(1)) : argument);
    const ToolRun run = runTool(arguments);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(run.err.starts_with("veltrim-render: ")) << run.err;
    // A second complete line would make the count 2, and a message without its final newline would
    // make it 0.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Parts are searched for separately, which lets a row leave out the scratch path between
    // "cannot read " and "missing.wav: ...". Their order is not checked.
    for (const auto& part : c.message) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.entries(), before);  // nothing new, no partial or temporary file
    // The list of names cannot show that an existing file was rewritten, so the content is
    // compared as well.
    EXPECT_EQ(readText(dir.file("out.wav")), kPrevious);
}

void makeSurround(const ScratchDirectory& dir) {
    Sound sound = testSignal(44100, 3, 0.1);
    sound.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeSound(dir.file("surround.wav"), sound);
}

// Serves two rows: as an input that is no sound file, and as a plug-in that is no shared library.
// The file exists in both, so the failure is not a missing path.
void makeNotAudio(const ScratchDirectory& dir) {
    writeText(dir.file("notes.wav"), "these are words, not audio\n");
}

// On Linux a directory can be opened for reading and only the read fails, so this differs from a
// missing file and has its own message.
void makeFolder(const ScratchDirectory& dir) {
    ::mkdir(dir.file("folder.wav").c_str(), 0755);
}

const std::string plugin = kPlugin;

INSTANTIATE_TEST_SUITE_P(
    Errors, RefusesWithOneLine,
    ::testing::Values(
        FailureCase{"MissingInput",
                    {},
                    {"--plugin", plugin, "@missing.wav", "@out.wav"},
                    1,
                    {"cannot read ", "missing.wav: No such file or directory"}},
        FailureCase{"InputNotAudio",
                    makeNotAudio,
                    {"--plugin", plugin, "@notes.wav", "@out.wav"},
                    1,
                    {"cannot read ", "notes.wav: "}},
        FailureCase{"InputIsAFolder",
                    makeFolder,
                    {"--plugin", plugin, "@folder.wav", "@out.wav"},
                    1,
                    {"folder.wav: it is a directory"}},
        FailureCase{"ThreeChannels",
                    makeSurround,
                    {"--plugin", plugin, "@surround.wav", "@out.wav"},
                    1,
                    {"surround.wav has 3 channels; veltrim-render takes mono or stereo files"}},
        FailureCase{"UnknownParameter",
                    {},
                    {"--plugin", plugin, "--set", "Wobble=0.5", "@in.wav", "@out.wav"},
                    2,
                    {"unknown parameter \"Wobble\"; the parameters are Delay, Rate, Depth, "
                     "Feedback, Mix, Level, Spread, Sync."}},
        FailureCase{"UnknownProgramName",
                    {},
                    {"--plugin", plugin, "--program", "Bucket on Feet", "@in.wav", "@out.wav"},
                    2,
                    {"unknown program \"Bucket on Feet\""}},
        FailureCase{"ProgramNumberOutOfRange",
                    {},
                    {"--plugin", plugin, "--program", "16", "@in.wav", "@out.wav"},
                    2,
                    {"there is no program 16; the programs are 0 to 15"}},
        FailureCase{"ValueAboveOne",
                    {},
                    {"--plugin", plugin, "--set", "Depth=1.5", "@in.wav", "@out.wav"},
                    2,
                    {"--set Depth=1.5: the value must lie between 0 and 1"}},
        FailureCase{"ValueBelowZero",
                    {},
                    {"--plugin", plugin, "--set=Depth=-0.01", "@in.wav", "@out.wav"},
                    2,
                    {"--set Depth=-0.01: the value must lie between 0 and 1"}},
        FailureCase{"TextThatNamesNoValue",
                    {},
                    {"--plugin", plugin, "--set", "Depth=half", "@in.wav", "@out.wav"},
                    2,
                    {"--set Depth=half: \"half\" is no value of Depth (such as 50%"}},
        FailureCase{"UnitOfAnotherParameter",
                    {},
                    {"--plugin", plugin, "--set", "Delay=5Hz", "@in.wav", "@out.wav"},
                    2,
                    {"--set Delay=5Hz: \"5Hz\" is no value of Delay (such as 2.5ms"}},
        FailureCase{"SwitchNeitherOnNorOff",
                    {},
                    {"--plugin", plugin, "--set", "Spread=maybe", "@in.wav", "@out.wav"},
                    2,
                    {"\"maybe\" is no value of Spread (on or off)"}},
        FailureCase{"NoValueAfterTheEqualsSign",
                    {},
                    {"--plugin", plugin, "--set", "Mix=", "@in.wav", "@out.wav"},
                    2,
                    {"--set Mix=: no value given"}},
        FailureCase{"PlainNumberBeyondOneWithoutItsUnit",
                    {},
                    {"--plugin", plugin, "--set", "Level=-9", "@in.wav", "@out.wav"},
                    2,
                    {"--set Level=-9: the value must lie between 0 and 1, or carry its unit"}},
        FailureCase{"AnotherPlugin",
                    {},
                    {"--plugin", kOtherPlugin, "@in.wav", "@out.wav"},
                    1,
                    {"is not Veltrim Flanger: it is \"Other Flanger\" with unique ID 1333028978"}},
        FailureCase{"PluginNotALibrary",
                    makeNotAudio,
                    {"--plugin", "@notes.wav", "@in.wav", "@out.wav"},
                    1,
                    {"cannot load the plug-in", "notes.wav"}},
        FailureCase{"PluginMissing",
                    {},
                    {"--plugin", "@nowhere.so", "@in.wav", "@out.wav"},
                    1,
                    {"cannot load the plug-in ", "nowhere.so: no such file"}},
        FailureCase{"UnknownOutputType",
                    {},
                    {"--plugin", plugin, "@in.wav", "@out.mp4"},
                    2,
                    {"cannot tell the file type of ", "out.mp4"}},
        FailureCase{"FormatTheFileCannotHold",
                    {},
                    {"--plugin", plugin, "--format", "float", "@in.wav", "@out.flac"},
                    2,
                    {"a FLAC file cannot hold float samples"}},
        FailureCase{"UnknownFormat",
                    {},
                    {"--plugin", plugin, "--format", "pcm12", "@in.wav", "@out.wav"},
                    2,
                    {"unknown sample format \"pcm12\""}},
        FailureCase{"OutputIntoAMissingFolder",
                    {},
                    {"--plugin", plugin, "@in.wav", "@no/such/out.wav"},
                    1,
                    {"cannot write ", "no/such/out.wav: No such file or directory"}},
        FailureCase{"TempoNotPositive",
                    {},
                    {"--plugin", plugin, "--tempo", "0", "@in.wav", "@out.wav"},
                    2,
                    {"--tempo needs beats per minute above 0"}},
        FailureCase{"UnknownOption",
                    {},
                    {"--speed", "2", "@in.wav", "@out.wav"},
                    2,
                    {"unknown option --speed"}},
        FailureCase{
            "OneFileOnly", {}, {"@in.wav"}, 2, {"expected an input and an output file, got 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Waits until a file whose name starts with `prefix` shows in `dir`; false after a minute.
bool waitForEntry(const ScratchDirectory& dir, const std::string& prefix) {
    // 6000 tries with 10 ms of sleep between them make at least 60 s, so a tool that never gets
    // there fails the test instead of hanging it.
    for (int tries = 0; tries < 6000; ++tries) {
        for (const auto& name : dir.entries())
            if (name.starts_with(prefix)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Opens the writing end of a named pipe once its reader has opened it; -1 after a minute.
int openForWriting(const std::string& path) {
    for (int tries = 0; tries < 6000; ++tries) {
        // A plain O_WRONLY open of a pipe blocks until a reader comes, for ever if the tool has
        // died. With O_NONBLOCK it fails with ENXIO instead, and the loop can give up.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // The flag is cleared again because a non-blocking write to a full pipe fails with EAGAIN,
        // which writeAll takes for an error. The caller owns the descriptor and closes it.
        if (descriptor >= 0) {
            ::fcntl(descriptor, F_SETFL, 0);  // blocking writes from here on
            return descriptor;
        }
        if (errno != ENXIO) return -1;  // ENXIO: no reader yet
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// write may take only part of the bytes, so the loop goes on from `done` until all are accepted.
// It needs a blocking descriptor; an empty string succeeds without a write.
bool writeAll(int descriptor, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        // Interrupted before anything was written: `done` still holds, so the same bytes are tried
        // again.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

class StopsCleanly : public ::testing::TestWithParam<int> {};

// The order matters: start the tool, connect the pipe, send part of the input, wait for the
// temporary file, signal, and only then close the pipe.
TEST_P(StopsCleanly, WhenSignalledInTheMiddleOfARender) {
    const int signal = GetParam();
    ScratchDirectory dir;
    // The input arrives through a pipe: the tool has read the header and started writing, and
    // then waits for samples that come only after the signal, so the signal always lands
    // during the render.
    Sound whole = testSignal(44100, 2, 4.0);
    whole.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeSound(dir.file("whole.wav"), whole);
    // The sound is made as an ordinary file first to get its bytes, then removed so that it does
    // not appear in the final listing.
    const std::string bytes = readText(dir.file("whole.wav"));
    ::unlink(dir.file("whole.wav").c_str());
    ASSERT_EQ(::mkfifo(dir.file("in.wav").c_str(), 0600), 0);
    writeText(dir.file("out.wav"), kPrevious);

    // Returns while the tool is still running. Its two output streams go to files in the scratch
    // directory, which is why the listing below includes them.
    const pid_t tool = startTool({"--plugin", kPlugin, dir.file("in.wav"), dir.file("out.wav")},
                                 dir.file("stdout.txt"), dir.file("stderr.txt"));
    const int pipe = openForWriting(dir.file("in.wav"));
    ASSERT_GE(pipe, 0);
    // Four seconds of 16-bit stereo are 44100 * 4 * 4 = 705600 bytes, so a quarter is about one
    // second. That is more than a Linux pipe holds by default (64 KiB), so this returns only once
    // the tool has read a good part of it.
    EXPECT_TRUE(writeAll(pipe, bytes.substr(0, bytes.size() / 4)));
    // Without this wait the signal could arrive before there is a temporary file, and the test
    // would not show that one gets removed.
    EXPECT_TRUE(waitForEntry(dir, ".out.wav.partial-"));
    // The pipe must still be open here: closing it first would end the input, and the tool could
    // finish by itself before the signal came.
    EXPECT_EQ(::kill(tool, signal), 0);
    ::close(pipe);  // the end of the input reaches the tool only now
    // The shell's convention for death by signal: 130 for SIGINT (2) and 143 for SIGTERM (15).
    EXPECT_EQ(waitTool(tool), 128 + signal) << readText(dir.file("stderr.txt"));
    // The whole listing is compared, so a leftover temporary file fails the test whatever follows
    // its prefix.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"in.wav", "out.wav", "stderr.txt", "stdout.txt"}));
    EXPECT_EQ(readText(dir.file("out.wav")), kPrevious);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopsCleanly, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             // Any value but SIGINT is named SIGTERM here, so a third signal needs
                             // a branch of its own; GoogleTest rejects duplicate names.
                             return info.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

}  // namespace
}  // namespace veltrim::render_test
