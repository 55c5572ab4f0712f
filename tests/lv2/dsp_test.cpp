// SPDX-License-Identifier: MIT
// Proves that the built LV2 DSP library, loaded with dlopen and driven through lv2_descriptor as
// a host drives it, hands the engine what the host meant: each control value after the clamp
// (NaN, -1, 5, infinities), and for each host's way of sending time:Position the tempo and song
// position of every block; that sync_note carries the engine's sync rate; that activate
// resets; that in-place buffers work; that unusable sample rates are refused.
//
// The oracle is the plug-in core itself, run in this process with the values and transport that
// the host meant, block by block. The two differ only through their anti-denormal noise (each
// instance draws its own), which stays far below kTolerance (see the Ardour tests' reasoning).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lv2/lv2_ports.h"
#include "plugin/plugin_core.h"
#include "plugin/programs.h"
#include "tests/lv2/lv2_host_kit.h"

namespace veltrim::lv2test {
namespace {

namespace fs = std::filesystem;
using namespace veltrim::lv2;

const fs::path kLibrary = fs::path(VELTRIM_LV2_BUNDLE) / kDspBinary;
constexpr float kTolerance = 1e-5f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::int32_t kSequenceCapacity = 4096;

using Controls = std::array<float, kNumParams>;

Controls program0() {
    return factoryPresets[0].values;
}

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t frames = 0) : left(frames, 0.0f), right(frames, 0.0f) {}
    std::size_t size() const { return left.size(); }
};

// A test signal with tones inside the feedback band and some noise, from frame `start`.
Stereo signal(std::size_t frames, std::size_t start = 0, float amplitude = 0.5f) {
    Stereo s(frames);
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(start);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(start + i);
        noise = noise * 1664525u + 1013904223u;
        const float n = static_cast<float>(static_cast<std::int32_t>(noise)) / 2147483648.0f;
        s.left[i] = amplitude * static_cast<float>(0.6 * std::sin(0.031 * t) + 0.2 * n);
        s.right[i] = amplitude * static_cast<float>(0.6 * std::sin(0.047 * t + 1.0) - 0.2 * n);
    }
    return s;
}

