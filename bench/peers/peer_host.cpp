// SPDX-License-Identifier: MIT
#include "bench/peers/peer_host.h"

#include <dlfcn.h>
#include <ladspa.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "tools/host/test_host.h"

namespace veltrim::peers {
namespace {

OpenResult failure(std::string note) {
    return {nullptr, std::move(note)};
}

// Default stream formatting keeps six significant digits and drops trailing zeros, so 0.57f reads
// "0.57" in a failure note, where std::to_string would give "0.570000".
std::string formatValue(float value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// --- Our plug-in ---------------------------------------------------------------------------

class OursProcessor final : public StereoProcessor {
  public:
    // Members are initialised in declaration order, so effect is read after plugin has been
    // filled. The this-> matters: the parameter of the same name has already been moved from and
    // is null by then.
    OursProcessor(std::unique_ptr<host::PluginLibrary> library,
                  std::unique_ptr<host::HostedPlugin> plugin)
        : library(std::move(library)), plugin(std::move(plugin)), effect(this->plugin->record()) {}

    // Straight through the record's entry point, as a host calls it.
    void process(const float* inL, const float* inR, float* outL, float* outR,
                 int frames) override {
        // The casts only fit the entry point's non-const parameter type. Both arrays live on the
        // stack for this one call.
        float* inputs[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* outputs[2] = {outL, outR};
        effect->processReplacing(effect, inputs, outputs, frames);
    }

  private:
    // Members are destroyed in reverse order, so plugin goes while the library is still loaded.
    // Declaring these two the other way round would unload the code first.
    std::unique_ptr<host::PluginLibrary> library;  // outlives the instance
    std::unique_ptr<host::HostedPlugin> plugin;
    // Borrowed from plugin and kept to spare a lookup per block; this class doesn't free it.
    vst2::AEffect* effect;
};

// --- LADSPA --------------------------------------------------------------------------------

std::vector<std::string> ladspaFolders() {
    // An empty variable counts as unset, so both cases fall back to the two usual folders.
    const char* fromEnvironment = std::getenv("LADSPA_PATH");
    const std::string path = fromEnvironment && *fromEnvironment
                                 ? fromEnvironment
                                 : "/usr/local/lib/ladspa:/usr/lib/ladspa";
    std::vector<std::string> folders;
    std::istringstream parts(path);
    for (std::string folder; std::getline(parts, folder, ':');) {
        // Empty pieces are skipped, so "/a::/b" gives /a and /b. An empty folder would make
        // openLadspa look for the file in the root directory.
        if (!folder.empty()) folders.push_back(folder);
    }
    return folders;
}

// The default a LADSPA host gives a control port from its range hints.
float ladspaDefault(const LADSPA_PortRangeHint& hint, double sampleRate) {
    const LADSPA_PortRangeHintDescriptor d = hint.HintDescriptor;
    // With the sample-rate hint the bounds are multiples of the rate: an upper bound of 0.5 at
    // 44100 Hz means 22050.
    const double scale = LADSPA_IS_HINT_SAMPLE_RATE(d) ? sampleRate : 1.0;
    const double low = hint.LowerBound * scale;
    const double high = hint.UpperBound * scale;
    // A logarithm needs both bounds above zero; a port hinted logarithmic with a bound at or below
    // zero is interpolated linearly instead.
    const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(d) && low > 0.0 && high > 0.0;
    // Takes the point a share w of the way from low to high. For bounds 1 and 10000 and w = 0.25,
    // the linear form gives 0.75 + 2500 = 2500.75 and the logarithmic one gives 10.
    auto between = [&](double w) {
        return static_cast<float>(logarithmic
                                      ? std::exp(std::log(low) * (1.0 - w) + std::log(high) * w)
                                      : low * (1.0 - w) + high * w);
    };
    // The default is a code held in several bits, not a set of separate flags, so the masked value
    // is compared as a whole.
    switch (d & LADSPA_HINT_DEFAULT_MASK) {
        case LADSPA_HINT_DEFAULT_MINIMUM:
            return static_cast<float>(low);
        case LADSPA_HINT_DEFAULT_LOW:
            return between(0.25);
        case LADSPA_HINT_DEFAULT_MIDDLE:
            return between(0.5);
        case LADSPA_HINT_DEFAULT_HIGH:
            return between(0.75);
        case LADSPA_HINT_DEFAULT_MAXIMUM:
            return static_cast<float>(high);
        // This default and the next two are absolute values, so the sample-rate scale is not
        // applied to them.
        case LADSPA_HINT_DEFAULT_1:
            return 1.0f;
        case LADSPA_HINT_DEFAULT_100:
            return 100.0f;
        case LADSPA_HINT_DEFAULT_440:
            return 440.0f;
        default:
            return LADSPA_IS_HINT_BOUNDED_BELOW(d) ? static_cast<float>(low) : 0.0f;
    }
}

struct LadspaInstance {
    LADSPA_Handle handle = nullptr;
    // The plug-in keeps pointers into this buffer from addInstance on, so it must not be resized
    // while the instance lives.
    std::vector<LADSPA_Data> controls;  // one per port; audio ports' entries unused
};

class LadspaProcessor final : public StereoProcessor {
  public:
    LadspaProcessor(void* library, const LADSPA_Descriptor* descriptor,
                    std::vector<unsigned long> audioIn, std::vector<unsigned long> audioOut)
        : library(library),
          descriptor(descriptor),
          audioIn(std::move(audioIn)),
          audioOut(std::move(audioOut)) {}

    // Instances go before the library, because the descriptor and the functions it points to live
    // inside it. With no instances yet, as after an early failure in openLadspa, this only closes
    // the library. deactivate is optional in LADSPA, hence the null check.
    ~LadspaProcessor() override {
        for (auto& instance : instances) {
            if (descriptor->deactivate) descriptor->deactivate(instance.handle);
            descriptor->cleanup(instance.handle);
        }
        dlclose(library);
    }

    // One input means mono. openLadspa turns away port counts other than one or two before it adds
    // an instance.
    bool stereo() const { return audioIn.size() == 2; }

    // Instantiates, connects the controls and activates; false when the plug-in refuses.
    bool addInstance(const std::vector<LADSPA_Data>& controls, double sampleRate) {
        LadspaInstance instance;
        // The LADSPA call takes a whole number, so a fractional sample rate is cut down to an
        // integer.
        instance.handle =
            descriptor->instantiate(descriptor, static_cast<unsigned long>(sampleRate));
        if (!instance.handle) return false;
        instance.controls = controls;
        // The instance is stored before its ports are connected, so that the plug-in gets
        // addresses in the stored copy. A second push_back may move the stored instances, but a
        // moved vector keeps its heap buffer and the addresses stay valid.
        instances.push_back(std::move(instance));
        LadspaInstance& added = instances.back();
        // Control outputs are connected too, since LADSPA wants every port connected before run;
        // the plug-in writes them into its own copy of the values. Audio ports wait for process.
        for (unsigned long port = 0; port < descriptor->PortCount; ++port) {
            if (LADSPA_IS_PORT_CONTROL(descriptor->PortDescriptors[port])) {
                descriptor->connect_port(added.handle, port, &added.controls[port]);
            }
        }
        if (descriptor->activate) descriptor->activate(added.handle);
        return true;
    }

    // Audio ports are connected on every block, as hosts do when their buffers move.
    void process(const float* inL, const float* inR, float* outL, float* outR,
                 int frames) override {
        const auto count = static_cast<unsigned long>(frames);
        // Needs the instances openLadspa has added: one for a stereo plug-in, two for a mono one.
        if (stereo()) {
            LADSPA_Handle h = instances[0].handle;
            descriptor->connect_port(h, audioIn[0], const_cast<float*>(inL));
            descriptor->connect_port(h, audioIn[1], const_cast<float*>(inR));
            descriptor->connect_port(h, audioOut[0], outL);
            descriptor->connect_port(h, audioOut[1], outR);
            descriptor->run(h, count);
            return;
        }
        run(instances[0].handle, inL, outL, count);
        run(instances[1].handle, inR, outR, count);
    }

  private:
    // Both mono instances use the same port numbers; the handle alone keeps the left and right
    // channels' state apart.
    void run(LADSPA_Handle h, const float* in, float* out, unsigned long count) {
        descriptor->connect_port(h, audioIn[0], const_cast<float*>(in));
        descriptor->connect_port(h, audioOut[0], out);
        descriptor->run(h, count);
    }

    // Owned: the handle from dlopen, closed by the destructor.
    void* library;
    const LADSPA_Descriptor* descriptor;
    std::vector<unsigned long> audioIn, audioOut;
    std::vector<LadspaInstance> instances;
};

// --- LV2 -----------------------------------------------------------------------------------

// lilv's world with every installed bundle, loaded once.
class Lv2World {
  public:
    // The first call builds the world and later calls share it, so bundles installed or a changed
    // LV2_PATH after that are not picked up in this process.
    static Lv2World& get() {
        static Lv2World world;
        return world;
    }
    ~Lv2World() {
        // The nodes were created in this world, so they are freed before it.
        for (LilvNode* node : {audioPort, controlPort, inputPort, connectionOptional}) {
            lilv_node_free(node);
        }
        lilv_world_free(world);
    }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world;
    LilvNode* audioPort;
    LilvNode* controlPort;
    LilvNode* inputPort;
    LilvNode* connectionOptional;

  private:
    Lv2World() : world(lilv_world_new()) {
        // Must come before openLv2 searches the plug-in list, which is filled from the bundles
        // read here.
        lilv_world_load_all(world);
        audioPort = lilv_new_uri(world, LV2_CORE__AudioPort);
        controlPort = lilv_new_uri(world, LV2_CORE__ControlPort);
        inputPort = lilv_new_uri(world, LV2_CORE__InputPort);
        connectionOptional = lilv_new_uri(world, LV2_CORE__connectionOptional);
    }
};

struct Lv2Instance {
    LilvInstance* instance = nullptr;
    // As with LADSPA, the plug-in holds pointers into this buffer, so its size stays fixed once
    // the ports are connected.
    std::vector<float> controls;  // one per port; non-control ports' entries unused
};

class Lv2Processor final : public StereoProcessor {
  public:
    Lv2Processor(std::vector<uint32_t> audioIn, std::vector<uint32_t> audioOut)
        : audioIn(std::move(audioIn)), audioOut(std::move(audioOut)) {}

    ~Lv2Processor() override {
        for (auto& instance : instances) {
            lilv_instance_deactivate(instance.instance);
            lilv_instance_free(instance.instance);
        }
    }

    bool stereo() const { return audioIn.size() == 2; }

    bool addInstance(const LilvPlugin* plugin, const std::vector<float>& controls,
                     const std::vector<bool>& isControl, double sampleRate) {
        // LV2 expects a null-terminated list, so this is an empty one. It fits openLv2, which
        // refuses plug-ins that require any feature.
        static const LV2_Feature* const noFeatures[] = {nullptr};
        Lv2Instance instance;
        instance.instance = lilv_plugin_instantiate(plugin, sampleRate, noFeatures);
        if (!instance.instance) return false;
        instance.controls = controls;
        instances.push_back(std::move(instance));
        Lv2Instance& added = instances.back();
        // There is one control value per port, so the vector's size is also the port count. Audio
        // ports are null here as well, until process connects them before each run.
        for (uint32_t port = 0; port < added.controls.size(); ++port) {
            // Optional ports of other kinds (Calf's event ports) stay unconnected.
            lilv_instance_connect_port(added.instance, port,
                                       isControl[port] ? &added.controls[port] : nullptr);
        }
        lilv_instance_activate(added.instance);
        return true;
    }

    void process(const float* inL, const float* inR, float* outL, float* outR,
                 int frames) override {
        const auto count = static_cast<uint32_t>(frames);
        if (stereo()) {
            LilvInstance* h = instances[0].instance;
            lilv_instance_connect_port(h, audioIn[0], const_cast<float*>(inL));
            lilv_instance_connect_port(h, audioIn[1], const_cast<float*>(inR));
            lilv_instance_connect_port(h, audioOut[0], outL);
            lilv_instance_connect_port(h, audioOut[1], outR);
            lilv_instance_run(h, count);
            return;
        }
        // The channels run one after the other, so a block of a mono plug-in costs two runs.
        run(instances[0].instance, inL, outL, count);
        run(instances[1].instance, inR, outR, count);
    }

  private:
    void run(LilvInstance* h, const float* in, float* out, uint32_t count) {
        lilv_instance_connect_port(h, audioIn[0], const_cast<float*>(in));
        lilv_instance_connect_port(h, audioOut[0], out);
        lilv_instance_run(h, count);
    }

    std::vector<uint32_t> audioIn, audioOut;
    std::vector<Lv2Instance> instances;
};

std::string channelNote(bool stereo) {
    return stereo ? "stereo instance" : "two mono instances";
}

}  // namespace

OpenResult openOurs(const std::string& path, const std::vector<ControlSetting>& controls,
                    double sampleRate, int maxFrames) {
    std::string error;
    auto library = host::PluginLibrary::load(path, &error);
    if (!library) return failure("cannot load " + path + ": " + error);
    // Declared after library, so an early return below destroys the instance before the library.
    auto plugin = std::make_unique<host::HostedPlugin>(*library);
    if (!plugin->valid()) return failure("main returned no plug-in");
    vst2::AEffect* effect = plugin->record();
    // OursProcessor hands over exactly two input and two output pointers, so another channel count
    // can't be served.
    if (effect->numInputs != 2 || effect->numOutputs != 2) return failure("not 2 in, 2 out");
    plugin->setSampleRate(static_cast<float>(sampleRate));
    plugin->setBlockSize(maxFrames);
    // The program supplies the starting values, and the settings below then replace single
    // parameters. The order matters, as loading a program sets the parameters anew.
    plugin->setProgram(0);
    for (const auto& setting : controls) {
        // Finds the parameter by its name; the first match wins, and an index that reaches
        // numParams means there was none.
        int index = 0;
        while (index < effect->numParams && plugin->parameterName(index) != setting.port) ++index;
        if (index == effect->numParams) return failure("no parameter \"" + setting.port + "\"");
        plugin->setParameter(index, setting.value);
    }
    // Switched on last, when rate, block size and parameters are all in place.
    plugin->mainsChanged(true);
    return {std::make_unique<OursProcessor>(std::move(library), std::move(plugin)),
            "VST 2 processReplacing"};
}

OpenResult openLadspa(const std::string& file, const std::string& label,
                      const std::vector<ControlSetting>& controls, double sampleRate) {
    void* library = nullptr;
    for (const auto& folder : ladspaFolders()) {
        // RTLD_NOW makes a library with unresolved symbols fail here rather than in the middle of
        // a run. RTLD_LOCAL keeps its symbols to itself, which matters as every LADSPA library
        // exports the same entry name. The first folder that yields a loadable file wins.
        library = dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library) break;
    }
    if (!library) return failure("not installed (" + file + " not on LADSPA_PATH)");
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"));
    const LADSPA_Descriptor* descriptor = nullptr;
    // One library may hold many plug-ins, listed by index until the entry returns null. Running
    // off the end, or a library without the entry point, therefore leaves descriptor null.
    for (unsigned long i = 0; entry && (descriptor = entry(i)) != nullptr; ++i) {
        if (label == descriptor->Label) break;
    }
    if (!descriptor) {
        // No processor owns the handle yet, so it is closed by hand on this path.
        dlclose(library);
        return failure("no LADSPA label " + label + " in " + file);
    }

    std::vector<unsigned long> audioIn, audioOut;
    // Indexed by port number like the descriptor's own arrays, so audio ports keep an unused zero.
    std::vector<LADSPA_Data> values(descriptor->PortCount, 0.0f);
    for (unsigned long port = 0; port < descriptor->PortCount; ++port) {
        const LADSPA_PortDescriptor kind = descriptor->PortDescriptors[port];
        if (LADSPA_IS_PORT_AUDIO(kind)) {
            (LADSPA_IS_PORT_INPUT(kind) ? audioIn : audioOut).push_back(port);
        } else {
            values[port] = ladspaDefault(descriptor->PortRangeHints[port], sampleRate);
        }
    }
    // Built before the checks below because it takes over the library: each later failure closes
    // it through the destructor. The port lists are copied, as the next check still reads them.
    auto processor = std::make_unique<LadspaProcessor>(library, descriptor, audioIn, audioOut);
    if (audioIn.size() != audioOut.size() || audioIn.empty() || audioIn.size() > 2) {
        return failure("neither mono nor stereo");
    }
    for (const auto& setting : controls) {
        unsigned long port = 0;
        // The name alone is not enough: a control output or audio port with the same name is
        // passed over and the search goes on.
        while (port < descriptor->PortCount &&
               !(setting.port == descriptor->PortNames[port] &&
                 LADSPA_IS_PORT_CONTROL(descriptor->PortDescriptors[port]) &&
                 LADSPA_IS_PORT_INPUT(descriptor->PortDescriptors[port]))) {
            ++port;
        }
        if (port == descriptor->PortCount) return failure("no control \"" + setting.port + "\"");
        const LADSPA_PortRangeHint& hint = descriptor->PortRangeHints[port];
        const float scale =
            LADSPA_IS_HINT_SAMPLE_RATE(hint.HintDescriptor) ? static_cast<float>(sampleRate) : 1.0f;
        // Only bounds the plug-in declares are checked, and a value equal to a bound passes. With
        // the sample-rate hint and an upper bound of 0.5, 22050 is accepted at 44100 Hz and 22051
        // is refused.
        if ((LADSPA_IS_HINT_BOUNDED_BELOW(hint.HintDescriptor) &&
             setting.value < hint.LowerBound * scale) ||
            (LADSPA_IS_HINT_BOUNDED_ABOVE(hint.HintDescriptor) &&
             setting.value > hint.UpperBound * scale)) {
            return failure("\"" + setting.port + "\" " + formatValue(setting.value) +
                           " out of range");
        }
        values[port] = setting.value;
    }
    const int count = processor->stereo() ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        // If the second mono instance is refused, the processor's destructor still cleans up the
        // first.
        if (!processor->addInstance(values, sampleRate)) return failure("instantiate failed");
    }
    // Read before the move: the braces below are evaluated left to right, so processor would
    // already be null when the note is built.
    const bool stereo = processor->stereo();
    return {std::move(processor), "LADSPA, " + channelNote(stereo)};
}

OpenResult openLv2(const std::string& uri, const std::vector<ControlSetting>& controls,
                   double sampleRate) {
    Lv2World& lv2 = Lv2World::get();
    LilvNode* uriNode = lilv_new_uri(lv2.world, uri.c_str());
    const LilvPlugin* plugin =
        lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lv2.world), uriNode);
    // The node only served the lookup; the plug-in found belongs to the world and is not freed
    // here.
    lilv_node_free(uriNode);
    if (!plugin) return failure("not installed (no LV2 plug-in " + uri + ")");
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    const bool needsFeatures = required && lilv_nodes_size(required) > 0;
    lilv_nodes_free(required);
    if (needsFeatures) return failure("needs LV2 features this host does not offer");

    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), values(ports);
    // lilv fills in NaN for a minimum, maximum or default the plug-in doesn't state, which the
    // code below relies on.
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), values.data());
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<bool> isControl(ports, false);
    for (uint32_t index = 0; index < ports; ++index) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        const bool input = lilv_port_is_a(plugin, port, lv2.inputPort);
        if (lilv_port_is_a(plugin, port, lv2.audioPort)) {
            (input ? audioIn : audioOut).push_back(index);
        } else if (lilv_port_is_a(plugin, port, lv2.controlPort)) {
            isControl[index] = true;
            // A control without a default starts at its minimum, or at 0 if it has none: minimum
            // 0.1 and no default gives 0.1.
            if (std::isnan(values[index])) {
                values[index] = std::isnan(minimum[index]) ? 0.0f : minimum[index];
            }
        } else if (!lilv_port_has_property(plugin, port, lv2.connectionOptional)) {
            const LilvNode* symbol = lilv_port_get_symbol(plugin, port);
            return failure(std::string("needs port ") + lilv_node_as_string(symbol) +
                           " of a kind this host does not offer");
        }
    }
    if (audioIn.size() != audioOut.size() || audioIn.empty() || audioIn.size() > 2) {
        return failure("neither mono nor stereo");
    }
    for (const auto& setting : controls) {
        LilvNode* symbol = lilv_new_string(lv2.world, setting.port.c_str());
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        lilv_node_free(symbol);
        if (!port) return failure("no control port " + setting.port);
        const uint32_t index = lilv_port_get_index(plugin, port);
        // The symbol may name an audio port or a control output, where a value would have no
        // effect, so both are refused.
        if (!isControl[index] || !lilv_port_is_a(plugin, port, lv2.inputPort)) {
            return failure(setting.port + " is not a control input");
        }
        // Comparisons with NaN are false, so a bound the plug-in doesn't state lets any value
        // through on that side.
        if (setting.value < minimum[index] || setting.value > maximum[index]) {
            return failure(setting.port + " " + formatValue(setting.value) + " out of range");
        }
        values[index] = setting.value;
    }
    // Unlike in openLadspa, nothing above needs an owner on failure, so the processor is made once
    // the checks are over.
    auto processor = std::make_unique<Lv2Processor>(audioIn, audioOut);
    const int count = processor->stereo() ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        if (!processor->addInstance(plugin, values, isControl, sampleRate)) {
            return failure("instantiate failed");
        }
    }
    const bool stereo = processor->stereo();
    return {std::move(processor), "LV2, " + channelNote(stereo)};
}

}  // namespace veltrim::peers
