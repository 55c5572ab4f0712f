// SPDX-License-Identifier: MIT
#include "tools/render/render.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ostream>

#include "plugin/parameters.h"

namespace veltrim::render {
namespace {

// Names compare without regard to case or a final full stop ("sync" finds "Sync.").
std::string nameKey(std::string name) {
    // One final stop goes: "Sync." and "sync" both become "sync", but "Sync.." would keep a stop.
    // back() on an empty string is undefined, hence the first test.
    if (!name.empty() && name.back() == '.') name.pop_back();
    // tolower is defined for unsigned char values and EOF, so a negative char from a non-ASCII
    // name has to be converted first, which the lambda's parameter type does.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

std::optional<int> wholeNumber(const std::string& text) {
    int number = 0;
    const char* end = text.data() + text.size();
    auto [stop, code] = std::from_chars(text.data(), end, number);
    // A name that merely starts with digits, such as "12 Strings", stops before the end and stays
    // a name. "-1" does parse, which lets configure answer it with the range of programs.
    if (text.empty() || code != std::errc() || stop != end) return std::nullopt;
    return number;
}

std::string shortNumber(float value) {
    char text[32];
    // Seven significant digits hide the rounding of a float: 0.3f is about 0.300000012 as a double
    // and prints as 0.3.
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    return text;
}

// What a value of parameter `index` looks like, for a message.
std::string exampleOf(int index) {
    // These ranges are message text and check nothing, so they must be kept in step with the
    // parameters by hand. The default serves the two switches, and a newly added parameter would
    // get "on or off" too until it has a case.
    switch (index) {
        case kParamDelay:
            return "such as 2.5ms, from 0.1 to 10 ms";
        case kParamRate:
            return "such as 0.3Hz, from 0.05 to 10 Hz, or a note value such as 1/8";
        case kParamDepth:
            return "such as 50%, from 0 to 100 %";
        case kParamFeedback:
            return "such as -40%, from -100 to 100 %";
        case kParamMix:
            return "dry:wet such as 1:1, from 2:0 to 0:2";
        case kParamLevel:
            return "such as -9dB, from -24 to 6 dB";
        default:
            return "on or off";
    }
}

}  // namespace

// Loads the library, creates the plug-in and identifies it before a session exists; a failure at
// any stage gives null and a message in `error`. The order of the checks matters, as each relies
// on the one before: there must be a record before its magic is read, and the magic must fit
// before the other fields and the name mean anything.
std::unique_ptr<RenderSession> RenderSession::open(const std::string& path, std::string* error) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        *error = "cannot load the plug-in " + path + ": no such file";
        return nullptr;
    }
    // dlopen searches the library path for a bare name; a host means the file it was given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    std::string why;
    auto library = host::PluginLibrary::load(file, &why);
    if (!library) {
        // The loader's message names the file already, as a rule.
        *error = "cannot load the plug-in" +
                 (why.find(file) == std::string::npos ? " " + path + ": " : std::string(": ")) +
                 why;
        return nullptr;
    }
    // The plug-in's code lives in the library, so the library has to outlive it. Declared second,
    // `plugin` is destroyed first on the early returns below.
    auto plugin = std::make_unique<host::HostedPlugin>(*library);
    if (!plugin->valid()) {
        *error = path + " is not Veltrim Flanger: its main gave no plug-in";
        return nullptr;
    }
    if (plugin->record()->magic != vst2::kEffectMagic) {
        *error = path + " is not Veltrim Flanger: it is no VST 2 plug-in";
        // What its main returned is no plug-in record: closing it would call through garbage.
        plugin.release();
        return nullptr;
    }
    const vst2::VstInt32 id = plugin->record()->uniqueID;
    const std::string name = plugin->effectName();
    // Both the ID and the exact name must match, because the parameter indices and text
    // conversions used here are those of this one plug-in.
    if (id != kVeltrimUniqueId || name != kVeltrimEffectName) {
        *error = path + " is not Veltrim Flanger: it is \"" + name + "\" with unique ID " +
                 std::to_string(id);
        return nullptr;
    }
    return std::unique_ptr<RenderSession>(new RenderSession(std::move(library), std::move(plugin)));
}

