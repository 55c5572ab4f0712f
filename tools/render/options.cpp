// SPDX-License-Identifier: MIT
#include "tools/render/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace veltrim::render {
namespace {

// The limits a user can reasonably mean; beyond them the input is a typing error.
constexpr double kMaxTempo = 1000.0;
// The message for a bad --block spells out 65536 by hand, as those for --tempo and --tail do with
// their limits, so a change to one of these constants needs the same change in its message.
constexpr int kMaxBlockFrames = 65536;
constexpr double kMaxTailSeconds = 3600.0;

// A whole decimal number, nothing after it; independent of the locale.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number number{};
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no leading plus sign, so " 5" and "+5" fail at their
    // first character. A number too large for the type, such as 99999999999 for an int, comes back
    // as an error code and not as a wrapped value.
    auto [stop, code] = std::from_chars(text.data(), end, number);
    // Stopping short of the end means trailing text: "12x" reads as 12, stops at the x and is
    // refused. This is also how "2.5ms" is told from a plain 2.5.
    if (code != std::errc() || stop != end) return std::nullopt;
    return number;
}

// A plain decimal number with a point: digits, perhaps a sign, a point and an exponent.
std::optional<double> plainNumber(const std::string& text) {
    // An exponent counts as plain, so "1e-1" gives 0.1, whereas "1/8" and "50%" leave characters
    // over and give nothing.
    const auto number = parseNumber<double>(text);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // from_chars also reads "inf" and "nan", which are no plain numbers.
    if (text.find_first_of("0123456789") == std::string::npos) return std::nullopt;
    return number;
}

// Must name the same options as the branches of applyOption. parseOptions asks here first: an
// option missing from this list is reported as unknown even if applyOption handles it, and one
// listed here without a branch there would swallow its value and change nothing.
bool takesValue(std::string_view option) {
    return option == "--program" || option == "--set" || option == "--tempo" ||
           option == "--block" || option == "--tail" || option == "--plugin" ||
           option == "--format" || option == "--demo";
}

// Applies one option with its value; false with a message on a bad value.
bool applyOption(std::string_view option, const std::string& value, RenderOptions& options,
                 std::string* error) {
    // Kept as typed, since whether the program exists can be settled only once the plug-in is
    // loaded.
    if (option == "--program") {
        options.program = value;
    } else if (option == "--set") {
        // The first equals sign separates name and value, so a later one stays in the value.
        // Position 0 means an empty name, which is refused like a missing sign.
        const auto equals = value.find('=');
        if (equals == std::string::npos || equals == 0) {
            *error = "--set needs NAME=VALUE, not \"" + value + "\"";
            return false;
        }
        const std::string name = value.substr(0, equals);
        std::string text = value.substr(equals + 1);
        // A plain number (either decimal separator) is the value from 0 to 1, as it always was;
        // a value as the panel shows it has a unit or another form.
        std::string plain = text;
        // Only this copy loses its commas: "0,3" is tested as 0.3, while a text such as "2,5ms" is
        // handed on below exactly as typed.
        std::replace(plain.begin(), plain.end(), ',', '.');
        const auto number = plainNumber(plain);
        // Three outcomes: "50%" is no plain number and is kept as text, "0.5" is stored as a
        // value, and "50" is a plain number outside 0 to 1 and is refused.
        if (!number) {
            if (text.empty()) {
                *error = "--set " + value + ": no value given";
                return false;
            }
            // The missing number is what makes RenderSession::configure convert the text instead.
            options.settings.push_back({name, std::nullopt, text});
        } else if (*number < 0.0 || *number > 1.0) {
            *error = "--set " + value +
                     ": the value must lie between 0 and 1, or carry its unit as the panel "
                     "shows it (such as 2.5ms, -40%, -9dB)";
            return false;
        } else {
            // Both limits are exact in float, so rounding the double cannot push the value outside
            // 0 to 1.
            options.settings.push_back({name, static_cast<float>(*number), {}});
        }
    } else if (option == "--tempo") {
        const auto tempo = parseNumber<double>(value);
        // Written as a negated "inside the range" because parseNumber also accepts "nan":
        // comparisons with NaN are false, so the negation refuses it, where testing for "too low
        // or too high" would let it through. Infinity fails the upper limit.
        if (!tempo || !(*tempo > 0.0 && *tempo <= kMaxTempo)) {
            *error =
                "--tempo needs beats per minute above 0 and at most 1000, not \"" + value + "\"";
            return false;
        }
        options.tempo = *tempo;
    } else if (option == "--block") {
        const auto frames = parseNumber<int>(value);
        // "512.5" has already failed in parseNumber, which stops at the point. The lower limit
        // matters to RenderSession::render: with blocks of 0 frames it would take the first empty
        // block for the end and write nothing.
        if (!frames || *frames < 1 || *frames > kMaxBlockFrames) {
            *error = "--block needs a frame count from 1 to 65536, not \"" + value + "\"";
            return false;
        }
        options.blockFrames = *frames;
    } else if (option == "--tail") {
        const auto seconds = parseNumber<double>(value);
        // The same negated form as for --tempo keeps NaN out; here 0 is allowed and means no tail.
        if (!seconds || !(*seconds >= 0.0 && *seconds <= kMaxTailSeconds)) {
            *error = "--tail needs seconds from 0 to 3600, not \"" + value + "\"";
            return false;
        }
        options.tailSeconds = *seconds;
    } else if (option == "--plugin") {
        options.pluginPath = value;
    } else if (option == "--format") {
        // The name is checked later, by chooseOutputFormat, which also sees the output file and
        // the input's own format.
        options.sampleFormat = value;
    } else if (option == "--demo") {
        // The output file arrives as this option's value and not among the loose file names, which
        // is why parseOptions then expects that list to be empty.
        options.mode = RenderOptions::Mode::Demo;
        options.output = value;
    }
    // Repeating an option overwrites its field, so the last one counts. --set is the exception: it
    // appends, and the settings are later applied in that order.
    return true;
}

}  // namespace

