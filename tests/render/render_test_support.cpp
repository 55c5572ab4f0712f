// SPDX-License-Identifier: MIT
#include "tests/render/render_test_support.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tools/host/test_host.h"

// Runs the audio render two ways so tests can compare them: as a child process working on sound
// files, and in this process by driving the plug-in block by block. Sounds are interleaved float
// samples, whether generated, decoded from disk or rendered. The child's output goes to files,
// which are read back only after it has ended. Setup failures throw, while an unreadable sound
// file gives an empty optional and a tool that fails shows up in its exit code.
extern char** environ;

namespace veltrim::render_test {

ScratchDirectory::ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X characters in place, so
    // the pattern has to be a writable string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/veltrim-render-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory");
    path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // The error_code overload reports failure instead of throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so sorting lets callers compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

Sound testSignal(int sampleRate, int channels, double seconds, unsigned seed) {
    Sound sound;
    sound.sampleRate = sampleRate;
    sound.channels = channels;
    sound.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const auto frames = static_cast<int64_t>(std::llround(seconds * sampleRate));
    // A fixed seed makes the noise repeat from call to call; each channel takes its own draws from
    // the one generator.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        for (int c = 0; c < channels; ++c) {
            // A sine rising from 100 Hz at 400 Hz per second, the right channel a fifth up.
            const double hz = (100.0 + 200.0 * t) * (c ? 1.5 : 1.0);
            // The phase is 2π(100t + 200t²), whose slope is 100 + 400t Hz, hence the 200 above.
            // The sine's 0.4 plus the noise's 0.3 keeps peaks near 0.7, below full scale.
            const double sine = 0.4 * std::sin(2.0 * std::numbers::pi * hz * t);
            sound.samples.push_back(static_cast<float>(sine) + noise(random));
        }
    }
    return sound;
}

void writeSound(const std::string& path, const Sound& sound) {
    SF_INFO info{};
    info.samplerate = sound.sampleRate;
    info.channels = sound.channels;
    info.format = sound.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // The writef call counts frames, not samples: 100 stereo frames take 200 floats.
    sf_writef_float(file, sound.samples.data(), sound.frames());
    sf_close(file);
}

std::optional<Sound> readSound(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return std::nullopt;
    Sound sound;
    sound.sampleRate = info.samplerate;
    sound.channels = info.channels;
    sound.format = info.format;
    sound.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, sound.samples.data(), info.frames);
    // Trims the buffer to what was really decoded, so a file that ends early does not gain
    // trailing zeros.
    sound.samples.resize(static_cast<size_t>(got) * info.channels);
    sf_close(file);
    return sound;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t startTool(const std::vector<std::string>& arguments, const std::string& outPath,
                const std::string& errPath) {
    std::vector<char*> argv;
    // posix_spawn wants non-const pointers. They point into the caller's strings, which must
    // outlive the spawn call.
    argv.push_back(const_cast<char*>(kTool.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as standard input, a tool that reads it gets end of file at once instead of
    // waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    // Returns an error number rather than setting errno. kTool is used as a path, without a PATH
    // search, and the child inherits this process's environment.
    const int failed = posix_spawn(&child, kTool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + kTool);
    return child;
}

int waitTool(pid_t child) {
    int status = 0;
    // A signal can interrupt the wait, so EINTR tries again; other errors, such as a child already
    // waited for, give -1.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

ToolRun runTool(const std::vector<std::string>& arguments) {
    // The tool's own texts go to a directory of their own, away from the files under test.
    ScratchDirectory logs;
    ToolRun run;
    // Waiting comes first so that both files are complete when read.
    run.exitCode = waitTool(startTool(arguments, logs.file("out"), logs.file("err")));
    run.out = readText(logs.file("out"));
    run.err = readText(logs.file("err"));
    return run;
}

Sound renderThroughHost(const Sound& input, const HostRender& render) {
    std::string error;
    auto library = host::PluginLibrary::load(kPlugin, &error);
    if (!library) throw std::runtime_error(error);
    // Declared after the library, so it is destroyed before the library is.
    host::HostedPlugin plugin(*library);
    plugin.dispatch(vst2::effOpen);
    if (render.program) plugin.setProgram(*render.program);
    // Applied after the program, so single settings land on top of it. Rate and block size follow,
    // before processing is switched on.
    for (const auto& [index, value] : render.settings) plugin.setParameter(index, value);
    plugin.setSampleRate(static_cast<float>(input.sampleRate));
    plugin.setBlockSize(render.blockFrames);
    plugin.mainsChanged(true);
    plugin.setTransport(render.tempo, 0.0, true);

    // A 0.5 second tail at 44100 Hz adds 22050 frames, fed as silence.
    const int64_t frames = input.frames() + std::llround(render.tailSeconds * input.sampleRate);
    Sound output;
    output.sampleRate = input.sampleRate;
    output.channels = 2;
    output.samples.reserve(static_cast<size_t>(frames) * 2);
    // The block size must be positive, or the loop below would never advance.
    const auto block = static_cast<size_t>(render.blockFrames);
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    for (int64_t start = 0; start < frames; start += render.blockFrames) {
        // The last block may be short: 1000 frames in blocks of 512 run as 512 and 488.
        const int count = static_cast<int>(std::min<int64_t>(render.blockFrames, frames - start));
        for (int i = 0; i < count; ++i) {
            const int64_t frame = start + i;
            const bool inside = frame < input.frames();
            inL[i] = inside ? input.at(frame, 0) : 0.0f;
            // For mono, channels - 1 is 0, so both inputs get the same channel.
            inR[i] = inside ? input.at(frame, input.channels - 1) : 0.0f;
        }
        plugin.processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), count);
        for (int i = 0; i < count; ++i) {
            output.samples.push_back(outL[i]);
            output.samples.push_back(outR[i]);
        }
    }
    return output;
}

double maxDifference(const Sound& a, const Sound& b) {
    // Infinity fails any finite tolerance. Only sample counts are checked, not rate or channel
    // count.
    if (a.samples.size() != b.samples.size()) return INFINITY;
    double largest = 0.0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(a.samples[i]) - b.samples[i]));
    return largest;
}

}  // namespace veltrim::render_test