float largestDifference(const Stereo& a, const Stereo& b) {
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(
            {largest, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    if (a.size() != b.size()) return kInf;
    return largest;
}

// The DSP library, as a host opens it.
class DspLibrary {
  public:
    DspLibrary() {
        handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        using Entry = const LV2_Descriptor* (*)(std::uint32_t);
        entry = reinterpret_cast<Entry>(dlsym(handle, "lv2_descriptor"));
    }
    ~DspLibrary() {
        if (handle) dlclose(handle);
    }
    DspLibrary(const DspLibrary&) = delete;
    DspLibrary& operator=(const DspLibrary&) = delete;

    const LV2_Descriptor* descriptor(std::uint32_t index) const {
        return entry ? entry(index) : nullptr;
    }

  private:
    void* handle = nullptr;
    const LV2_Descriptor* (*entry)(std::uint32_t) = nullptr;
};

const DspLibrary& library() {
    static const DspLibrary loaded;
    return loaded;
}

// How a host sets up the instance: with its urid:map or none (lv2apply), with the sequence
// capacity among its options or without.
struct HostSetup {
    bool map = true;
    std::int32_t capacityOption = kSequenceCapacity;
};

// What lies on the control port for one block.
enum class PortData {
    Sequence,   // the events a test wrote, in a buffer of kSequenceCapacity bytes
    LoneFloat,  // lv2apply: a pointer to one float
    Null,       // not connected
};

// One instance, its ports connected to buffers of its own, as a host holds them.
class Instance {
  public:
    explicit Instance(double rate = 44100.0, HostSetup setup = {})
        : features(setup.map ? &map : nullptr, setup.capacityOption) {
        descriptor = library().descriptor(0);
        if (!descriptor) return;
        handle = descriptor->instantiate(descriptor, rate, VELTRIM_LV2_BUNDLE, features.get());
        if (!handle) return;
        for (int p = 0; p < kNumParams; ++p)
            descriptor->connect_port(handle, controlPort(p),
                                     &controls[static_cast<std::size_t>(p)]);
        descriptor->connect_port(handle, kPortSyncNote, &syncNote);
        descriptor->activate(handle);
        active = true;
    }
    ~Instance() {
        if (!handle) return;
        if (active) descriptor->deactivate(handle);
        descriptor->cleanup(handle);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return handle != nullptr; }
    LV2_Handle lv2Handle() const { return handle; }
    const LV2_Descriptor* lv2Descriptor() const { return descriptor; }
    void reactivate() {
        descriptor->deactivate(handle);
        descriptor->activate(handle);
    }

    // One block of `input` with `events` (a whole sequence, as AtomWriter bytes) on the control
    // port; an empty `events` is an empty sequence.
    Stereo run(const Stereo& input, const std::vector<std::uint8_t>& events = {},
               PortData data = PortData::Sequence) {
        Stereo output(input.size());
        connectAudio(input.left.data(), input.right.data(), output.left.data(),
                     output.right.data());
        std::vector<std::uint8_t> sequence;
        std::unique_ptr<float> lone;
        if (data == PortData::Sequence) {
            sequence = events.empty() ? emptySequence() : events;
            sequence.resize(std::max<std::size_t>(sequence.size(), kSequenceCapacity));
            descriptor->connect_port(handle, kPortControl, sequence.data());
        } else if (data == PortData::LoneFloat) {
            lone = std::make_unique<float>(0.0f);
            descriptor->connect_port(handle, kPortControl, lone.get());
        } else {
            descriptor->connect_port(handle, kPortControl, nullptr);
        }
        descriptor->run(handle, static_cast<std::uint32_t>(input.size()));
        descriptor->connect_port(handle, kPortControl, nullptr);
        return output;
    }

    void connectAudio(const float* inL, const float* inR, float* outL, float* outR) {
        descriptor->connect_port(handle, kPortInL, const_cast<float*>(inL));
        descriptor->connect_port(handle, kPortInR, const_cast<float*>(inR));
        descriptor->connect_port(handle, kPortOutL, outL);
        descriptor->connect_port(handle, kPortOutR, outR);
    }

    UridTable map;
    Controls controls = program0();
    float syncNote = -1.0f;

  private:
    std::vector<std::uint8_t> emptySequence() {
        AtomWriter w;
        w.end(w.beginSequence(map.map(LV2_ATOM__Sequence)));
        return w.bytes;
    }

    HostFeatures features;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    bool active = false;
};

// The plug-in core in this process: what the engine should have got.
class Oracle {
  public:
    explicit Oracle(const Controls& values, double rate = 44100.0) {
        core.reset(rate);
        for (int p = 0; p < kNumParams; ++p)
            core.setParameter(p, values[static_cast<std::size_t>(p)]);
    }
    Stereo run(const Stereo& input, const std::optional<TransportInfo>& transport) {
        Stereo output(input.size());
        core.processBlock(transport ? &*transport : nullptr, input.left.data(), input.right.data(),
                          output.left.data(), output.right.data(),
                          static_cast<std::int32_t>(input.size()), false);
        return output;
    }
    float syncNote() const { return static_cast<float>(core.syncNoteLength()); }

  private:
    PluginCore core;
};

TEST(Descriptor, OnePluginUnderItsUri) {
    const LV2_Descriptor* descriptor = library().descriptor(0);
    ASSERT_NE(descriptor, nullptr) << kLibrary << ": " << dlerror();
    EXPECT_STREQ(descriptor->URI, kPluginUri);
    EXPECT_EQ(library().descriptor(1), nullptr);
    EXPECT_EQ(library().descriptor(0xFFFFFFFFu), nullptr);
    EXPECT_NE(descriptor->extension_data(LV2_STATE__interface), nullptr);
    EXPECT_EQ(descriptor->extension_data(LV2_WORKER__interface), nullptr);
}

// --- State --------------------------------------------------------------------------------

// A host's store for one save: what the plug-in stored under each key.
struct StoredValue {
    std::vector<std::uint8_t> bytes;
    std::uint32_t type = 0, flags = 0;
};
using StateStore = std::map<LV2_URID, StoredValue>;

LV2_State_Status storeValue(LV2_State_Handle handle, std::uint32_t key, const void* value,
                            std::size_t size, std::uint32_t type, std::uint32_t flags) {
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    (*static_cast<StateStore*>(handle))[key] = {{bytes, bytes + size}, type, flags};
    return LV2_STATE_SUCCESS;
}

const void* retrieveValue(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                          std::uint32_t* type, std::uint32_t* flags) {
    auto& store = *static_cast<StateStore*>(handle);
    const auto found = store.find(key);
    if (found == store.end()) return nullptr;
    *size = found->second.bytes.size();
    *type = found->second.type;
    *flags = found->second.flags;
    return found->second.bytes.data();
}

const LV2_State_Interface& stateInterface(const Instance& instance) {
    return *static_cast<const LV2_State_Interface*>(
        instance.lv2Descriptor()->extension_data(LV2_STATE__interface));
}

StateStore save(Instance& instance) {
    StateStore store;
    EXPECT_EQ(stateInterface(instance).save(instance.lv2Handle(), storeValue, &store, 0, nullptr),
              LV2_STATE_SUCCESS);
    return store;
}

LV2_State_Status restore(Instance& instance, StateStore& store) {
    return stateInterface(instance).restore(instance.lv2Handle(), retrieveValue, &store, 0,
                                            nullptr);
}

// A chunk in which every program differs from the factory's.
std::vector<std::uint8_t> editedChunk() {
    PluginCore core;
    for (int p = 0; p < kNumPrograms; ++p) {
        core.selectProgram(p);
        core.setParameter(kParamDepth, static_cast<float>(p) / 16.0f);
        core.program(p).setName(("Session sound " + std::to_string(p)).c_str());
    }
    core.selectProgram(0);
    return core.saveState();
}

TEST(State, SavesOneChunkOfAllProgramsAsPortablePlainData) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    StateStore store = save(instance);
    ASSERT_EQ(store.size(), 1u);
    const StoredValue& value = store.begin()->second;
    EXPECT_EQ(store.begin()->first,
              instance.map.map("https://quellmar.audio/lv2/veltrim-flanger#state"));
    EXPECT_EQ(value.type, instance.map.map(LV2_ATOM__Chunk));
    EXPECT_EQ(value.flags, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    EXPECT_EQ(value.bytes, PluginCore().saveState());
}

TEST(State, RestoreBringsBackEveryProgramAndTheEditsOfTheCurrentOne) {
    Instance saved;
    ASSERT_TRUE(saved.ok());
    StateStore store;
    store[saved.map.map("https://quellmar.audio/lv2/veltrim-flanger#state")] = {
        editedChunk(), saved.map.map(LV2_ATOM__Chunk), LV2_STATE_IS_POD};
    ASSERT_EQ(restore(saved, store), LV2_STATE_SUCCESS);
    // The ports after the restore are the current program's values, as the host saved them.
    saved.controls[kParamMix] = 0.25f;
    saved.run(signal(64));
    StateStore again = save(saved);

    Instance fresh;
    ASSERT_EQ(restore(fresh, again), LV2_STATE_SUCCESS);
    EXPECT_EQ(save(fresh).begin()->second.bytes, again.begin()->second.bytes);
    std::vector<std::uint8_t> expected = editedChunk();
    PluginCore oracle;
    ASSERT_EQ(oracle.loadState(expected.data(), expected.size()), StateError::none);
    for (int p = 0; p < kNumParams; ++p)
        oracle.setParameter(p, saved.controls[static_cast<std::size_t>(p)]);
    EXPECT_EQ(again.begin()->second.bytes, oracle.saveState());
}

TEST(State, ASessionWithoutStateKeepsThePorts) {
    Instance instance;
    StateStore empty;
    const StateStore before = save(instance);
    EXPECT_EQ(restore(instance, empty), LV2_STATE_SUCCESS);
    EXPECT_EQ(save(instance).begin()->second.bytes, before.begin()->second.bytes);
}

TEST(State, ADamagedChunkIsRefusedAndChangesNothing) {
    Instance instance;
    const LV2_URID key = instance.map.map("https://quellmar.audio/lv2/veltrim-flanger#state");
    const LV2_URID chunkType = instance.map.map(LV2_ATOM__Chunk);
    const std::vector<std::uint8_t> before = save(instance).begin()->second.bytes;
    std::vector<std::uint8_t> truncated = editedChunk();
    truncated.resize(100);
    std::vector<std::uint8_t> badValue = editedChunk();
    badValue[20] = 0xFF, badValue[21] = 0xFF, badValue[22] = 0xFF, badValue[23] = 0x7F;  // NaN
    const struct {
        std::vector<std::uint8_t> bytes;
        LV2_URID type;
        LV2_State_Status status;
    } cases[] = {
        {truncated, chunkType, LV2_STATE_ERR_UNKNOWN},
        {badValue, chunkType, LV2_STATE_ERR_UNKNOWN},
        {editedChunk(), instance.map.map(LV2_ATOM__String), LV2_STATE_ERR_BAD_TYPE},
    };
    for (const auto& c : cases) {
        StateStore store;
        store[key] = {c.bytes, c.type, LV2_STATE_IS_POD};
        EXPECT_EQ(restore(instance, store), c.status);
        EXPECT_EQ(save(instance).begin()->second.bytes, before);
    }
}

TEST(State, WithoutTheHostsMapThereIsNoState) {
    Instance instance(44100.0, HostSetup{false, 0});
    ASSERT_TRUE(instance.ok());
    StateStore store;
    EXPECT_EQ(stateInterface(instance).save(instance.lv2Handle(), storeValue, &store, 0, nullptr),
              LV2_STATE_ERR_NO_FEATURE);
    EXPECT_TRUE(store.empty());
}

// --- Control values -----------------------------------------------------------------------

// An Ardour-style position for the block starting at `frame`, so that Sync. matters too.
std::vector<std::uint8_t> rollingAt(UridTable& map, double frame, float tempo = 120.0f) {
    PositionUrids u(map);
    AtomWriter w;
    writeSequence(w, u, [&](AtomWriter& e) {
        writePosition<double>(e, u, u.atomDouble, {frame, 1.0, tempo});
    });
    return w.bytes;
}

struct ValueCase {
    float port;      // what the host writes
    float expected;  // what the engine must run with
};

const ValueCase kValues[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f},
                             {2.0f, 1.0f},  {5.0f, 1.0f}, {kNaN, 0.0f}, {kInf, 1.0f},
                             {-kInf, 0.0f}, {-0.0f, 0.0f}};

constexpr int kBlocks = 12;
constexpr std::size_t kBlock = 512;

struct Comparison {
    float largest;        // the largest difference of the outputs
    bool syncNotesAgree;  // sync_note equal to the oracle's sync rate after every block
};

// Runs kBlocks blocks through an instance with `port` on parameter p and through the oracle
// with `engine` there.
Comparison compareControl(int p, float port, float engine) {
    Instance instance;
    EXPECT_TRUE(instance.ok());
    if (!instance.ok()) return {kInf, false};
    Controls meant = program0();
    meant[static_cast<std::size_t>(p)] = engine;
    instance.controls[static_cast<std::size_t>(p)] = port;
    Oracle oracle(meant);
    Comparison result{0.0f, true};
    for (int b = 0; b < kBlocks; ++b) {
        const double frame = static_cast<double>(b * kBlock);
        const Stereo input = signal(kBlock, b * kBlock);
        const Stereo got = instance.run(input, rollingAt(instance.map, frame));
        const Stereo want = oracle.run(input, TransportInfo{120.0, frame});
        result.largest = std::max(result.largest, largestDifference(got, want));
        result.syncNotesAgree = result.syncNotesAgree && instance.syncNote == oracle.syncNote();
    }
    return result;
}

TEST(ControlPorts, EngineRunsWithTheClampedValue) {
    for (int p = 0; p < kNumParams; ++p) {
        for (const ValueCase& c : kValues) {
            const Comparison result = compareControl(p, c.port, c.expected);
            EXPECT_LE(result.largest, kTolerance)
                << kParameters[static_cast<std::size_t>(p)].name << " port " << c.port
                << " should run as " << c.expected;
            EXPECT_TRUE(result.syncNotesAgree)
                << kParameters[static_cast<std::size_t>(p)].name << " port " << c.port;
        }
    }
}

// The comparison above sees the value: each parameter at 0 and at 1 sounds far apart.
TEST(ControlPorts, EachPortChangesTheSound) {
    for (int p = 0; p < kNumParams; ++p)
        EXPECT_GT(compareControl(p, 0.0f, 1.0f).largest, 1000.0f * kTolerance)
            << kParameters[static_cast<std::size_t>(p)].name;
}

// --- Transport ----------------------------------------------------------------------------

// One block of a host pattern: what the host puts on the control port, and the transport the
// engine must run that block with (none: the free rate).
struct TransportBlock {
    std::uint32_t frames;
    std::function<void(AtomWriter&, const PositionUrids&)> events;  // empty: no events
    std::optional<TransportInfo> expected;
    PortData data = PortData::Sequence;
};

struct TransportCase {
    const char* name;
    HostSetup setup;
    std::vector<TransportBlock> blocks;
};

void PrintTo(const TransportCase& c, std::ostream* out) {
    *out << c.name;
}

using F = PositionFields<float>;

// Events of one position with Float bodies (what Ardour and jalv send).
std::function<void(AtomWriter&, const PositionUrids&)> at(F fields, std::int64_t stamp = 0) {
    return [fields, stamp](AtomWriter& w, const PositionUrids& u) {
        writeSequence(w, u,
                      [&](AtomWriter& e) { writePosition(e, u, u.atomFloat, fields, stamp); });
    };
}

// One position whose fields are all in bodies of type T.
template <typename T>
std::function<void(AtomWriter&, const PositionUrids&)> bodies(LV2_URID PositionUrids::*type,
                                                              T frame, T speed, T bpm) {
    return [=](AtomWriter& w, const PositionUrids& u) {
        writeSequence(w, u, [&](AtomWriter& e) {
            writePosition<T>(e, u, u.*type, {frame, speed, bpm});
        });
    };
}

TransportInfo tempoAt(double tempo, double frame) {
    return TransportInfo{tempo, frame};
}

const std::vector<TransportCase>& transportCases() {
    static const std::vector<TransportCase> cases = {
        // Ardour's export: a stopped pre-roll block, then a position every block while rolling,
        // then the relocate's stop.
        {"ArdourEveryBlock",
         {},
         {{768, at({-768.0f, 0.0f, 90.0f}), tempoAt(90, -768)},
          {256, at({0.0f, 1.0f, 90.0f}), tempoAt(90, 0)},
          {1024, at({256.0f, 1.0f, 90.0f}), tempoAt(90, 256)},
          {1024, at({1280.0f, 1.0f, 90.0f}), tempoAt(90, 1280)},
          {1024, at({2304.0f, 1.0f, 90.0f}), tempoAt(90, 2304)},
          {1024, at({3328.0f, 0.0f, 90.0f}), tempoAt(90, 3328)},
          {1024, {}, tempoAt(90, 3328)}}},
        // jalv with a JACK timebase master: positions only when the transport changes.
        {"JalvOnChangeOnly",
         {},
         {{256, at({0.0f, 1.0f, 120.0f}), tempoAt(120, 0)},
          {256, {}, tempoAt(120, 256)},
          {256, {}, tempoAt(120, 512)},
          {256, {}, tempoAt(120, 768)},
          {256, at({1024.0f, 0.0f, 120.0f}), tempoAt(120, 1024)},
          {256, {}, tempoAt(120, 1024)},
          {256, at({44100.0f, 1.0f, 120.0f}), tempoAt(120, 44100)},
          {256, {}, tempoAt(120, 44356)}}},
        // jalv without a timebase master sends frame and speed but never a tempo.
        {"JalvWithoutTempo",
         {},
         {{256, at({0.0f, 1.0f, std::nullopt}), std::nullopt},
          {256, {}, std::nullopt},
          {256, at({512.0f, 0.0f, std::nullopt}), std::nullopt}}},
        {"StoppedTransport",
         {},
         {{512, at({1000.0f, 0.0f, 120.0f}), tempoAt(120, 1000)},
          {512, {}, tempoAt(120, 1000)},
          {512, {}, tempoAt(120, 1000)}}},
        {"PositionBeforeAnyTempo",
         {},
         {{256, at({0.0f, 1.0f, std::nullopt}), std::nullopt},
          {256, {}, std::nullopt},
          {256, {}, std::nullopt},
          {256, at({std::nullopt, std::nullopt, 90.0f}), tempoAt(90, 768)},
          {256, {}, tempoAt(90, 1024)}}},
        {"TempoWithoutFrame",
         {},
         {{512, at({std::nullopt, std::nullopt, 140.0f}), tempoAt(140, 0)},
          {512, {}, tempoAt(140, 0)}}},
        {"PreRollFromANegativeFrame",
         {},
         {{512, at({-1024.0f, 1.0f, 120.0f}), tempoAt(120, -1024)},
          {512, {}, tempoAt(120, -512)},
          {512, {}, tempoAt(120, 0)},
          {512, {}, tempoAt(120, 512)}}},
        {"EventInsideTheBlock",
         {},
         {{256, at({1100.0f, 1.0f, 120.0f}, 100), tempoAt(120, 1000)},
          {256, {}, tempoAt(120, 1256)}}},
        {"DoubleBodies",
         {},
         {{512, bodies<double>(&PositionUrids::atomDouble, 96000.0, 1.0, 174.0),
           tempoAt(174, 96000)},
          {512, {}, tempoAt(174, 96512)}}},
        {"IntBodies",
         {},
         {{512, bodies<std::int32_t>(&PositionUrids::atomInt, 2048, 1, 100), tempoAt(100, 2048)},
          {512, {}, tempoAt(100, 2560)}}},
        {"LongBodies",
         {},
         {{512, bodies<std::int64_t>(&PositionUrids::atomLong, 1 << 20, 1, 60),
           tempoAt(60, 1 << 20)},
          {512, {}, tempoAt(60, (1 << 20) + 512)}}},
        {"PatchGetIsNoPosition",
         {},
         {{256, at({0.0f, 1.0f, 120.0f}), tempoAt(120, 0)},
          {256,
           [](AtomWriter& w, const PositionUrids& u) {
               writeSequence(w, u, [&](AtomWriter& e) { writePatchGet(e, u, 99999.0f, 60.0f); });
           },
           tempoAt(120, 256)},
          {256, {}, tempoAt(120, 512)}}},
        {"BlankObjectType",
         {},
         {{256,
           [](AtomWriter& w, const PositionUrids& u) {
               writeSequence(w, u, [&](AtomWriter& e) {
                   writePosition(e, u, u.atomFloat, F{512.0f, 1.0f, 100.0f}, 0, u.blank);
               });
           },
           tempoAt(100, 512)}}},
        {"GarbageHeader",
         {},
         {{256,
           [](AtomWriter& w, const PositionUrids&) {
               for (int i = 0; i < 64; ++i) w.put(static_cast<std::uint8_t>(0xA5 ^ (i * 37)));
           },
           std::nullopt}}},
        {"GarbageHeaderWithoutCapacity",
         {true, 0},
         {{256,
           [](AtomWriter& w, const PositionUrids&) {
               w.put(std::uint32_t{64});
               w.put(std::uint32_t{0x7FFFFFFF});  // no type the map gave
               for (int i = 0; i < 64; ++i) w.put(static_cast<std::uint8_t>(i));
           },
           std::nullopt}}},
        // lv2apply: no features at all, and the port points at one float.
        {"NoUridMapLoneFloat",
         {false, 0},
         {{1, {}, std::nullopt, PortData::LoneFloat},
          {256, {}, std::nullopt, PortData::LoneFloat},
          {0, {}, std::nullopt, PortData::LoneFloat}}},
        // Without a map the plug-in cannot know the URIDs even of a real sequence.
        {"NoUridMapIgnoresPositions",
         {false, 0},
         {{256, at({0.0f, 1.0f, 120.0f}), std::nullopt}, {256, {}, std::nullopt}}},
        {"ControlPortUnconnected",
         {},
         {{256, at({0.0f, 1.0f, 120.0f}), tempoAt(120, 0)},
          {256, {}, tempoAt(120, 256), PortData::Null},
          {256, {}, tempoAt(120, 512)}}},
    };
    return cases;
}

class Transport : public ::testing::TestWithParam<TransportCase> {};

TEST_P(Transport, EngineGetsTheHostsTempoAndPosition) {
    const TransportCase& c = GetParam();
    // Program 0 with a fast synced sweep at full depth, so that the phase shows in the sound.
    Controls values = program0();
    values[kParamRate] = 1.0f;
    values[kParamDepth] = 1.0f;
    Instance instance(44100.0, c.setup);
    ASSERT_TRUE(instance.ok());
    instance.controls = values;
    Oracle oracle(values);
    PositionUrids u(instance.map);
    std::size_t start = 0;
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
        const TransportBlock& block = c.blocks[b];
        SCOPED_TRACE("block " + std::to_string(b));
        AtomWriter w;
        if (block.events) block.events(w, u);
        const Stereo input = signal(block.frames, start);
        start += block.frames;
        const Stereo got = instance.run(input, w.bytes, block.data);
        const Stereo want = oracle.run(input, block.expected);
        EXPECT_LE(largestDifference(got, want), kTolerance);
        EXPECT_EQ(instance.syncNote, oracle.syncNote());
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2, Transport, ::testing::ValuesIn(transportCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The comparison above sees the position: the same blocks 1,000 frames apart in the song
// (a fifth of a cycle of the 8 Hz sweep) sound different.
TEST(TransportSeen, APositionElsewhereSoundsDifferent) {
    Controls values = program0();
    values[kParamRate] = 1.0f;
    values[kParamDepth] = 1.0f;
    Instance instance;
    ASSERT_TRUE(instance.ok());
    instance.controls = values;
    Oracle oracle(values);
    float largest = 0.0f;
    for (int b = 0; b < 8; ++b) {
        const double frame = b * 512.0;
        const Stereo input = signal(512, b * 512);
        const Stereo got = instance.run(input, rollingAt(instance.map, frame));
        largest = std::max(
            largest, largestDifference(got, oracle.run(input, TransportInfo{120, frame + 1000})));
    }
    EXPECT_GT(largest, 1000.0f * kTolerance);
}

// --- Lifecycle and buffers ----------------------------------------------------------------

TEST(Lifecycle, ActivateForgetsTheHistory) {
    Controls values = program0();
    values[kParamSync] = 0.0f;  // free-running: no transport here
    Instance fresh, alsoFresh, reused, unreset;
    ASSERT_TRUE(fresh.ok() && alsoFresh.ok() && reused.ok() && unreset.ok());
    fresh.controls = alsoFresh.controls = reused.controls = unreset.controls = values;
    for (int b = 0; b < 8; ++b) {
        const Stereo loud = signal(1024, b * 1024, 1.0f);
        reused.run(loud);
        unreset.run(loud);
    }
    reused.reactivate();
    // Silence after activate is silence, as from a fresh instance; then the same sound.
    const Stereo silence(2048);
    const Stereo afterReset = reused.run(silence);
    EXPECT_LE(largestDifference(afterReset, fresh.run(silence)), kTolerance);
    EXPECT_GT(largestDifference(unreset.run(silence), alsoFresh.run(silence)), 0.01f);
    const Stereo input = signal(4096);
    EXPECT_LE(largestDifference(reused.run(input), fresh.run(input)), kTolerance);
}

TEST(Buffers, SameBufferForInputAndOutput) {
    Instance inPlace, apart;
    ASSERT_TRUE(inPlace.ok() && apart.ok());
    for (int b = 0; b < 6; ++b) {
        const Stereo input = signal(777, b * 777);
        const Stereo expected = apart.run(input, rollingAt(apart.map, b * 777.0));
        Stereo buffer = input;
        inPlace.connectAudio(buffer.left.data(), buffer.right.data(), buffer.left.data(),
                             buffer.right.data());
        inPlace.controls = program0();
        // The sequence, as run() lays it out, in a buffer of the full capacity.
        std::vector<std::uint8_t> events = rollingAt(inPlace.map, b * 777.0);
        events.resize(kSequenceCapacity);
        inPlace.lv2Descriptor()->connect_port(inPlace.lv2Handle(), kPortControl, events.data());
        inPlace.lv2Descriptor()->run(inPlace.lv2Handle(), 777);
        EXPECT_LE(largestDifference(buffer, expected), kTolerance) << "block " << b;
    }
}

TEST(Lifecycle, BlockOfNoFramesUpdatesTheSyncRate) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    Stereo untouched(16);
    std::fill(untouched.left.begin(), untouched.left.end(), 7.0f);
    untouched.right = untouched.left;
    Stereo in(16);
    instance.connectAudio(in.left.data(), in.right.data(), untouched.left.data(),
                          untouched.right.data());
    std::vector<std::uint8_t> events = rollingAt(instance.map, 0.0, 90.0f);
    events.resize(kSequenceCapacity);
    instance.lv2Descriptor()->connect_port(instance.lv2Handle(), kPortControl, events.data());
    instance.lv2Descriptor()->run(instance.lv2Handle(), 0);
    Oracle oracle(program0());
    oracle.run(Stereo(0), TransportInfo{90.0, 0.0});
    EXPECT_EQ(instance.syncNote, oracle.syncNote());
    EXPECT_GT(instance.syncNote, 0.0f);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(untouched.left[i], 7.0f);
}

struct RateCase {
    double rate;
    bool accepted;
};

void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.rate;
}

const RateCase kRates[] = {
    {0.0, false},    {1000.0, false},   {1800.0, false},   {std::nan(""), false},
    {1e7, false},    {-44100.0, false}, {HUGE_VAL, false}, {22050.0, true},
    {44100.0, true}, {48000.0, true},   {96000.0, true},   {192000.0, true},
};

class SampleRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(SampleRate, InstantiateTakesOnlyRatesTheEngineServes) {
    const RateCase& c = GetParam();
    Instance instance(c.rate);
    ASSERT_EQ(instance.ok(), c.accepted);
    if (!c.accepted) return;
    // And it runs at that rate.
    Controls values = program0();
    values[kParamSync] = 0.0f;
    instance.controls = values;
    Oracle oracle(values, c.rate);
    for (int b = 0; b < 4; ++b) {
        const Stereo input = signal(1024, b * 1024);
        EXPECT_LE(largestDifference(instance.run(input), oracle.run(input, std::nullopt)),
                  kTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2, SampleRate, ::testing::ValuesIn(kRates), [](const auto& info) {
    const double r = info.param.rate;
    if (std::isnan(r)) return std::string("NaN");
    if (std::isinf(r)) return std::string("Infinite");
    if (r < 0) return "Minus" + std::to_string(static_cast<long>(-r));
    return std::to_string(static_cast<long>(r));
});

}  // namespace
}  // namespace veltrim::lv2test
