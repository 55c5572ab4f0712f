// SPDX-License-Identifier: MIT
// Proves that the built LV2 bundle, as lilv (the library most LV2 hosts read bundles with) reads
// it, says what the plug-in's own tables say: the ports with their symbols, names, kinds, 0..1
// ranges and defaults bit-equal to program 0; the sixteen programs as presets, bit-equal to the
// factory table; the class, the version, the UI; and that each library exports only its
// descriptor. Catches Turtle that drifted from a table change, a shuffled index, a preset typo,
// a value that does not read back as the same float, a leaked symbol.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lv2/lv2_ports.h"
#include "plugin/parameters.h"
#include "plugin/plugin_core.h"
#include "plugin/programs.h"
#include "tests/lv2/lv2_host_kit.h"

namespace veltrim::lv2test {
namespace {

namespace fs = std::filesystem;
using namespace veltrim::lv2;

// Loads the built bundle and the LV2 vocabularies into one lilv world, which the Bundle tests
// share, and compares lilv's answers with the plug-in's tables. SetUpTestSuite builds the world
// once and SetUp stops a test early if the plug-in was not found. Preset values take a longer way:
// the preset's resource is loaded, turned into a state, and emitted port by port into a
// PresetValues. The Exports tests need no lilv world; they run nm on each library and compare its
// symbol list with the one expected entry.
const fs::path kBundle = VELTRIM_LV2_BUNDLE;
const fs::path kSpecifications = VELTRIM_LV2_SPEC_DIR;

// The LV2 vocabulary bundles whose classes and properties the bundle uses.
const char* const kSpecBundles[] = {"core.lv2",     "atom.lv2",       "time.lv2", "ui.lv2",
                                    "presets.lv2",  "port-props.lv2", "urid.lv2", "options.lv2",
                                    "buf-size.lv2", "schemas.lv2"};

// Frees nodes that lilv hands over to the caller. Nodes that lilv returns as const pointers belong
// to the world or a collection and must not be wrapped in Node.
struct NodeFree {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;

// One lilv world per test process with the LV2 vocabularies and the built bundle loaded.
class Bundle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        world = lilv_world_new();
        // The world has to exist before load is called, as load uses the static pointer. Just the
        // listed folders and the bundle are loaded, so plug-ins installed on the machine do not
        // enter the tests.
        for (const char* name : kSpecBundles) load(kSpecifications / name);
        load(kBundle);
        // Reads the data files of the vocabularies found above; the class loading that follows
        // needs their statements, so this order matters.
        lilv_world_load_specifications(world);
        lilv_world_load_plugin_classes(world);
        Node uri(lilv_new_uri(world, kPluginUri));
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri.get());
    }
    static void TearDownTestSuite() {
        // The plug-in belongs to the world and goes with it, so both pointers are cleared
        // together.
        lilv_world_free(world);
        world = nullptr;
        plugin = nullptr;
    }

    static void load(const fs::path& folder) {
        // LV2 bundle URIs end in a slash; without it, relative file names in the Turtle would
        // resolve against the parent folder.
        const std::string path = folder.string() + "/";
        Node uri(lilv_new_file_uri(world, nullptr, path.c_str()));
        lilv_world_load_bundle(world, uri.get());
    }

    // A fatal failure here keeps the test body from running, so the tests can use plugin without a
    // null check of their own.
    void SetUp() override {
        ASSERT_NE(plugin, nullptr) << "no " << kPluginUri << " in " << kBundle;
    }

    static Node uri(const char* text) { return Node(lilv_new_uri(world, text)); }
    const LilvPort* port(std::uint32_t index) const {
        return lilv_plugin_get_port_by_index(plugin, index);
    }
    // The temporary node from uri() lives until the end of the full expression, which covers the
    // lilv call.
    bool portIs(std::uint32_t index, const char* cls) const {
        return lilv_port_is_a(plugin, port(index), uri(cls).get());
    }
    bool portHas(std::uint32_t index, const char* property) const {
        return lilv_port_has_property(plugin, port(index), uri(property).get());
    }

    static inline LilvWorld* world = nullptr;
    static inline const LilvPlugin* plugin = nullptr;
};

// Reads a missing value as "(none)", so that a comparison fails with a readable message instead of
// dereferencing null.
std::string text(const LilvNode* node) {
    return node ? lilv_node_as_string(node) : "(none)";
}

// --- The plug-in and its ports ------------------------------------------------------------

