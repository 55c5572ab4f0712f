// SPDX-License-Identifier: MIT
// Writes the LV2 bundle's Turtle files from the plug-in's own tables: manifest.ttl, the plug-in
// and UI description, and the sixteen factory programs as presets. The build runs it, so the
// bundle can never disagree with the parameter table or the programs.
//
//   veltrim-lv2-ttl OUTPUT_FOLDER
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "lv2/lv2_ports.h"
#include "plugin/parameters.h"
#include "plugin/plugin_core.h"
#include "plugin/programs.h"

#ifndef VELTRIM_VERSION_MINOR
#error "the build passes the project's version"
#endif

namespace {

using namespace veltrim;
using namespace veltrim::lv2;

// One block shared by manifest(), plugin() and presets(). Turtle prefixes hold only within the
// document that declares them, so each of the three files has to begin with it. A prefix that a
// file declares without using is allowed, but a term whose prefix is absent here would make the
// file unparsable.
const char* const kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle string literal.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        // Quotes and backslashes are the only characters escaped, so `a"b` comes out as `"a\"b"`.
        // A Turtle literal in single double-quotes cannot hold a raw line break, so texts in the
        // tables must stay on one line.
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out + "\"";
}

// A decimal that reads back as exactly `value`: the shortest digits that round to the same
// single float, always with a decimal point, so that Turtle reads a decimal and not an integer.
std::string decimal(float value) {
    char buffer[64];
    // Fixed notation keeps an exponent out of the text, because Turtle reads a number with an
    // exponent as a double, not a decimal. to_chars also ignores the locale, so the separator is a
    // point on any build machine. The buffer has room for every finite float: the largest needs 39
    // digits.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the string is bounded by the returned pointer. A
    // whole value such as 1 arrives as "1" and leaves as "1.0"; 0.25 already has its point and
    // stays as it is.
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// The preset's URI in angle brackets, its number padded to two digits: program 3 ends in "03".
// manifest() and presets() must both name their subjects through this function, since a host joins
// the two descriptions by identical URI.
std::string presetUri(int program) {
    char number[12];
    std::snprintf(number, sizeof number, "%02d", program);
    return std::string("<") + kPresetUriPrefix + number + ">";
}

// Hosts read the manifest first to discover what the bundle offers, and follow rdfs:seeAlso only
// for what they need. It therefore carries just types, binaries and labels, and leaves ports and
// preset values to the other two files.
std::string manifest() {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << kPluginUri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << kDspBinary << "> ;\n"
        << "\trdfs:seeAlso <veltrim-flanger.ttl> .\n\n";
    out << "<" << kUiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tui:binary <" << kUiBinary << "> ;\n"
        << "\trdfs:seeAlso <veltrim-flanger.ttl> .\n\n";
    out << "# The factory programs. Hosts list presets in an order of their own (Ardour by "
           "label),\n"
           "# so each URI carries its program number, counted from 00.\n";
    // Label and type are given here as well as in presets.ttl, so a host can list the programs
    // before it loads their values.
    for (int p = 0; p < kNumPrograms; ++p) {
        out << presetUri(p) << "\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << kPluginUri << "> ;\n"
            << "\trdfs:label " << quoted(factoryPresets[p].name) << " ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n\n";
    }
    return out.str();
}

// Writes the inside of one port's brackets and stops without a closing separator or newline; the
// caller supplies both. Values are normalised to 0..1 for every parameter, and the default is
// taken from program 0, the program the VST 2 plug-in also starts with.
void controlPortText(std::ostringstream& out, int parameter) {
    const ParameterInfo& info = kParameters[parameter];
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << controlPort(parameter) << " ;\n"
        << "\t\tlv2:symbol " << quoted(info.symbol) << " ;\n"
        << "\t\tlv2:name " << quoted(info.name) << " ;\n"
        << "\t\trdfs:comment " << quoted(info.mapping) << " ;\n"
        << "\t\tlv2:default " << decimal(factoryPresets[0].values[parameter]) << " ;\n"
        << "\t\tlv2:minimum 0.0 ;\n"
        << "\t\tlv2:maximum 1.0";
    // The maximum above was left without its semicolon so that this optional property can continue
    // the list. A port that is no switch simply ends there.
    if (info.isSwitch) out << " ;\n\t\tlv2:portProperty lv2:toggled";
}

std::string plugin() {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << kPluginUri << ">\n"
        << "\ta lv2:Plugin , lv2:FlangerPlugin , doap:Project ;\n"
        << "\tdoap:name " << quoted(kEffectName) << " ;\n"
        << "\tdoap:license <https://spdx.org/licenses/MIT> ;\n"
        << "\tdoap:maintainer [ foaf:name " << quoted(kVendorName) << " ] ;\n"
        << "\trdfs:comment \"A stereo flanger: a short, slowly swept delay with band-limited "
           "feedback, the right channel optionally sweeping against the left, and a sweep that "
           "can lock to the host's tempo.\" ;\n"
        << "\tlv2:minorVersion " << VELTRIM_VERSION_MINOR << " ;\n"
        << "\tlv2:microVersion " << VELTRIM_VERSION_MICRO << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << kUiUri << "> ;\n"
        << "\tlv2:port [\n";
    const char* audio[] = {"in_l", "In L", "in_r", "In R", "out_l", "Out L", "out_r", "Out R"};
    // The port number itself selects the symbol and name in `audio`: port 2 reads entries 4 and 5,
    // "out_l" and "Out L". The table's order therefore has to follow the port numbers, with the
    // inputs ahead of the outputs.
    for (std::uint32_t i = kPortInL; i <= kPortOutR; ++i) {
        out << "\t\ta " << (i < kPortOutL ? "lv2:InputPort" : "lv2:OutputPort")
            << " , lv2:AudioPort ;\n"
            << "\t\tlv2:index " << i << " ;\n"
            << "\t\tlv2:symbol " << quoted(audio[2 * i]) << " ;\n"
            << "\t\tlv2:name " << quoted(audio[2 * i + 1]) << "\n\t] , [\n";
    }
    // Each parameter port can end by opening the next bracket, because the control port always
    // follows the last one.
    for (int p = 0; p < kNumParams; ++p) {
        controlPortText(out, p);
        out << "\n\t] , [\n";
    }
    // The two remaining ports are written by hand. The atom port is optional to connect, so a host
    // without transport support can still run the plug-in. The sync_note maximum is the largest
    // 16-bit value, the type the sync rate has elsewhere; a value of 32 means 32/128, a quarter of
    // a cycle per beat.
    out << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
        << "\t\tlv2:index " << kPortControl << " ;\n"
        << "\t\tlv2:symbol \"control\" ;\n"
        << "\t\tlv2:name \"Control\" ;\n"
        << "\t\trdfs:comment \"The host's tempo and song position, for Sync.\" ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tatom:supports time:Position ;\n"
        << "\t\tlv2:designation lv2:control ;\n"
        << "\t\tlv2:portProperty lv2:connectionOptional\n"
        << "\t] , [\n"
        << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << kPortSyncNote << " ;\n"
        << "\t\tlv2:symbol \"sync_note\" ;\n"
        << "\t\tlv2:name \"Sync rate\" ;\n"
        << "\t\trdfs:comment \"The sweep's tempo-synced rate L: L/128 cycles per beat, 0 before "
           "any synced block. The editor shows it as Rate's text.\" ;\n"
        << "\t\tlv2:minimum 0 ;\n"
        << "\t\tlv2:maximum 65535 ;\n"
        << "\t\tlv2:portProperty lv2:integer , pprops:notOnGUI\n"
        << "\t] .\n\n";

    // The port notification asks the host to pass sync_note changes on to the editor as plain
    // floats. Its symbol must match the output port's symbol above, or the editor receives nothing
    // for the Rate text.
    out << "<" << kUiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:noUserResize , ui:touch , opts:options ;\n"
        << "\topts:supportedOption ui:scaleFactor ;\n"
        << "\tlv2:extensionData ui:idleInterface ;\n"
        << "\tui:portNotification [\n"
        << "\t\tui:plugin <" << kPluginUri << "> ;\n"
        << "\t\tlv2:symbol \"sync_note\" ;\n"
        << "\t\tui:protocol ui:floatProtocol\n"
        << "\t] .\n";
    return out.str();
}

// Every preset lists all parameters, so loading one leaves no control at its earlier setting.
// Values are tied to ports by symbol, taken from the same table that controlPortText() uses, so
// renaming a symbol there changes both files together.
std::string presets() {
    std::ostringstream out;
    out << kPrefixes;
    out << "# The sixteen factory programs, numbered from 00 as the plug-in counts them.\n\n";
    for (int p = 0; p < kNumPrograms; ++p) {
        out << presetUri(p) << "\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << kPluginUri << "> ;\n"
            << "\trdfs:label " << quoted(factoryPresets[p].name) << " ;\n"
            << "\tlv2:port";
        // All ports form one object list under a single lv2:port: the first opens a bracket, later
        // ones put a comma before it, and the full stop after the loop ends the preset.
        for (int i = 0; i < kNumParams; ++i) {
            out << (i == 0 ? " [\n" : " , [\n") << "\t\tlv2:symbol "
                << quoted(kParameters[i].symbol) << " ;\n\t\tpset:value "
                << decimal(factoryPresets[p].values[i]) << "\n\t]";
        }
        out << " .\n\n";
    }
    return out.str();
}

bool writeFile(const std::string& folder, const char* name, const std::string& text) {
    const std::string path = folder + "/" + name;
    // Binary mode keeps the line ends the same on every platform. An existing file is replaced,
    // but the folder must already exist, as the stream does not create it.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing comes before the test because buffered text may only reach the disk here; a full
    // disk would otherwise go unnoticed. A failed open is caught by the same test.
    file.close();
    if (!file) {
        std::cerr << "veltrim-lv2-ttl: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: veltrim-lv2-ttl OUTPUT_FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    // The first failure stops the chain, and files already written stay in place. The exit code
    // tells the build what happened: 0 for all three written, 1 for a failed write, 2 for a wrong
    // argument count.
    const bool written = writeFile(folder, "manifest.ttl", manifest()) &&
                         writeFile(folder, "veltrim-flanger.ttl", plugin()) &&
                         writeFile(folder, "presets.ttl", presets());
    return written ? 0 : 1;
}