// Works in two stages. The loop reads the whole line, storing option values at once through
// applyOption and merely noting files and the flags for help, version and list. Only then is the
// mode settled and the number of files checked against it, so options and files may come in any
// order.
std::optional<RenderOptions> parseOptions(int argc, const char* const* argv, std::string* error) {
    RenderOptions options;
    std::vector<std::string> files;
    bool list = false;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" counts as a file name. After "--" so does a name that begins with a dash, as
        // in "-- -in.wav out.wav".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--list") {
            list = true;
        } else {
            // --option VALUE or --option=VALUE
            const auto equals = argument.find('=');
            // Without an equals sign the position is npos and substr takes the whole argument.
            // "--set=Rate=0.3" splits at the first sign into "--set" and "Rate=0.3".
            const std::string option = argument.substr(0, equals);
            if (!takesValue(option)) {
                *error = "unknown option " + option + " (see --help)";
                return std::nullopt;
            }
            std::string value;
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < argc) {
                // Advancing i keeps the loop from reading the value again as an argument of its
                // own. The value is taken whatever it looks like: "--tail -1" reaches the range
                // check and is not read as an option.
                value = argv[++i];
            } else {
                *error = option + " needs a value";
                return std::nullopt;
            }
            if (!applyOption(option, value, options, error)) return std::nullopt;
        }
    }

    // Help wins over version, and version over list and files. As this comes after the loop, an
    // unknown option or a bad value elsewhere on the line is still reported as an error.
    if (help) {
        options.mode = RenderOptions::Mode::Help;
        return options;
    }
    if (version) {
        options.mode = RenderOptions::Mode::Version;
        return options;
    }
    if (list) {
        // The loop has finished, so --demo is noticed whether it came before or after --list.
        if (options.mode == RenderOptions::Mode::Demo || !files.empty()) {
            *error = "--list takes no files";
            return std::nullopt;
        }
        // The program, settings and tempo stay in the options, so the listing shows the values
        // they lead to.
        options.mode = RenderOptions::Mode::List;
        return options;
    }
    if (options.mode == RenderOptions::Mode::Demo) {
        if (!files.empty()) {
            *error = "--demo takes only its output file";
            return std::nullopt;
        }
        return options;
    }
    // Only an ordinary render gets this far, and it needs exactly two names: the input first, then
    // the output.
    if (files.size() != 2) {
        *error = files.empty() ? "no input and output file given (see --help)"
                               : "expected an input and an output file, got " +
                                     std::to_string(files.size()) + " file names";
        return std::nullopt;
    }
    options.input = files[0];
    options.output = files[1];
    return options;
}

