// SPDX-License-Identifier: MIT
#include "tools/render/sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace veltrim::render {
namespace {

// Reads and writes audio files through libsndfile. On the way in, a file is opened and split from
// interleaved samples into left and right blocks. On the way out, chooseOutputFormat() combines a
// container with a sample format, SoundFileWriter::create() opens a temporary file with it,
// write() clips and interleaves blocks into it, and commit() syncs the file and renames it to the
// target. Until that rename succeeds the target name is untouched, and the writer's destructor
// removes the temporary file.
struct NamedFormat {
    const char* name;
    int subtype;
};

// The sample formats a user can ask for; pcm8 and the others a file may hold are only kept.
constexpr NamedFormat kSampleFormats[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},  {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE}, {"vorbis", SF_FORMAT_VORBIS},
};

// The extension is stored in lower case without its dot, the form extensionOf() returns.
struct Container {
    const char* extension;
    int major;
    const char* name;
};

// Several extensions may lead to one container, but each extension stands here once, so at most
// one row matches.
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, "WAV"},    {"flac", SF_FORMAT_FLAC, "FLAC"},
    {"aif", SF_FORMAT_AIFF, "AIFF"},  {"aiff", SF_FORMAT_AIFF, "AIFF"},
    {"aifc", SF_FORMAT_AIFF, "AIFF"}, {"ogg", SF_FORMAT_OGG, "OGG"},
    {"oga", SF_FORMAT_OGG, "OGG"},
};

// The lambda takes unsigned char because std::tolower is undefined for the negative values that a
// plain char gives for non-ASCII bytes.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The directory part is cut off first, so a dot in a folder name is not taken for an extension.
// "a.b/Mix.WAV" gives "wav"; "a.b/mix" and the hidden file ".wav" both give an empty string.
std::string extensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : lowerCase(name.substr(dot + 1));
}

// Asks libsndfile whether a container and sample format go together. The writer's two channels are
// used for the test; the rate is only a plausible filler, so a file's real rate is first judged
// when create() opens the output.
bool formatFits(int format) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    return sf_format_check(&info) != 0;
}

// Floats just below 1.0 are 2^-24 apart. Scaled by 2^31 this gives 2147483520, which still fits a
// signed 32-bit sample, while 1.0 would give 2147483648.
constexpr float kLargestBelowOne = 1.0f - 0x1p-24f;

// Float formats carry values beyond full scale; everything else is clipped.
bool isIntegerSubtype(int subtype) {
    // Vorbis and Opus are fed as floats and count as float formats here. Every subtype not named,
    // such as the 8-bit ones, is treated as integer and therefore clipped.
    return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE &&
           subtype != SF_FORMAT_VORBIS && subtype != SF_FORMAT_OPUS;
}

// Reads errno, so it has to be called before anything else that could change it.
std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// --- Reading ------------------------------------------------------------------------------

std::unique_ptr<SoundFileReader> SoundFileReader::open(const std::string& path,
                                                       std::string* error) {
    // These checks come before sf_open so that a missing or protected file is reported with the
    // system's own reason.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || ::access(path.c_str(), R_OK) != 0) {
        *error = systemError("cannot read", path);
        return nullptr;
    }
    // A directory can pass both checks above, so it needs its own message.
    if (S_ISDIR(status.st_mode)) {
        *error = "cannot read " + path + ": it is a directory";
        return nullptr;
    }
    // libsndfile expects the format field to be zero when it opens a file for reading, and fills
    // in the rest itself.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    // read() can only spread one or two channels over left and right. No reader owns the handle
    // yet, so this path has to close it.
    if (info.channels < 1 || info.channels > 2) {
        *error = path + " has " + std::to_string(info.channels) +
                 " channels; veltrim-render takes mono or stereo files";
        sf_close(file);
        return nullptr;
    }
    const int64_t frames = info.frames > 0 ? info.frames : 0;
    // From here the reader owns the handle. Only the subtype bits are kept, so that
    // chooseOutputFormat() can combine them with a different container.
    return std::unique_ptr<SoundFileReader>(new SoundFileReader(
        file, frames, info.samplerate, info.channels, info.format & SF_FORMAT_SUBMASK));
}

