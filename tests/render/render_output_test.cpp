// SPDX-License-Identifier: MIT
// veltrim-render, run as a subprocess, writes what a host gets from the plug-in: the same
// samples as the test host for the same input and settings (stereo and mono, programs by number
// and by name, --set, --block, --tempo with Sync. on, --tail), at the input's sample rate and in
// its sample format; it clips integer formats with a count, handles an empty file, lists what
// the plug-in reports, renders the demo, and shows progress only on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/render/render_test_support.h"
#include "tools/host/test_host.h"

namespace veltrim::render_test {
namespace {

// Parameter indices, in the order the plug-in reports them.
constexpr int kDelay = 0, kRate = 1, kDepth = 2, kFeedback = 3, kMix = 4, kLevel = 5, kSpread = 6,
              kSync = 7;

// The plug-in adds fresh noise of at most 3e-8 per sample ahead of its filters, seeded from the
// clock, and that noise shifts roundings that the low-pass, the delay interpolation and the
// feedback loop then carry on. Two test-host renders of one input differ by up to 1e-6 with
// program 0 and up to 2e-5 with feedback at +-0.95 and +6 dB (measured over 20 s). A wrong
// setting, rate, tempo or channel changes samples by 1e-2 or more, so 1e-4 tells them apart.
constexpr double kNoiseTolerance = 1e-4;

// A rendered sample that the flanger left audibly different from its input.
constexpr double kAudible = 1e-2;

Sound stereoFrom(const Sound& input) {
    Sound stereo = input;
    stereo.channels = 2;
    stereo.samples.clear();
    for (int64_t i = 0; i < input.frames(); ++i) {
        stereo.samples.push_back(input.at(i, 0));
        stereo.samples.push_back(input.at(i, input.channels - 1));
    }
    return stereo;
}

std::vector<std::string> withPlugin(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--plugin", kPlugin});
    return arguments;
}

struct HostCase {
    const char* name;
    int channels;
    int sampleRate;
    std::vector<std::string> arguments;
    HostRender host;
    double tolerance;  // 0 where the noise cannot reach the output
};

void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

class RendersLikeTheTestHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(RendersLikeTheTestHost, SameSamplesSameShape) {
    const HostCase& c = GetParam();
    ScratchDirectory dir;
    const Sound input = testSignal(c.sampleRate, c.channels, 1.5);
    writeSound(dir.file("in.wav"), input);

    std::vector<std::string> arguments = withPlugin(c.arguments);
    arguments.insert(arguments.end(), {dir.file("in.wav"), dir.file("out.wav")});
    const ToolRun run = runTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");  // quiet: no terminal, nothing to warn about