// The defaults and limits in this text are literals. 120, 512 and 0 repeat the initial values in
// RenderOptions, and the demo's length and rate repeat DemoSignal's constants, so they have to be
// changed together.
std::string usageText(const std::vector<std::string>& pluginSearch) {
    std::string searched;
    for (const std::string& place : pluginSearch) {
        // Twenty blanks line the places up with the option descriptions, one place to a line.
        searched += "\n                    ";
        searched += place;
    }
    return "Usage: veltrim-render [options] INPUT OUTPUT\n"
           "       veltrim-render [options] --demo OUTPUT\n"
           "       veltrim-render [options] --list\n"
           "       veltrim-render --version\n"
           "\n"
           "Runs an audio file through the Veltrim Flanger plug-in, loaded as a VST 2 host loads\n"
           "it. Reads and writes WAV, FLAC, AIFF and OGG (Vorbis). The output is always stereo\n"
           "(a mono input feeds both inputs of the plug-in), keeps the input's sample rate and,\n"
           "unless --format says otherwise, its sample format; its type follows its extension\n"
           "(.wav, .flac, .aif/.aiff, .ogg). Files with more than two channels are refused.\n"
           "\n"
           "Options:\n"
           "  --program N|NAME  start from program N (0 to 15) or the first program of that\n"
           "                    name (default 0, \"Electric Guitar #1\")\n"
           "  --set NAME=VALUE  set a parameter by name (Delay, Rate, Depth, Feedback, Mix,\n"
           "                    Level, Spread, Sync.), applied after the program; repeatable.\n"
           "                    VALUE is a plain number from 0 to 1, or a value as the panel\n"
           "                    shows it, the unit optional and either decimal separator:\n"
           "                    Delay=2.5ms, Rate=0.3Hz, Rate=1/8 (with Sync.), Depth=50%,\n"
           "                    Feedback=-40%, Mix=1:1, Level=-9dB, Spread=on, Sync.=off.\n"
           "                    The nearest value is used, and named when it differs\n"
           "  --tempo BPM       tempo of the host transport (default 120). The transport starts\n"
           "                    at 0 and runs through the whole render, so Sync. follows it\n"
           "  --block N         frames per processing call (default 512)\n"
           "  --tail SECONDS    silence appended to the input so delays and feedback ring out\n"
           "                    (default 0)\n"
           "  --format F        output sample format: pcm16, pcm24, pcm32, float, double\n"
           "                    (OGG output is always Vorbis). Integer formats are clipped to\n"
           "                    full scale, with a warning that counts the clipped samples\n"
           "  --plugin PATH     the plug-in library (default: the first of these that exists:" +
           searched +
           ")\n"
           "  --demo OUTPUT     render a built-in 8-second test signal (noise bursts, then a\n"
           "                    bright chord) at 44.1 kHz, in pcm16 unless --format says\n"
           "                    otherwise, and, if sox is installed, its spectrogram beside\n"
           "                    it (demo.wav gives demo.png)\n"
           "  --list            print the programs and the parameters with their value texts\n"
           "                    (after --program and --set)\n"
           "  --help            print this text\n"
           "  --version         print the version\n"
           "\n"
           "Exit status: 0 on success, 1 when the render failed, 2 for a wrong command line,\n"
           "128 + the signal when interrupted (130 for Ctrl-C). A failed or interrupted run\n"
           "leaves no output file behind, and an earlier file of that name as it was.\n"
           "\n"
           "Examples:\n"
           "  veltrim-render guitar.wav flanged.wav\n"
           "  veltrim-render --program \"Spacy Cymbal\" --tail 2 drums.flac drums-flanged.flac\n"
           "  veltrim-render --set Sync.=0 --set Rate=0.3 --set Feedback=0.9 in.wav out.wav\n"
           "  veltrim-render --set Delay=2.5ms --set Feedback=-40% --set Spread=on in.wav out.wav\n"
           "  veltrim-render --tempo 96 --format float loop.aiff loop-flanged.wav\n";
}

}  // namespace veltrim::render
