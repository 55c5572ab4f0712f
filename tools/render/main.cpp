// SPDX-License-Identifier: MIT
// veltrim-render: runs audio files, or a built-in demo signal, through the Veltrim Flanger
// plug-in from the command line, loading it exactly as a VST 2 host does.
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "plugin/parameters.h"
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

constexpr const char* kPluginFile = "VeltrimFlanger.so";

// `path` without its last component ("/usr/bin" for "/usr/bin/veltrim-render").
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder this executable lies in, symbolic links resolved; empty when unknown.
std::string toolFolder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    return parentOf(std::string(path, static_cast<size_t>(length)));
}

// `relative` (a path that may start with "../") taken from `folder`, the "../" resolved.
std::string fromFolder(std::string folder, std::string relative) {
    while (relative.rfind("../", 0) == 0) {
        folder = parentOf(folder);
        relative.erase(0, 3);
    }
    return (folder == "/" ? "" : folder) + "/" + relative;
}

// Where the tool looks for the plug-in when --plugin names none, in order: the user's own VST
// folder, the system folder that the tool was installed beside (a package's or cmake
// --install's lib/vst), the system folders that hosts scan, and last the plug-in built beside
// the tool in its build tree.
std::vector<std::string> pluginSearch() {
    std::vector<std::string> places;
    const auto add = [&places](const std::string& place) {
        if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
    };
    const char* home = std::getenv("HOME");
    add(std::string(home && *home ? home : "~") + "/.vst/" + kPluginFile);
    const std::string tool = toolFolder();
    if (!tool.empty()) add(fromFolder(tool, VELTRIM_INSTALLED_PLUGIN));
    add(std::string("/usr/lib/vst/") + kPluginFile);
    add(std::string("/usr/local/lib/vst/") + kPluginFile);
    // Only a tool in its build tree has the plug-in's build folder there.
    const std::string built = tool.empty() ? "" : fromFolder(tool, VELTRIM_BUILT_PLUGIN);
    if (!built.empty() && ::access(parentOf(built).c_str(), F_OK) == 0) add(built);
    return places;
}

// The first plug-in of the search that can be read; empty when there is none.
std::string defaultPluginPath(const std::vector<std::string>& places) {
    for (const std::string& place : places)
        if (::access(place.c_str(), R_OK) == 0) return place;
    return {};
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
    std::string pluginPath;
    if (options.pluginPath) {
        pluginPath = *options.pluginPath;
    } else {
        const auto places = pluginSearch();
        pluginPath = defaultPluginPath(places);
        if (pluginPath.empty()) {
            std::string searched;
            for (const std::string& place : places) {
                searched += searched.empty() ? "" : ", ";
                searched += place;
            }
            return fail(kFailed, "no Veltrim Flanger plug-in found (looked for " + searched +
                                     "); name one with --plugin PATH");
        }
    }
    auto session = RenderSession::open(pluginPath, &error);
    if (!session) return fail(kFailed, error);
    std::vector<std::string> notes;
    if (!session->configure(options.program, options.settings, options.tempo, &error, &notes))
        return fail(kWrongCommandLine, error);
    for (const std::string& note : notes) std::cerr << "veltrim-render: " << note << "\n";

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
    // The value texts in messages follow the user's decimal separator, as the plug-in's do.
    veltrim::readDecimalSeparator();
    std::string error;
    const auto options = parseOptions(argc, argv, &error);
    if (!options) return fail(kWrongCommandLine, error);
    if (options->mode == RenderOptions::Mode::Help) {
        std::cout << usageText(pluginSearch());
        return 0;
    }
    if (options->mode == RenderOptions::Mode::Version) {
        std::cout << "veltrim-render (Veltrim Flanger) " << VELTRIM_VERSION << "\n"
                  << "Copyright (c) 2026 Quellmar Audio; MIT licence\n";
        return 0;
    }
    installStopHandlers();
    return run(*options);
}