RenderSession::RenderSession(std::unique_ptr<host::PluginLibrary> library,
                             std::unique_ptr<host::HostedPlugin> plugin)
    : library(std::move(library)), plugin(std::move(plugin)) {
    // Without "this->" the name would mean the constructor's parameter, which has been moved from
    // and is null by now.
    this->plugin->dispatch(vst2::effOpen);
}

// Applies the program first and the settings after it, in the order given. On failure it returns
// false, but the program and the settings before the bad one stay applied. `notes` may be null;
// `error` may not.
bool RenderSession::configure(const std::optional<std::string>& program,
                              const std::vector<ParameterSetting>& settings, double tempo,
                              std::string* error, std::vector<std::string>* notes) {
    const int programs = plugin->record()->numPrograms;
    if (program) {
        std::optional<int> chosen = wholeNumber(*program);
        // A whole number is taken as a program number and nothing else: out of range, it fails
        // here and is not looked up as a name.
        if (chosen && (*chosen < 0 || *chosen >= programs)) {
            *error = "there is no program " + *program + "; the programs are 0 to " +
                     std::to_string(programs - 1);
            return false;
        }
        // An exact name first, then one that differs only in case.
        for (int pass = 0; pass < 2 && !chosen; ++pass) {
            for (int i = 0; i < programs && !chosen; ++i) {
                const auto name = plugin->programNameIndexed(i);
                // The second pass also ignores a final full stop, through nameKey. If several
                // programs match in the same pass, the lowest number wins.
                if (name && (pass == 0 ? *name == *program : nameKey(*name) == nameKey(*program)))
                    chosen = i;
            }
        }
        if (!chosen) {
            *error = "unknown program \"" + *program + "\" (--list shows the programs)";
            return false;
        }
        // Has to come before the settings, which would otherwise be replaced by the program's own
        // values.
        plugin->setProgram(*chosen);
    }

    const int parameters = plugin->record()->numParams;
    for (const auto& setting : settings) {
        std::optional<int> index;
        for (int i = 0; i < parameters && !index; ++i)
            if (nameKey(plugin->parameterName(i)) == nameKey(setting.name)) index = i;
        if (!index) {
            *error = "unknown parameter \"" + setting.name + "\"; the parameters are ";
            for (int i = 0; i < parameters; ++i)
                *error += (i ? ", " : "") + plugin->parameterName(i);
            return false;
        }
        if (setting.value) {
            plugin->setParameter(*index, *setting.value);
            continue;
        }
        // A value as the panel shows it, against the values as they stand now.
        float values[kNumParams];
        // Read afresh for each text setting, because an earlier --set has already changed the
        // plug-in; the order on the command line can therefore affect how a text is understood.
        for (int i = 0; i < kNumParams; ++i) values[i] = plugin->getParameter(i);
        const auto found = parameterValueFromText(*index, setting.text.c_str(), values,
                                                  syncNoteLengthAt(values[kParamRate], tempo));
        const std::string given = "--set " + setting.name + "=" + setting.text;
        if (!found) {
            *error = given + ": \"" + setting.text + "\" is no value of " +
                     plugin->parameterName(*index) + " (" + exampleOf(*index) + ")";
            return false;
        }
        plugin->setParameter(*index, found->value);
        if (found->adjusted && notes)
            notes->push_back(given + ": using the nearest value, " + found->text.c_str() + " (" +
                             shortNumber(found->value) + ")");
    }
    return true;
}

// Must run before render, which sizes its buffers from blockFrames, and before list. Sample rate
// and block size are set before mainsChanged(true), since a VST 2 plug-in expects them to change
// only while it is switched off.
void RenderSession::start(int sampleRate, int frames, double tempo) {
    blockFrames = frames;
    plugin->setSampleRate(static_cast<float>(sampleRate));
    plugin->setBlockSize(frames);
    plugin->mainsChanged(true);
    plugin->setTransport(tempo, 0.0, true);
}