TEST_F(Bundle, PluginIsAFlangerWithTheProjectsVersion) {
    const LilvPluginClass* cls = lilv_plugin_get_class(plugin);
    EXPECT_EQ(text(lilv_plugin_class_get_uri(cls)), LV2_CORE__FlangerPlugin);
    Node name(lilv_plugin_get_name(plugin));
    EXPECT_EQ(text(name.get()), kEffectName);
    Node subject = uri(kPluginUri);
    // The null object is the wildcard: lilv returns the value of the first matching statement, or
    // null if there is none.
    Node minor(lilv_world_get(world, subject.get(), uri(LV2_CORE__minorVersion).get(), nullptr));
    Node micro(lilv_world_get(world, subject.get(), uri(LV2_CORE__microVersion).get(), nullptr));
    ASSERT_TRUE(minor && micro);
    EXPECT_EQ(lilv_node_as_int(minor.get()), VELTRIM_VERSION_MINOR);
    EXPECT_EQ(lilv_node_as_int(micro.get()), VELTRIM_VERSION_MICRO);
    // lv2apply and lilv instantiate without features: none may be required.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, uri(LV2_CORE__hardRTCapable).get()));
    // lilv_file_uri_parse allocates the path it returns, hence the lilv_free below. The comparison
    // is by spelling, not by file, so the configured bundle path must be written as lilv reports
    // it.
    char* library = lilv_file_uri_parse(text(lilv_plugin_get_library_uri(plugin)).c_str(), nullptr);
    EXPECT_EQ(fs::path(library), kBundle / kDspBinary);
    lilv_free(library);
}

enum class Kind { AudioIn, AudioOut, ControlIn, AtomIn, ControlOut };

struct ExpectedPort {
    std::uint32_t index;
    const char* symbol;
    Kind kind;
};

// Audio and atom symbols are fixed here; the controls' come from the parameter table below.
const ExpectedPort kFixedPorts[] = {
    {kPortInL, "in_l", Kind::AudioIn},       {kPortInR, "in_r", Kind::AudioIn},
    {kPortOutL, "out_l", Kind::AudioOut},    {kPortOutR, "out_r", Kind::AudioOut},
    {kPortControl, "control", Kind::AtomIn}, {kPortSyncNote, "sync_note", Kind::ControlOut},
};

TEST_F(Bundle, FourteenPortsAtContiguousIndices) {
    // The literal 14 is checked against both sides, so a port added to the Turtle and the header
    // alike still fails until this test is changed too.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), 14u);
    ASSERT_EQ(kNumPorts, 14u);
    for (std::uint32_t i = 0; i < kNumPorts; ++i) {
        ASSERT_NE(port(i), nullptr) << i;
        EXPECT_EQ(lilv_port_get_index(plugin, port(i)), i);
    }
}

TEST_F(Bundle, AudioAtomAndOutputPortsHaveTheirKinds) {
    for (const ExpectedPort& expected : kFixedPorts) {
        SCOPED_TRACE(expected.symbol);
        const std::uint32_t i = expected.index;
        ASSERT_NE(port(i), nullptr);
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, port(i))), expected.symbol);
        // Direction is checked both ways: a port declared as input and output at once fails one of
        // the two checks below.
        const bool input = expected.kind == Kind::AudioIn || expected.kind == Kind::AtomIn;
        EXPECT_EQ(portIs(i, LV2_CORE__InputPort), input);
        EXPECT_EQ(portIs(i, LV2_CORE__OutputPort), !input);
        EXPECT_EQ(portIs(i, LV2_CORE__AudioPort),
                  expected.kind == Kind::AudioIn || expected.kind == Kind::AudioOut);
        EXPECT_EQ(portIs(i, LV2_ATOM__AtomPort), expected.kind == Kind::AtomIn);
        // Among the kinds in this table only ControlOut is a control port, so an audio or atom
        // port that also claims to be one fails here.
        EXPECT_EQ(portIs(i, LV2_CORE__ControlPort), expected.kind == Kind::ControlOut);
    }
    // The position input: a sequence that may stay unconnected (lv2apply refuses it otherwise)
    // and that says it takes time:Position (Ardour sends positions only then).
    EXPECT_TRUE(
        lilv_port_supports_event(plugin, port(kPortControl), uri(LV2_TIME__Position).get()));
    EXPECT_TRUE(portHas(kPortControl, LV2_CORE__connectionOptional));
    // The buffer type is read as a plain statement about the port, with the port's own node as
    // subject.
    Node bufferType(lilv_world_get(world, lilv_port_get_node(plugin, port(kPortControl)),
                                   uri(LV2_ATOM__bufferType).get(), nullptr));
    EXPECT_EQ(text(bufferType.get()), LV2_ATOM__Sequence);
    // The sync rate output, for the editor only.
    EXPECT_TRUE(portHas(kPortSyncNote, LV2_CORE__integer));
    EXPECT_TRUE(portHas(kPortSyncNote, LV2_PORT_PROPS__notOnGUI));
}