SoundFileReader::SoundFileReader(SNDFILE* file, int64_t frames, int rate, int channels, int subtype)
    : file(file), totalFrames(frames), rate(rate), channelCount(channels), sampleSubtype(subtype) {}

SoundFileReader::~SoundFileReader() {
    sf_close(file);
}

int SoundFileReader::read(float* left, float* right, int count) {
    if (count <= 0) return 0;
    // The buffer is a member so that its memory is reused from block to block.
    interleaved.resize(static_cast<size_t>(count) * channelCount);
    const auto got = static_cast<int>(sf_readf_float(file, interleaved.data(), count));
    for (int i = 0; i < got; ++i) {
        // For stereo, frame 3 is read from positions 6 and 7. For mono, channelCount - 1 is 0, so
        // both sides take position 3.
        left[i] = interleaved[static_cast<size_t>(i) * channelCount];
        right[i] = interleaved[static_cast<size_t>(i) * channelCount + channelCount - 1];
    }
    // A short count is passed on as it is; the samples of left and right beyond it are left as
    // they were.
    return got > 0 ? got : 0;
}

// --- Formats ------------------------------------------------------------------------------

std::string sampleFormatName(int subtype) {
    for (const auto& format : kSampleFormats)
        if (format.subtype == subtype) return format.name;
    if (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8) return "pcm8";
    if (subtype == SF_FORMAT_OPUS) return "opus";
    // Gives a format without a name of its own a text that can still be used in a message.
    return "libsndfile sample format " + std::to_string(subtype);
}

std::optional<int> chooseOutputFormat(const std::string& path,
                                      const std::optional<std::string>& requested, int inputSubtype,
                                      std::string* error, std::string* note) {
    // The extension alone decides the container. An explicit request is then either met exactly or
    // refused; only without one may the function fall back to another sample format.
    const std::string extension = extensionOf(path);
    const Container* container = nullptr;
    for (const auto& candidate : kContainers)
        if (extension == candidate.extension) container = &candidate;
    if (!container) {
        *error = "cannot tell the file type of " + path +
                 " from its extension (use .wav, .flac, .aiff or .ogg)";
        return std::nullopt;
    }

    if (requested) {
        const NamedFormat* named = nullptr;
        for (const auto& format : kSampleFormats)
            if (*requested == format.name) named = &format;
        if (!named) {
            *error = "unknown sample format \"" + *requested +
                     "\" (use pcm16, pcm24, pcm32, float or double)";
            return std::nullopt;
        }
        // A known name can still be wrong for the container: FLAC, for example, holds no float
        // samples.
        if (!formatFits(container->major | named->subtype)) {
            *error = std::string("a ") + container->name + " file cannot hold " + named->name +
                     " samples";
            return std::nullopt;
        }
        return container->major | named->subtype;
    }

    // An input subtype of 0 means there is no format to keep, so the choice goes to the list
    // below.
    if (inputSubtype != 0 && formatFits(container->major | inputSubtype))
        return container->major | inputSubtype;
    // The closest the container holds: float keeps everything, else 24-bit, else Vorbis.
    for (int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_VORBIS}) {
        // The first subtype that fits wins. A float input written to .flac fails on float and
        // becomes pcm24; an .ogg target fails on both and becomes Vorbis, without a note.
        if (!formatFits(container->major | subtype)) continue;
        if (container->major != SF_FORMAT_OGG)
            *note = std::string("a ") + container->name + " file cannot hold " +
                    sampleFormatName(inputSubtype) + " samples; writing " +
                    sampleFormatName(subtype);
        return container->major | subtype;
    }
    *error = std::string("no sample format fits a ") + container->name + " file";
    return std::nullopt;
}

// --- Writing ------------------------------------------------------------------------------

int createTemporaryBeside(const std::string& path, std::string* temporary) {
    // "out/mix.wav" becomes "out/.mix.wav.partial-XXXXXX". Without a slash the folder part is
    // empty and the file lands in the current directory.
    const auto slash = path.find_last_of('/');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    *temporary = path.substr(0, nameStart) + "." + path.substr(nameStart) + ".partial-XXXXXX";
    // mkstemp replaces the six X characters in place, so afterwards the string holds the real
    // name.
    const int descriptor = ::mkstemp(temporary->data());
    if (descriptor < 0) return -1;
    // mkstemp makes the file private; the finished file gets the permissions of any new one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    return descriptor;
}