    const auto output = readSound(dir.file("out.wav"));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->channels, 2);
    EXPECT_EQ(output->sampleRate, c.sampleRate);
    EXPECT_EQ(output->format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const Sound expected = renderThroughHost(input, c.host);
    ASSERT_EQ(output->frames(), expected.frames());
    EXPECT_LE(maxDifference(*output, expected), c.tolerance);
    if (c.tolerance > 0) {
        // Not a pass-through: the sweep, the delay and the feedback are in these samples.
        const Sound dry = stereoFrom(input);
        Sound head = *output;
        head.samples.resize(dry.samples.size());
        EXPECT_GT(maxDifference(head, dry), kAudible);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RendersLikeTheTestHost,
    ::testing::Values(HostCase{"StereoWithDefaults", 2, 44100, {}, HostRender(), kNoiseTolerance},
                      HostCase{"MonoFeedsBothInputsAt48k",
                               1,
                               48000,
                               {"--program", "Waving String Pad"},
                               HostRender().withProgram(9),
                               kNoiseTolerance},
                      HostCase{"ProgramNumberThenSettingsByName",
                               2,
                               44100,
                               {"--program", "4", "--set", "feedback=0.3", "--set", "SYNC=0",
                                "--set", "Rate=0.9"},
                               HostRender()
                                   .withProgram(4)
                                   .withSetting(kFeedback, 0.3f)
                                   .withSetting(kSync, 0.0f)
                                   .withSetting(kRate, 0.9f),
                               kNoiseTolerance},
                      HostCase{"OddBlockSize",
                               2,
                               44100,
                               {"--block", "37"},
                               HostRender().withBlock(37),
                               kNoiseTolerance},
                      HostCase{"TempoOfTheSyncedSweep",
                               2,
                               44100,
                               {"--tempo", "90"},
                               HostRender().withTempo(90.0),
                               kNoiseTolerance},
                      HostCase{"TailOfSilence",
                               2,
                               22050,
                               {"--tail", "0.5"},
                               HostRender().withTail(0.5),
                               kNoiseTolerance},
                      // Values as the panel shows them give the values that show those texts.
                      HostCase{"ValuesAsThePanelShowsThem",
                               2,
                               44100,
                               {"--set", "Delay=1ms", "--set", "Feedback=-40%", "--set", "Rate=1/8",
                                "--set", "Spread=off", "--set", "Mix=1:1", "--set", "Depth=25,5 %",
                                "--set", "sync.=on", "--set", "Level=-9dB"},
                               HostRender()
                                   .withSetting(kDelay, 0.5f)
                                   .withSetting(kFeedback, 0.3f)
                                   .withSetting(kRate, 0.375f)
                                   .withSetting(kSpread, 0.0f)
                                   .withSetting(kMix, 0.5f)
                                   .withSetting(kDepth, 0.255f)
                                   .withSetting(kSync, 1.0f)
                                   .withSetting(kLevel, 0.5f),
                               kNoiseTolerance},
                      // Mix 0 mutes the delayed signal exactly, and the noise travels only there.
                      HostCase{"ExactWithTheWetPathMuted",
                               1,
                               44100,
                               {"--set", "Mix=0", "--tail", "0.1"},
                               HostRender().withSetting(kMix, 0.0f).withTail(0.1),
                               0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderTempo, TheTransportTempoReachesSyncOnlyWhenSyncIsOn) {
    ScratchDirectory dir;
    writeSound(dir.file("in.wav"), testSignal(44100, 2, 1.5));
    auto render = [&](std::vector<std::string> extra, const std::string& name) {
        extra.insert(extra.end(), {dir.file("in.wav"), dir.file(name)});
        const ToolRun run = runTool(withPlugin(extra));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readSound(dir.file(name)).value_or(Sound{});
    };
    // Program 0 has Sync. on: 90 and 120 bpm sweep at different rates.
    EXPECT_GT(maxDifference(render({"--tempo", "90"}, "a.wav"), render({}, "b.wav")), kAudible);
    // With Sync. off the sweep runs at its own rate whatever the tempo.
    EXPECT_LE(maxDifference(render({"--set", "Sync.=0", "--tempo", "90"}, "c.wav"),
                            render({"--set", "Sync.=0"}, "d.wav")),
              kNoiseTolerance);
}

TEST(RenderTail, TheDelayAndFeedbackRingIntoTheTail) {
    ScratchDirectory dir;
    const Sound input = testSignal(44100, 2, 0.5);
    writeSound(dir.file("in.wav"), input);
    const ToolRun run = runTool(withPlugin(
        {"--set", "Feedback=1", "--tail", "1", dir.file("in.wav"), dir.file("out.wav")}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto output = readSound(dir.file("out.wav"));
    ASSERT_TRUE(output);
    ASSERT_EQ(output->frames(), input.frames() + 44100);
    double ringing = 0.0;  // within 50 ms after the input stops
    for (int64_t i = input.frames(); i < input.frames() + 2205; ++i)
        ringing = std::max(ringing, std::fabs(static_cast<double>(output->at(i, 0))));
    EXPECT_GT(ringing, kAudible);
}

TEST(RenderEmptyFile, GivesAnEmptyStereoFileOrJustTheTail) {
    ScratchDirectory dir;
    Sound empty;
    empty.channels = 1;
    empty.sampleRate = 32000;
    empty.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeSound(dir.file("empty.wav"), empty);

    ToolRun run = runTool(withPlugin({dir.file("empty.wav"), dir.file("out.wav")}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto output = readSound(dir.file("out.wav"));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->frames(), 0);
    EXPECT_EQ(output->channels, 2);
    EXPECT_EQ(output->sampleRate, 32000);

    run = runTool(withPlugin({"--tail", "0.25", dir.file("empty.wav"), dir.file("tail.wav")}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    output = readSound(dir.file("tail.wav"));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->frames(), 8000);
    for (float sample : output->samples) EXPECT_EQ(sample, 0.0f);  // noise stays below pcm16
}

struct FormatCase {
    const char* name;
    const char* inputName;
    int inputFormat;
    int channels;
    const char* outputName;
    std::vector<std::string> arguments;
    int expectedFormat;
    double quantum;    // one step of the output's sample format; 0 for a lossy format
    const char* note;  // what standard error says, or "" for nothing
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

class KeepsTheSampleFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(KeepsTheSampleFormat, UnlessTheFileOrFormatSaysOtherwise) {
    const FormatCase& c = GetParam();
    ScratchDirectory dir;
    Sound input = testSignal(44100, c.channels, 0.5);
    for (float& sample : input.samples) sample *= 0.5f;  // stays below full scale after the flanger
    input.format = c.inputFormat;
    writeSound(dir.file(c.inputName), input);
    const auto decoded = readSound(dir.file(c.inputName));  // what the tool reads
    ASSERT_TRUE(decoded);

    std::vector<std::string> arguments = withPlugin(c.arguments);
    arguments.insert(arguments.end(), {dir.file(c.inputName), dir.file(c.outputName)});
    const ToolRun run = runTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (*c.note)
        EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    else
        EXPECT_EQ(run.err, "");

    const auto output = readSound(dir.file(c.outputName));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->format, c.expectedFormat);
    EXPECT_EQ(output->channels, 2);
    EXPECT_EQ(output->sampleRate, 44100);
    const Sound expected = renderThroughHost(*decoded, {});
    if (c.quantum > 0) {
        // Writing rounds to the nearest step; reading back scales by 2^(bits-1) where writing
        // scaled by 2^(bits-1) - 1, another step at most.
        ASSERT_EQ(output->frames(), expected.frames());
        EXPECT_LE(maxDifference(*output, expected), 2 * c.quantum + kNoiseTolerance);
    } else {
        EXPECT_NEAR(static_cast<double>(output->frames()), static_cast<double>(expected.frames()),
                    2048);
    }
}

constexpr double kPcm16 = 1.0 / 32768, kPcm24 = 1.0 / 8388608, kFloat = 1e-9;

INSTANTIATE_TEST_SUITE_P(
    Files, KeepsTheSampleFormat,
    ::testing::Values(FormatCase{"Pcm16Wav",
                                 "in.wav",
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                 2,
                                 "out.wav",
                                 {},
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                 kPcm16,
                                 ""},
                      FormatCase{"MonoPcm16WavToStereoFlac",
                                 "in.wav",
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                 1,
                                 "out.flac",
                                 {},
                                 SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                 kPcm16,
                                 ""},
                      FormatCase{"Pcm24Aiff",
                                 "in.aiff",
                                 SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                                 2,
                                 "OUT.AIF",
                                 {},
                                 SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                                 kPcm24,
                                 ""},
                      FormatCase{"FloatWavToFlacBecomesPcm24",
                                 "in.wav",
                                 SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                 2,
                                 "out.flac",
                                 {},
                                 SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                 kPcm24,
                                 "a FLAC file cannot hold float samples; writing pcm24"},
                      FormatCase{"FormatOptionFloat",
                                 "in.wav",
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                 2,
                                 "out.wav",
                                 {"--format", "float"},
                                 SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                 kFloat,
                                 ""},
                      FormatCase{"FlacToAiffPcm24",
                                 "in.flac",
                                 SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                 2,
                                 "out.aiff",
                                 {"--format=pcm24"},
                                 SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                                 kPcm24,
                                 ""},
                      FormatCase{"OggToWavBecomesFloat",
                                 "in.ogg",
                                 SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                 2,
                                 "out.wav",
                                 {},
                                 SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                 kFloat,
                                 "a WAV file cannot hold vorbis samples; writing float"},
                      FormatCase{"WavToOgg",
                                 "in.wav",
                                 SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                 1,
                                 "out.ogg",
                                 {},
                                 SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                 0.0,
                                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClipCase {
    const char* format;
    double quantum;
};

void PrintTo(const ClipCase& c, std::ostream* out) {
    *out << c.format;
}

class ClipsIntegerFormats : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipsIntegerFormats, AndSaysHowManySamples) {
    ScratchDirectory dir;
    // Mix 0 and Level 1: the output is the input at +6 dB, free of the noise, so which samples
    // pass full scale is known exactly.
    Sound input;
    input.channels = 2;
    input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    for (int i = 0; i < 22050; ++i) {
        const float level = (i / 1000) % 2 ? 0.9f : 0.1f;
        input.samples.push_back(i % 2 ? level : -level);
        input.samples.push_back(0.3f);
    }
    writeSound(dir.file("in.wav"), input);
    const ToolRun run =
        runTool(withPlugin({"--set", "Mix=0", "--set", "Level=1", "--format", GetParam().format,
                            dir.file("in.wav"), dir.file("out.wav")}));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Sound expected =
        renderThroughHost(input, HostRender().withSetting(kMix, 0.0f).withSetting(kLevel, 1.0f));
    int64_t over = 0;
    for (float sample : expected.samples) over += std::fabs(sample) > 1.0f;
    ASSERT_GT(over, 0);
    EXPECT_NE(run.err.find("warning: " + std::to_string(over) + " samples clipped"),
              std::string::npos)
        << run.err;
    const auto output = readSound(dir.file("out.wav"));
    ASSERT_TRUE(output);
    ASSERT_EQ(output->frames(), expected.frames());
    for (int64_t i = 0; i < output->frames(); ++i) {
        // Clipped at full scale, never wrapped round to the other side.
        const double want = std::clamp(static_cast<double>(expected.at(i, 0)), -1.0, 1.0);
        ASSERT_NEAR(output->at(i, 0), want, 2 * GetParam().quantum) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ClipsIntegerFormats,
                         ::testing::Values(ClipCase{"pcm16", kPcm16}, ClipCase{"pcm24", kPcm24},
                                           ClipCase{"pcm32", kPcm24}),
                         [](const auto& info) { return std::string(info.param.format); });

TEST(RenderTypedValues, SayWhichValueTheyUseWhenItShowsAnotherText) {
    // Out of range, and between two values (0 dB lies between the single floats around 0.8);
    // each gets one line, and the render goes on.
    const ToolRun run = runTool(withPlugin({"--list", "--set", "Delay=25ms", "--set", "Level=0dB",
                                            "--set", "Depth=50%", "--set", "Rate=1/6"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err,
              "veltrim-render: --set Delay=25ms: using the nearest value, 10 ms (1)\n"
              "veltrim-render: --set Level=0dB: using the nearest value, 3.6E-7 dB (0.8)\n"
              "veltrim-render: --set Rate=1/6: using the nearest value, 1/8 (0.375)\n");
    const auto delay = run.out.find("    Delay ");
    ASSERT_NE(delay, std::string::npos);
    EXPECT_NE(run.out.substr(delay, 40).find(" 10 ms "), std::string::npos) << run.out;
}

TEST(RenderList, ShowsWhatThePluginReportsAfterProgramAndSettings) {
    std::string error;
    auto library = host::PluginLibrary::load(kPlugin, &error);
    ASSERT_TRUE(library) << error;
    host::HostedPlugin plugin(*library);

    const ToolRun run = runTool(withPlugin({"--list", "--program", "9", "--set", "Delay=0.5"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(run.out.find(*plugin.programNameIndexed(i)), std::string::npos) << i;
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(run.out.find("    " + plugin.parameterName(i) + " "), std::string::npos) << i;
    EXPECT_NE(run.out.find("in program 9 \"Waving String Pad\""), std::string::npos);
    // Delay 0.5 reads 1 ms; its ends read 0.1 ms and 10 ms.
    const auto delay = run.out.find("    Delay ");
    ASSERT_NE(delay, std::string::npos);
    const std::string line = run.out.substr(delay, run.out.find('\n', delay) - delay);
    EXPECT_NE(line.find("0.5 "), std::string::npos) << line;
    EXPECT_NE(line.find(" 1 ms "), std::string::npos) << line;
    EXPECT_NE(line.find("(0: 0.1 ms, 1: 10 ms)"), std::string::npos) << line;
}

TEST(RenderDemo, WritesTheDemoAndItsSpectrogramWhenSoxIsThere) {
    ScratchDirectory dir;
    const ToolRun run = runTool(withPlugin({"--demo", dir.file("demo.wav")}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto demo = readSound(dir.file("demo.wav"));
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(demo->channels, 2);
    EXPECT_EQ(demo->sampleRate, 44100);
    EXPECT_EQ(demo->frames(), 8 * 44100);
    // Program 0 spreads the channels' sweeps apart, so the same signal comes out different.
    double apart = 0.0;
    for (int64_t i = 0; i < demo->frames(); ++i)
        apart = std::max(apart, std::fabs(static_cast<double>(demo->at(i, 0)) - demo->at(i, 1)));
    EXPECT_GT(apart, 0.1);

    const bool haveSox = std::system("command -v sox > /dev/null 2>&1") == 0;
    if (haveSox) {
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"demo.png", "demo.wav"}));
        std::ifstream png(dir.file("demo.png"), std::ios::binary);
        char signature[8] = {};
        png.read(signature, 8);
        EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    } else {
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"demo.wav"}));
        EXPECT_NE(run.err.find("sox is not installed"), std::string::npos) << run.err;
    }
}

// Runs the tool with its standard error on a pseudo-terminal; what the terminal showed.
std::string renderOnTerminal(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execv(kTool.c_str(), argv.data());
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {  // until the tool closes the terminal (EIO on Linux)
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0)
            shown.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(terminal);
    EXPECT_EQ(waitTool(child), 0) << shown;
    return shown;
}

TEST(RenderProgress, ABarOnATerminalForALongFileOnly) {
    ScratchDirectory dir;
    writeSound(dir.file("long.wav"), testSignal(8000, 1, 10.0));
    writeSound(dir.file("short.wav"), testSignal(8000, 1, 2.0));
    const std::string longRender =
        renderOnTerminal(withPlugin({dir.file("long.wav"), dir.file("a.wav")}));
    EXPECT_NE(longRender.find("rendering ["), std::string::npos) << longRender;
    EXPECT_NE(longRender.find("100%"), std::string::npos) << longRender;
    EXPECT_EQ(renderOnTerminal(withPlugin({dir.file("short.wav"), dir.file("b.wav")})), "");
    // Not a terminal: quiet.
    EXPECT_EQ(runTool(withPlugin({dir.file("long.wav"), dir.file("c.wav")})).err, "");
}

}  // namespace
}  // namespace veltrim::render_test