TEST_F(Bundle, ControlPortsFollowTheParameterTable) {
    for (int p = 0; p < kNumParams; ++p) {
        const ParameterInfo& info = kParameters[static_cast<std::size_t>(p)];
        SCOPED_TRACE(info.name);
        const std::uint32_t i = controlPort(p);
        ASSERT_NE(port(i), nullptr);
        EXPECT_TRUE(portIs(i, LV2_CORE__InputPort));
        EXPECT_TRUE(portIs(i, LV2_CORE__ControlPort));
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, port(i))), info.symbol);
        Node name(lilv_port_get_name(plugin, port(i)));
        EXPECT_EQ(text(name.get()), info.name);
        Node comment(lilv_port_get(plugin, port(i), uri(LILV_NS_RDFS "comment").get()));
        EXPECT_EQ(text(comment.get()), info.mapping);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port(i), &def, &min, &max);
        // lilv_port_get_range passes ownership of the three nodes. They are wrapped before the
        // assertion so that an early return still frees those that were found; a bound missing
        // from the Turtle stays null.
        Node d(def), lo(min), hi(max);
        ASSERT_TRUE(def && min && max);
        EXPECT_EQ(lilv_node_as_float(min), 0.0f);
        EXPECT_EQ(lilv_node_as_float(max), 1.0f);
        // Bit for bit: the host starts the plug-in exactly at program 0.
        EXPECT_EQ(
            std::bit_cast<std::uint32_t>(lilv_node_as_float(def)),
            std::bit_cast<std::uint32_t>(factoryPresets[0].values[static_cast<std::size_t>(p)]))
            << "default " << text(def);
        // Compared in both directions: a switch without the toggled property fails, and so does a
        // continuous parameter that has it.
        EXPECT_EQ(portHas(i, LV2_CORE__toggled), info.isSwitch);
    }
}

// --- Presets ------------------------------------------------------------------------------

struct PresetValues {
    LV2_URID floatType;
    std::map<std::string, std::vector<float>> values;  // a symbol given twice shows as two
    std::vector<std::string> problems;
};

// Callback that lilv calls once for each port value of a preset. It has no way to report failure
// to lilv, so it notes a value of the wrong type or size in problems and leaves it out of values,
// and the test checks that list afterwards.
void collectPortValue(const char* symbol, void* data, const void* value, std::uint32_t size,
                      std::uint32_t type) {
    auto& preset = *static_cast<PresetValues*>(data);
    if (type != preset.floatType || size != sizeof(float)) {
        preset.problems.push_back(std::string(symbol) + " is not a single float");
        return;
    }
    float number;
    // The size was checked above, and copying the bytes makes no assumption about the alignment of
    // lilv's pointer.
    std::memcpy(&number, value, sizeof number);
    preset.values[symbol].push_back(number);
}

// Pads the number to two digits, so program 7 ends in "07". The buffer holds up to three digits
// and the terminator.
std::string presetUri(int program) {
    char number[4];
    std::snprintf(number, sizeof number, "%02d", program);
    return std::string(kPresetUriPrefix) + number;
}

TEST_F(Bundle, SixteenPresetsOnePerProgramUri) {
    LilvNodes* presets = lilv_plugin_get_related(plugin, uri(LV2_PRESETS__Preset).get());
    // Sets make the order in which lilv lists the presets irrelevant, while a missing or surplus
    // URI still shows in the comparison.
    std::set<std::string> found;
    LILV_FOREACH(nodes, it, presets) found.insert(text(lilv_nodes_get(presets, it)));
    lilv_nodes_free(presets);
    std::set<std::string> expected;
    for (int p = 0; p < kNumPrograms; ++p) expected.insert(presetUri(p));
    EXPECT_EQ(found, expected);
}

TEST_F(Bundle, EachPresetHoldsItsProgramBitForBit) {
    UridTable map;
    for (int p = 0; p < kNumPrograms; ++p) {
        const FactoryPreset& program = factoryPresets[static_cast<std::size_t>(p)];
        SCOPED_TRACE(presetUri(p));
        Node preset = uri(presetUri(p).c_str());
        // Pulls the preset's own Turtle file into the world. Loading the bundle reads its
        // manifest, which need not hold the port values that the state is built from.
        lilv_world_load_resource(world, preset.get());
        LilvState* state = lilv_state_new_from_world(world, map.lv2Map(), preset.get());
        ASSERT_NE(state, nullptr);
        EXPECT_STREQ(lilv_state_get_label(state), program.name);
        // The float type must come from the same map as the state, because URIDs are plain numbers
        // that mean nothing in another map.
        PresetValues values{map.map(LV2_ATOM__Float), {}, {}};
        lilv_state_emit_port_values(state, collectPortValue, &values);
        // The values were copied by the callback, so the state can be freed here; its label had to
        // be compared before this point.
        lilv_state_free(state);
        EXPECT_EQ(values.problems, std::vector<std::string>{});
        // Together with the lookup of every symbol below, the equal count rules out values for
        // symbols that are no parameters.
        EXPECT_EQ(values.values.size(), static_cast<std::size_t>(kNumParams));
        for (int i = 0; i < kNumParams; ++i) {
            const char* symbol = kParameters[static_cast<std::size_t>(i)].symbol;
            const auto it = values.values.find(symbol);
            ASSERT_NE(it, values.values.end()) << symbol;
            ASSERT_EQ(it->second.size(), 1u) << symbol;
            // Comparing bits is stricter than comparing floats, which would accept -0.0 for 0.0.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(it->second[0]),
                      std::bit_cast<std::uint32_t>(program.values[static_cast<std::size_t>(i)]))
                << symbol << " = " << it->second[0];
        }
    }
}

