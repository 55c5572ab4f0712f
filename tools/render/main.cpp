// SPDX-License-Identifier: MIT
// veltrim-render: runs audio files, or a built-in demo signal, through the Veltrim Flanger
// plug-in from the command line, loading it exactly as a VST 2 host does.
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "tools/render/demo.h"
#include "tools/render/options.h"
#include "tools/render/render.h"
#include "tools/render/sound_file.h"

extern char** environ;

namespace {

using namespace veltrim::render;

constexpr int kFailed = 1;
constexpr int kWrongCommandLine = 2;
constexpr double kProgressAfterSeconds = 5.0;  // shorter files finish before a bar helps

// The signal that asked us to stop, or 0; the render loop looks at it before every block.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) {
    stopSignal = signal;
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int fail(int status, const std::string& message) {
    std::cerr << "veltrim-render: " << message << "\n";
    return status;
}

void warn(const std::string& message) {
    std::cerr << "veltrim-render: warning: " << message << "\n";
}

std::string installedPluginPath() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "~") + "/.vst/VeltrimFlanger.so";
}

// The library the README's install puts into ~/.vst, else the one built beside this tool.
std::string defaultPluginPath() {
    const std::string installed = installedPluginPath();
    return ::access(installed.c_str(), R_OK) == 0 ? installed : VELTRIM_BUILT_PLUGIN;
}

// A one-line bar on standard error, drawn only for a terminal and a file long enough to wait
// for.
class ProgressBar {
  public:
    ProgressBar(int64_t frames, int sampleRate)
        : shown(::isatty(STDERR_FILENO) && frames > kProgressAfterSeconds * sampleRate) {}

    void update(int64_t done, int64_t total) {
        if (!shown || total <= 0) return;
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == lastPercent) return;
        lastPercent = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\rrendering [%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), percent);
        std::fflush(stderr);
    }

    void finish() {
        if (shown && lastPercent >= 0) std::fputc('\n', stderr);
    }

  private:
    bool shown;
    int lastPercent = -1;
};

// `path` with its extension replaced by ".png".
std::string pngBeside(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + ".png";
}

// Draws the demo's spectrogram with sox when sox is installed; a note otherwise.
void writeSpectrogram(const std::string& audio, const std::string& title) {
    const std::string png = pngBeside(audio);
    // sox writes into a reserved temporary name that becomes the picture only when complete.
    std::string temporary;
    const int descriptor = createTemporaryBeside(png, &temporary);
    if (descriptor < 0) {
        warn("no spectrogram: cannot write " + png);
        return;
    }
    ::close(descriptor);
    // Up to 8 kHz (resampled to 16 kHz first), where the comb's notches lie far enough apart
    // to see them sweep; left channel above, right below.
    const char* arguments[] = {"sox", audio.c_str(), "-n",   "rate",
                               "16k", "spectrogram", "-o",   temporary.c_str(),
                               "-t",  title.c_str(), "-c",   "veltrim-render --demo",
                               "-x",  "1200",        "-y",   "385",
                               "-z",  "80",          nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "sox", nullptr, nullptr,
                                       const_cast<char* const*>(arguments), environ);
    int status = 0;
    if (spawned == 0) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && stopSignal == 0 &&
        ::rename(temporary.c_str(), png.c_str()) == 0) {
        std::cerr << "veltrim-render: spectrogram " << png << "\n";
        return;
    }
    ::unlink(temporary.c_str());
    if (spawned == ENOENT)
        std::cerr << "veltrim-render: sox is not installed, so no spectrogram\n";
    else if (stopSignal == 0)
        warn("sox could not draw the spectrogram " + png);
}

int run(const RenderOptions& options) {
    std::string error;
    auto session = RenderSession::open(options.pluginPath.value_or(defaultPluginPath()), &error);
    if (!session) return fail(kFailed, error);
    if (!session->configure(options.program, options.settings, &error))
        return fail(kWrongCommandLine, error);

    if (options.mode == RenderOptions::Mode::List) {
        session->start(DemoSignal::kSampleRate, options.blockFrames, options.tempo);
        session->list(std::cout);
        return 0;
    }

    std::unique_ptr<StereoSource> source;
    int sampleRate = DemoSignal::kSampleRate;
    int inputSubtype = SF_FORMAT_PCM_16;  // the demo's default: every player reads it
    if (options.mode == RenderOptions::Mode::Demo) {
        source = std::make_unique<DemoSignal>();
    } else {
        auto reader = SoundFileReader::open(options.input, &error);
        if (!reader) return fail(kFailed, error);
        sampleRate = reader->sampleRate();
        inputSubtype = reader->subtype();
        source = std::move(reader);
    }

    std::string note;
    const auto format =
        chooseOutputFormat(options.output, options.sampleFormat, inputSubtype, &error, &note);
    if (!format) return fail(kWrongCommandLine, error);
    if (!note.empty()) std::cerr << "veltrim-render: " << note << "\n";
    auto writer = SoundFileWriter::create(options.output, *format, sampleRate, &error);
    if (!writer) return fail(kFailed, error);

    session->start(sampleRate, options.blockFrames, options.tempo);
    const auto tailFrames = static_cast<int64_t>(std::llround(options.tailSeconds * sampleRate));
    ProgressBar bar(source->frames() + tailFrames, sampleRate);
    const bool rendered = session->render(
        *source, tailFrames, *writer,
        [&bar](int64_t done, int64_t total) { bar.update(done, total); }, &stopSignal, &error);
    bar.finish();
    if (stopSignal != 0) return 128 + stopSignal;  // the writer removes its temporary file
    if (!rendered || !writer->commit(&error)) return fail(kFailed, error);

    if (writer->clippedSamples() > 0)
        warn(std::to_string(writer->clippedSamples()) + " samples clipped at full scale in " +
             options.output + " (" + sampleFormatName(*format & SF_FORMAT_SUBMASK) +
             "); a float format keeps them");
    if (options.mode == RenderOptions::Mode::Demo) {
        std::cerr << "veltrim-render: demo " << options.output << " (program "
                  << session->programName() << ")\n";
        writeSpectrogram(options.output, "Veltrim Flanger: " + session->programName());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = parseOptions(argc, argv, &error);
    if (!options) return fail(kWrongCommandLine, error);
    if (options->mode == RenderOptions::Mode::Help) {
        std::cout << usageText(installedPluginPath(), VELTRIM_BUILT_PLUGIN);
        return 0;
    }
    installStopHandlers();
    return run(*options);
}