// Passes the source and then the tail through the plug-in block by block into the writer. Success
// means that the samples were written; the caller still has to commit the file.
bool RenderSession::render(StereoSource& source, int64_t tailFrames, SoundFileWriter& writer,
                           const ProgressFunction& progress, const volatile std::sig_atomic_t* stop,
                           std::string* error) {
    const auto size = static_cast<size_t>(blockFrames);
    std::vector<float> inL(size), inR(size), outL(size), outR(size);
    const int64_t total = source.frames() + tailFrames;
    int64_t done = 0;
    int64_t silenceLeft = tailFrames;
    bool sourceEnded = false;
    for (;;) {
        if (stop && *stop) {
            *error = "interrupted";
            return false;
        }
        int filled = 0;
        // A read may deliver less than asked, so it is repeated until the block is full or the
        // source ends. Without this, a short read would put silence into the middle of the sound.
        while (!sourceEnded && filled < blockFrames) {
            const int got =
                source.read(inL.data() + filled, inR.data() + filled, blockFrames - filled);
            if (got <= 0) sourceEnded = true;
            filled += std::max(got, 0);
        }
        // The tail starts in the same block in which the source ends. With blocks of 512, a source
        // of 1000 frames and a tail of 100, the blocks hold 512 frames, then 488 and 24 of
        // silence, then the remaining 76.
        const auto silence = static_cast<int>(std::min<int64_t>(blockFrames - filled, silenceLeft));
        std::fill_n(inL.begin() + filled, silence, 0.0f);
        std::fill_n(inR.begin() + filled, silence, 0.0f);
        filled += silence;
        silenceLeft -= silence;
        // Nothing is left of source or tail. A short block is still processed, since its frame
        // count is passed along.
        if (filled == 0) break;
        plugin->processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), filled);
        if (!writer.write(outL.data(), outR.data(), filled, error)) return false;
        done += filled;
        // frames() is given in advance; should the source deliver more, the larger total keeps the
        // progress from passing 100 percent.
        if (progress) progress(done, std::max(total, done));
    }
    return true;
}

void RenderSession::emptyBlock() {
    // Zero frames: the plug-in still reads its parameters and the transport.
    float silence[2] = {0.0f, 0.0f};
    float output[2] = {0.0f, 0.0f};
    plugin->processReplacing(&silence[0], &silence[1], &output[0], &output[1], 0);
}

// Shows a value by really setting it: the empty block lets the plug-in take it in before its text
// is read. The old value is then restored, and a second empty block makes the plug-in take that in
// too, so the next text read belongs to the configured state.
std::string RenderSession::displayAt(int index, float value) {
    const float was = plugin->getParameter(index);
    plugin->setParameter(index, value);
    emptyBlock();
    std::string text = plugin->parameterDisplay(index);
    plugin->setParameter(index, was);
    emptyBlock();
    return text;
}

// Expects start to have been called, as the value texts are produced by running empty blocks. The
// parameters are moved to both ends and back while listing, and finish at their configured values.
void RenderSession::list(std::ostream& out) {
    out << plugin->effectName() << " by " << plugin->vendorString() << ", " << library->path()
        << "\n\nPrograms (--program N or NAME):\n";
    const int programs = plugin->record()->numPrograms;
    for (int i = 0; i < programs; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%4d  ", i);
        out << number << plugin->programNameIndexed(i).value_or("") << "\n";
    }

    // Lets the plug-in take in what configure has set before the first text is read.
    emptyBlock();
    out << "\nParameters (--set NAME=VALUE, VALUE from 0 to 1 or a text as shown), in program "
        << plugin->getProgram() << " \"" << plugin->programName() << "\":\n";
    const int parameters = plugin->record()->numParams;
    size_t width = 0;
    for (int i = 0; i < parameters; ++i) width = std::max(width, plugin->parameterName(i).size());
    for (int i = 0; i < parameters; ++i) {
        std::string name = plugin->parameterName(i);
        name.resize(width + 2, ' ');
        const std::string value = shortNumber(plugin->getParameter(i));
        std::string text = plugin->parameterDisplay(i);
        const std::string low = displayAt(i, 0.0f);
        const std::string high = displayAt(i, 1.0f);
        out << "    " << name << value;
        // The switches have no value text.
        if (!text.empty() || !low.empty() || !high.empty()) {
            // Pads a short text to 12 characters and leaves a longer one whole, as a bare resize
            // to 12 would cut it.
            text.resize(std::max<size_t>(text.size(), 12), ' ');
            // The number column is 11 wide: "0.3" is followed by 8 blanks. A number that fills the
            // column still gets one, and the test keeps the unsigned subtraction from wrapping
            // around.
            out << std::string(value.size() < 11 ? 11 - value.size() : 1, ' ') << text
                << "(0: " << low << ", 1: " << high << ")";
        }
        out << "\n";
    }
}

}  // namespace veltrim::render