std::unique_ptr<SoundFileWriter> SoundFileWriter::create(const std::string& path, int format,
                                                         int sampleRate, std::string* error) {
    // Checked early, since otherwise the whole render would run before the rename onto a directory
    // failed.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        *error = "cannot write " + path + ": it is a directory";
        return nullptr;
    }
    std::string temporary;
    const int descriptor = createTemporaryBeside(path, &temporary);
    if (descriptor < 0) {
        *error = systemError("cannot write", path);
        return nullptr;
    }

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = format;
    // SF_FALSE keeps the descriptor ours when libsndfile closes its handle; commit() needs it
    // afterwards for fsync. It also means that the failure path below must close it.
    SNDFILE* file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return nullptr;
    }
    // We clip ourselves (see write): libsndfile's own clipping turns tiny negative values into
    // -1 LSB, so silence would come out with a bias.
    const bool integer = isIntegerSubtype(format & SF_FORMAT_SUBMASK);
    // The writer now owns the handle, the descriptor and the temporary file, and cleans up all
    // three.
    return std::unique_ptr<SoundFileWriter>(
        new SoundFileWriter(file, descriptor, std::move(temporary), path, integer));
}

SoundFileWriter::SoundFileWriter(SNDFILE* file, int descriptor, std::string temporary,
                                 std::string target, bool integer)
    : file(file),
      descriptor(descriptor),
      temporary(std::move(temporary)),
      target(std::move(target)),
      integerSamples(integer) {}

SoundFileWriter::~SoundFileWriter() {
    // libsndfile goes first, because closing it may still write through the descriptor. After
    // commit() the handle is null and the descriptor is -1, so neither is closed twice.
    if (file) sf_close(file);
    if (descriptor >= 0) ::close(descriptor);
    // This also covers a commit() that failed partway, whatever step it reached.
    if (!committed) ::unlink(temporary.c_str());
}

bool SoundFileWriter::write(const float* left, const float* right, int count, std::string* error) {
    if (count <= 0) return true;
    interleaved.resize(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        float l = left[i];
        float r = right[i];
        if (integerSamples) {
            for (float* sample : {&l, &r}) {
                // The test is written as a negated range so that NaN, for which every comparison
                // is false, is caught too. A sample of 1.25 is clipped and counted; exactly 1.0 is
                // lowered below but not counted.
                if (!(*sample >= -1.0f && *sample <= 1.0f)) {
                    *sample = std::isnan(*sample) ? 0.0f : std::clamp(*sample, -1.0f, 1.0f);
                    // Counts samples, not frames: a frame with both sides too loud adds two.
                    ++clipped;
                }
                // libsndfile scales by 2^31 for 32-bit samples, where 1.0 would wrap to the
                // most negative value; one float step below it is the largest 32-bit sample.
                *sample = std::min(*sample, kLargestBelowOne);
            }
        }
        interleaved[2 * static_cast<size_t>(i)] = l;
        interleaved[2 * static_cast<size_t>(i) + 1] = r;
    }
    if (sf_writef_float(file, interleaved.data(), count) != count) {
        *error = "cannot write " + target + ": " + sf_strerror(file);
        return false;
    }
    return true;
}

bool SoundFileWriter::commit(std::string* error) {
    // Closing completes the header and flushes what is buffered, so it has to come before fsync.
    // The handle is gone even when this reports an error, hence the null that follows.
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != 0) {
        *error = "cannot write " + target + ": " + sf_error_number(closed);
        return false;
    }
    // On the disk before it takes the target's name, so the name never shows a torn file.
    const bool synced = ::fsync(descriptor) == 0;
    // A statement of its own, so that the descriptor is closed even when the sync failed.
    const bool released = ::close(descriptor) == 0;
    descriptor = -1;
    if (!synced || !released) {
        *error = systemError("cannot write", target);
        return false;
    }
    // Both names are in one directory, so an existing target is replaced in a single step.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        *error = systemError("cannot write", target);
        return false;
    }
    // Set only after the rename; from now on the destructor leaves the file system alone.
    committed = true;
    return true;
}

}  // namespace veltrim::render