// --- The UI -------------------------------------------------------------------------------

TEST_F(Bundle, UiIsAnX11PanelInItsOwnLibrary) {
    // The collection belongs to the caller, but ui below points into it, so it is freed at the
    // very end of the test.
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    Node uiUri = uri(kUiUri);
    const LilvUI* ui = lilv_uis_get_by_uri(uis, uiUri.get());
    ASSERT_NE(ui, nullptr);
    EXPECT_TRUE(lilv_ui_is_a(ui, uri(LV2_UI__X11UI).get()));
    char* binary = lilv_file_uri_parse(text(lilv_ui_get_binary_uri(ui)).c_str(), nullptr);
    EXPECT_EQ(fs::path(binary), kBundle / kUiBinary);
    lilv_free(binary);
    // It embeds in the host's window and runs off the host's idle calls.
    LilvNodes* required =
        lilv_world_find_nodes(world, uiUri.get(), uri(LV2_CORE__requiredFeature).get(), nullptr);
    std::set<std::string> features;
    LILV_FOREACH(nodes, it, required) features.insert(text(lilv_nodes_get(required, it)));
    lilv_nodes_free(required);
    // Set equality also rejects a further required feature, since a host that lacks it could not
    // load the panel.
    EXPECT_EQ(features, (std::set<std::string>{LV2_UI__idleInterface, LV2_UI__parent}));
    lilv_uis_free(uis);
}

// --- What the libraries export ------------------------------------------------------------

// The symbols that `library` defines in its dynamic symbol table, as `nm -D --defined-only`
// lists them: name and type letter.
std::map<std::string, char> definedDynamicSymbols(const fs::path& library) {
    // Returned empty if nm cannot be started or fails. An empty map never equals the one-entry map
    // that the test expects, so a missing tool shows as a failure rather than a pass.
    std::map<std::string, char> symbols;
    // The quotes keep a path with spaces in one shell argument.
    const std::string command = "nm -D --defined-only '" + library.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line such as "0000000000001139 T lv2_descriptor" stores 'T' under lv2_descriptor; a
        // line with fewer than three fields is skipped.
        if (fields >> address >> type >> name) symbols[name] = type[0];
    }
    // A failing exit status discards what was read so far, so that a partial list is not taken for
    // the whole.
    if (pclose(pipe) != 0) symbols.clear();
    return symbols;
}

struct LibraryCase {
    const char* binary;
    const char* descriptor;
    bool skipWhileAbsent;  // the UI library is on its way into the build
};

// GoogleTest finds this by argument-dependent lookup and prints the library name instead of the
// raw bytes of the struct.
void PrintTo(const LibraryCase& library, std::ostream* out) {
    *out << library.binary;
}

class Exports : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(Exports, OnlyTheDescriptorLeavesTheLibrary) {
    const fs::path library = kBundle / GetParam().binary;
    // Just the case that allows it is skipped when its file is absent; for the other one the
    // assertion below fails.
    if (GetParam().skipWhileAbsent && !fs::exists(library))
        GTEST_SKIP() << library << " is not built yet";
    ASSERT_TRUE(fs::exists(library)) << library;
    // 'T' marks a global symbol in the code section. A leaked weak symbol, which nm lists as 'W'
    // or 'V', adds an entry and breaks the equality as well.
    const std::map<std::string, char> expected{{GetParam().descriptor, 'T'}};
    EXPECT_EQ(definedDynamicSymbols(library), expected);
}

INSTANTIATE_TEST_SUITE_P(Lv2, Exports,
                         ::testing::Values(LibraryCase{kDspBinary, "lv2_descriptor", false},
                                           LibraryCase{kUiBinary, "lv2ui_descriptor", true}),
                         [](const auto& info) {
                             // The name hangs on the skip flag, and GoogleTest demands unique
                             // names: giving both cases the same flag, or adding a third case,
                             // needs another way to name them.
                             return std::string(info.param.skipWhileAbsent ? "Ui" : "Dsp");
                         });

}  // namespace
}  // namespace veltrim::lv2test
