// SPDX-License-Identifier: MIT
// The audio file layer of veltrim-render, over libsndfile: reading a mono or stereo file as a
// stereo stream, and writing a stereo file that appears under its name only when complete.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/stereo_source.h"

typedef struct sf_private_tag SNDFILE;  // libsndfile's handle, as its header declares it

namespace veltrim::render {

// A mono or stereo file read block by block; a mono channel feeds both sides.
class SoundFileReader final : public StereoSource {
  public:
    // Opens `path`; null with a one-line message in `error` when it is missing, unreadable,
    // not audio, or has more than two channels.
    static std::unique_ptr<SoundFileReader> open(const std::string& path, std::string* error);
    ~SoundFileReader() override;

    int64_t frames() const override { return totalFrames; }
    int read(float* left, float* right, int count) override;

    int sampleRate() const { return rate; }
    int channels() const { return channelCount; }
    int subtype() const { return sampleSubtype; }  // libsndfile's SF_FORMAT_SUBMASK part

  private:
    SoundFileReader(SNDFILE* file, int64_t frames, int rate, int channels, int subtype);
    SNDFILE* file;
    int64_t totalFrames;
    int rate;
    int channelCount;
    int sampleSubtype;
    std::vector<float> interleaved;
};

// The libsndfile format (container and sample format) for writing `path`: the container from
// its extension, the sample format `requested` (a --format name) or else `inputSubtype` when
// the container holds it, else the closest it holds (then `note` says so). Null with a message
// in `error` for an unknown extension or a format the container cannot hold.
std::optional<int> chooseOutputFormat(const std::string& path,
                                      const std::optional<std::string>& requested, int inputSubtype,
                                      std::string* error, std::string* note);

// The --format name of a libsndfile sample format ("pcm16", "float", "vorbis").
std::string sampleFormatName(int subtype);

// Creates an empty file with a fresh name beside `path` (".NAME.partial-XXXXXX", same
// directory, so renaming it over `path` is atomic) and the permissions a new file gets. Its
// descriptor and name, or -1 with errno set.
int createTemporaryBeside(const std::string& path, std::string* temporary);

// A stereo file being written. It goes to a temporary file beside the target and takes the
// target's name only at commit(); destroying an uncommitted writer removes the temporary file.
class SoundFileWriter {
  public:
    // Starts writing `path` in libsndfile `format` at `sampleRate`; null with a message in
    // `error` when the temporary file cannot be made or libsndfile refuses the format.
    static std::unique_ptr<SoundFileWriter> create(const std::string& path, int format,
                                                   int sampleRate, std::string* error);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Appends `count` frames; integer formats get each sample clipped to [-1, 1] (NaN to 0)
    // and counted. False with a message in `error` on a write failure.
    bool write(const float* left, const float* right, int count, std::string* error);
    // Finishes the file and renames it to the target; false with a message on failure.
    bool commit(std::string* error);

    int64_t clippedSamples() const { return clipped; }
    bool clips() const { return integerSamples; }
    const std::string& temporaryPath() const { return temporary; }

  private:
    SoundFileWriter(SNDFILE* file, int descriptor, std::string temporary, std::string target,
                    bool integer);
    SNDFILE* file;
    int descriptor;
    std::string temporary;
    std::string target;
    bool integerSamples;
    bool committed = false;
    int64_t clipped = 0;
    std::vector<float> interleaved;
};

}  // namespace veltrim::render
