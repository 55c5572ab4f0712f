// SPDX-License-Identifier: MIT
// Proves the CLAP library as a host meets it through dlopen and clap_entry: that it exports
// clap_entry alone, that init, get_factory and deinit hold in any order and again, the factory
// and the descriptor (id, names, version, features), which extensions it offers and what it asks
// of the host, the audio ports, latency and tail, the life cycle (the rates it takes and refuses,
// activate and deactivate at two rates with the VST 2 build's audio), and the blocks it must
// refuse or survive: 64-bit only, mono, missing buffers, no process record, before activate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "clap_fixture.h"

namespace veltrim::claptest {
namespace {

using claphost::ClapHost;
using claphost::ClapLibrary;
using claphost::HostOffer;
using claphost::StereoBlock;

TEST(ClapLibrary, ExportsOnlyClapEntry) {
    EXPECT_EQ(ClapLibrary::exportedSymbols(clapPath()), std::vector<std::string>{"clap_entry"});
}

// This runs on the library record that the other tests share, so no sequence may leave it shut
// down. Each one holds as many init calls as deinit calls, two of each in i i d d. The factory
// must also keep its address throughout, even when asked for right after a deinit, as in g d g i.
TEST(ClapLibrary, EntryCallsHoldInAnyOrderAndAgain) {
    const clap_plugin_entry_t& entry = clapLibrary().entry();
    EXPECT_EQ(entry.clap_version.major, 1u);
    EXPECT_TRUE(clap_version_is_compatible(entry.clap_version));
    const void* factory = entry.get_factory(CLAP_PLUGIN_FACTORY_ID);
    ASSERT_NE(factory, nullptr);
    // Each sequence leaves the library as usable as before; the fixture's init stays matched by
    // its own deinit at exit.
    const std::vector<std::vector<char>> orders = {
        {'d', 'i'}, {'i', 'i', 'd', 'd'}, {'g', 'd', 'g', 'i'}, {'d', 'd', 'i', 'i', 'g'}};
    for (const auto& order : orders) {
        for (const char call : order) {
            if (call == 'i') {
                EXPECT_TRUE(entry.init(clapPath().c_str()));
            }
            if (call == 'd') entry.deinit();
            if (call == 'g') {
                EXPECT_EQ(entry.get_factory(CLAP_PLUGIN_FACTORY_ID), factory);
            }
        }
        // A null path must be accepted like a real one. Creating an instance goes further than
        // comparing pointers: it shows that the factory still works after the sequence.
        EXPECT_TRUE(entry.init(nullptr));
        EXPECT_EQ(entry.get_factory(CLAP_PLUGIN_FACTORY_ID), factory);
        ClapHost host(clapLibrary());
        EXPECT_TRUE(host.valid());
    }
    // Ids must match as a whole. The third is the real factory id with a dot added, which a
    // comparison of the leading characters alone would let through.
    for (const char* id : {"clap.preset-discovery-factory/2", "", "clap.plugin-factory.", "x"})
        EXPECT_EQ(entry.get_factory(id), nullptr) << id;
    EXPECT_EQ(entry.get_factory(nullptr), nullptr);
}

TEST(ClapLibrary, FactoryGivesOnePluginAndItsDescriptor) {
    const clap_plugin_factory_t* factory = clapLibrary().factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    // With a count of 1, index 1 is the first out of range; ~0u would turn into -1 in a signed
    // comparison and slip below the count.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, ~0u), nullptr);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 1u);
    EXPECT_EQ(d->clap_version.revision, 1u);
    EXPECT_STREQ(d->id, kPluginId);
    EXPECT_STREQ(d->name, "Veltrim Flanger");
    EXPECT_STREQ(d->vendor, "Quellmar Audio");
    EXPECT_STREQ(d->url, "https://quellmar.audio");
    EXPECT_STREQ(d->version, VELTRIM_VERSION);
    ASSERT_NE(d->manual_url, nullptr);
    ASSERT_NE(d->support_url, nullptr);
    ASSERT_NE(d->description, nullptr);
    std::vector<std::string> features;
    ASSERT_NE(d->features, nullptr);
    // A null pointer closes the array and ends this loop. The array itself has to be checked
    // first, because the loop reads it at once. The comparison below also fixes the order of the
    // features.
    for (const char* const* f = d->features; *f; ++f) features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "flanger", "stereo"}));
}

TEST(ClapLibrary, CreatePluginRefusesWhatItCannotServe) {
    const clap_plugin_factory_t* factory = clapLibrary().factory();
    ClapHost good(clapLibrary());
    ASSERT_TRUE(good.valid());
    // A copy of a host record that was just accepted, with the version alone altered, so its
    // refusal can have no other cause. It must stay in scope while the cases point to it.
    clap_host_t old = *good.hostRecord();
    old.clap_version = {0, 9, 0};
    struct Case {
        const char* what;
        const clap_host_t* host;
        const char* id;
    };
    const Case cases[] = {
        {"another id", good.hostRecord(), "audio.quellmar.veltrim-flanger2"},
        {"the id's prefix", good.hostRecord(), "audio.quellmar.veltrim"},
        {"no id", good.hostRecord(), nullptr},
        {"no host", nullptr, kPluginId},
        {"a host before CLAP 1", &old, kPluginId},
    };
    for (const Case& k : cases)
        EXPECT_EQ(factory->create_plugin(factory, k.host, k.id), nullptr) << k.what;
}

TEST(ClapPlugin, OffersItsExtensionsAndAsksForTheHosts) {
    ClapHost host(clapLibrary());
    ASSERT_TRUE(host.valid());
    const clap_plugin_t* p = host.instance();
    EXPECT_STREQ(p->desc->id, kPluginId);
    for (const char* id :
         {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_LATENCY, CLAP_EXT_TAIL,
          CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT})
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    // Thread check is an extension that the host provides: the plug-in asks for it in init but
    // must not offer it as its own.
    for (const char* id : {"clap.note-ports", CLAP_EXT_THREAD_CHECK, "clap.render", "", "clap"})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
    // In init, the host's side of what the plug-in uses.
    for (const char* id : {CLAP_EXT_PARAMS, CLAP_EXT_THREAD_CHECK, CLAP_EXT_TIMER_SUPPORT,
                           CLAP_EXT_POSIX_FD_SUPPORT})
        EXPECT_NE(std::find(host.extensionQueries.begin(), host.extensionQueries.end(), id),
                  host.extensionQueries.end())
            << id;
}

TEST(ClapPlugin, InitHoldsWithAHostThatOffersNothing) {
    HostOffer none{false, false, false, false, false, false, false, false};
    ClapHost host(clapLibrary(), none);
    ASSERT_TRUE(host.valid());
    ASSERT_TRUE(host.activate(48000));
    StereoBlock block(64);
    // A program change is the event that makes the plug-in want to tell the host something, so it
    // reaches for the extensions this host lacks. The callback that runs below shows that the
    // request was still made.
    EXPECT_EQ(host.process(block, 64, {claphost::paramValue(0, kProgramId, 3)}),
              CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(host.runCallback());  // the rescan goes nowhere, and nothing breaks
    host.deactivate();
}

TEST(ClapPlugin, AudioPortsAreOneStereoMainPairInPlace) {
    ClapHost host(clapLibrary());
    const auto* ports = host.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(ports, nullptr);
    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        EXPECT_EQ(ports->count(host.instance(), input), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE(ports->get(host.instance(), 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_GT(std::strlen(info.name), 0u);
        EXPECT_EQ(info.flags, std::uint32_t{CLAP_AUDIO_PORT_IS_MAIN});
        EXPECT_EQ(info.channel_count, 2u);
        ASSERT_NE(info.port_type, nullptr);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        // This names port id 0 on the other side as the partner, so the host may pass the same
        // buffers for input and output. Both directions have to agree on it.
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_FALSE(ports->get(host.instance(), 1, input, &info));
        EXPECT_FALSE(ports->get(host.instance(), 0, input, nullptr));
    }
}

// Feedback 0.5 is no feedback, and 1.0 and 0.0 are its two extremes, so each list walks from none
// to full strength with one sign. The comparison with the previous tail starts over for the second
// list.
TEST(ClapPlugin, LatencyIsZeroAndTailFollowsFeedbackAndRate) {
    ClapHost host(clapLibrary());
    const auto* latency = host.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    const auto* tail = host.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    ASSERT_TRUE(latency && tail);
    // Feedback from none to the most, each way: the ring grows with it, in seconds whatever the
    // rate.
    for (const auto& feedbacks :
         {std::vector<double>{0.5, 0.75, 0.95, 1.0}, std::vector<double>{0.5, 0.25, 0.05, 0.0}}) {
        std::uint32_t previous = 0;
        for (const double feedback : feedbacks) {
            SCOPED_TRACE(feedback);
            std::uint32_t frames[2] = {};
            int i = 0;
            for (const double rate : {48000.0, 96000.0}) {
                ASSERT_TRUE(host.activate(rate));
                EXPECT_EQ(latency->get(host.instance()), 0u);
                // The feedback is set after activate and the tail read before deactivate, so the
                // tail has to follow a change made while the instance is active. frames[0] belongs
                // to 48000 Hz, frames[1] to 96000 Hz.
                host.flush({claphost::paramValue(0, 3, feedback)});
                frames[i++] = tail->get(host.instance());
                host.deactivate();
            }
            EXPECT_GT(frames[0], 0u);
            EXPECT_GE(frames[0], previous);
            // A tail of 10.3 frames at 48000 Hz would count as 11, and its 20.6 frames at 96000 Hz
            // as 21, one less than twice 11. The tolerance of 2 covers this.
            EXPECT_NEAR(frames[1], 2.0 * frames[0], 2.0);  // give or take the rounding up
            previous = frames[0];
        }
    }
}

TEST(ClapPlugin, ActivateTakesTheRatesTheEngineServesAndNoOthers) {
    ClapHost host(clapLibrary());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double refused[] = {0.0, -44100.0, nan, inf, -inf, 1.0, 1000.0, 1e7, 1e300};
    // A refused activate must leave the instance inactive, or the first accepted rate below would
    // fail as a second activate. NaN is listed because every ordered comparison with it is false,
    // so looking only for rates too low or too high would miss it.
    for (const double rate : refused) EXPECT_FALSE(host.activate(rate)) << rate;
    const double taken[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    for (const double rate : taken) {
        EXPECT_TRUE(host.activate(rate)) << rate;
        EXPECT_FALSE(host.activate(rate)) << "twice at " << rate;
        host.deactivate();
    }
    host.deactivate();  // once too often: ignored
}

// A deterministic stereo signal: two sines against a little noise.
void fillInput(std::vector<float>& left, std::vector<float>& right, std::uint32_t seed) {
    // Unsigned overflow serves as the modulo 2^32 of this congruential sequence, so a seed gives
    // the same noise on every run. The length comes from left; right must be at least as long.
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < left.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // Read as signed and divided by 2^31, the state gives noise from -1 to 1. Seed 1 leads to
        // state 1015568748 and noise of about 0.473, so left[0] is about 0.047 and right[0] about
        // 0.453.
        const float noise = static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
        left[i] = static_cast<float>(0.5 * std::sin(0.01 * i)) + 0.1f * noise;
        right[i] = static_cast<float>(0.5 * std::cos(0.023 * i)) - 0.1f * noise;
    }
}

TEST(ClapPlugin, ActivateAndDeactivateAtTwoRatesSoundAsTheVst2Build) {
    ClapHost host(clapLibrary());
    constexpr std::uint32_t kFrames = 2048;
    float largest = 0.0f;
    // The first rate comes back after the second, so anything the 96000 Hz run left behind in the
    // instance would show as a difference. The CLAP instance stays the same throughout, while each
    // round sets it against a new VST 2 instance.
    for (const double rate : {44100.0, 96000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(host.activate(rate, 1, kFrames));
        ASSERT_TRUE(host.startProcessing());
        auto vst2 = startedVst2(static_cast<float>(rate));
        vst2->setParameter(7, 0.0f);  // the free rate: no transport in this test
        host.flush();
        host.flush({claphost::paramValue(0, 7, 0.0)});
        for (int b = 0; b < 3; ++b) {
            StereoBlock block(kFrames);
            // Each block has its own seed, and the three follow on without a reset, so both builds
            // must also agree on what they carry from one block to the next.
            fillInput(block.inL, block.inR, static_cast<std::uint32_t>(b + 1));
            std::vector<float> l(kFrames), r(kFrames);
            vst2->processReplacing(block.inL.data(), block.inR.data(), l.data(), r.data(), kFrames);
            ASSERT_EQ(host.process(block, kFrames), CLAP_PROCESS_CONTINUE);
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                // Taken before the checks and over all rates, so the figure printed at the end
                // shows how near the builds come to the tolerance.
                largest = std::max(
                    {largest, std::fabs(block.outL[i] - l[i]), std::fabs(block.outR[i] - r[i])});
                ASSERT_NEAR(block.outL[i], l[i], kNoiseTolerance)
                    << "frame " << i << ", block " << b;
                ASSERT_NEAR(block.outR[i], r[i], kNoiseTolerance)
                    << "frame " << i << ", block " << b;
            }
        }
        host.stopProcessing();
        host.deactivate();
    }
    std::cout << "  largest difference to the VST 2 build: " << largest << "\n";
}

TEST(ClapPlugin, ResetClearsTheSignalHistoryAsAFreshStart) {
    ClapHost host(clapLibrary());
    ASSERT_TRUE(host.activate(48000));
    host.flush({claphost::paramValue(0, 7, 0.0)});
    StereoBlock noise(512), after(512), fresh(512);
    fillInput(noise.inL, noise.inR, 7);
    // This block fills the delay line. The next input is pure silence, so a signal in the second
    // output could only come from what the instance kept.
    ASSERT_EQ(host.process(noise, 512), CLAP_PROCESS_CONTINUE);
    host.reset();
    std::fill(after.inL.begin(), after.inL.end(), 0.0f);
    std::fill(after.inR.begin(), after.inR.end(), 0.0f);
    ASSERT_EQ(host.process(after, 512), CLAP_PROCESS_CONTINUE);
    // Only the anti-denormal noise is left; without the reset the delay line would still
    // sound at a tenth of full scale.
    for (std::uint32_t i = 0; i < 512; ++i) {
        ASSERT_LT(std::fabs(after.outL[i]), 1e-6f) << i;
        ASSERT_LT(std::fabs(after.outR[i]), 1e-6f) << i;
    }
}

TEST(ClapPlugin, BlocksItCannotPlayAreRefusedAndLeaveItWhole) {
    ClapHost host(clapLibrary());
    StereoBlock block(64);
    EXPECT_EQ(host.process(block, 64), CLAP_PROCESS_ERROR) << "before activate";
    ASSERT_TRUE(host.activate(48000));
    EXPECT_EQ(host.processRaw(nullptr), CLAP_PROCESS_ERROR);

    std::vector<double> l64(64), r64(64);
    double* data64[2] = {l64.data(), r64.data()};
    // The channel array exists but both its entries are null, so looking at data32 alone would not
    // notice.
    float* none[2] = {nullptr, nullptr};
    struct Case {
        const char* what;
        std::uint32_t inputs, outputs, channels;
        bool only64, nullChannel;
        std::uint32_t frames;
        clap_process_status expected;
    };
    // Zero frames need no ports and must succeed. The last case asks for 2^31 frames, a negative
    // number as a 32-bit int, and must be refused before a sample is touched, because the buffers
    // hold only 64.
    const Case cases[] = {
        {"64-bit buffers only", 1, 1, 2, true, false, 64, CLAP_PROCESS_ERROR},
        {"mono", 1, 1, 1, false, false, 64, CLAP_PROCESS_ERROR},
        {"no ports", 0, 0, 2, false, false, 64, CLAP_PROCESS_ERROR},
        {"no output port", 1, 0, 2, false, false, 64, CLAP_PROCESS_ERROR},
        {"null channels", 1, 1, 2, false, true, 64, CLAP_PROCESS_ERROR},
        {"no ports, no frames", 0, 0, 2, false, false, 0, CLAP_PROCESS_CONTINUE},
        {"more frames than a block holds", 1, 1, 2, false, false, 0x80000000u, CLAP_PROCESS_ERROR},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case alters its own copies of the buffer records, so the next starts from the good
        // ones. In the mono case only the count changes; data32 still points to two channels.
        clap_audio_buffer_t in = block.input, out = block.output;
        in.channel_count = out.channel_count = k.channels;
        if (k.only64) {
            in.data32 = out.data32 = nullptr;
            in.data64 = out.data64 = data64;
        }
        if (k.nullChannel) in.data32 = out.data32 = none;
        // Zeroing leaves the event lists and the transport null, so these cases also run without
        // events.
        clap_process_t process{};
        process.steady_time = -1;
        process.frames_count = k.frames;
        process.audio_inputs = k.inputs ? &in : nullptr;
        process.audio_outputs = k.outputs ? &out : nullptr;
        process.audio_inputs_count = k.inputs;
        process.audio_outputs_count = k.outputs;
        EXPECT_EQ(host.processRaw(&process), k.expected);
    }
    // Events still count in a refused block, and the plug-in plays on afterwards.
    clap_audio_buffer_t in = block.input, out = block.output;
    in.data32 = out.data32 = nullptr;
    in.data64 = out.data64 = data64;
    // The list must outlive the processRaw call, which reads it through in_events. 0.25 is exact
    // as a float, so the value can be compared for equality afterwards.
    claphost::InputEvents events({claphost::paramValue(0, 2, 0.25)});
    clap_process_t process{};
    process.frames_count = 64;
    process.audio_inputs = &in;
    process.audio_outputs = &out;
    process.audio_inputs_count = process.audio_outputs_count = 1;
    process.in_events = events.list();
    EXPECT_EQ(host.processRaw(&process), CLAP_PROCESS_ERROR);
    EXPECT_EQ(host.paramValue(2), 0.25);
    fillInput(block.inL, block.inR, 3);
    // The same instance, after all the refusals and with no new activate, has to accept an
    // ordinary block.
    EXPECT_EQ(host.process(block, 64), CLAP_PROCESS_CONTINUE);
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(block.outL[i]));
}

TEST(ClapPlugin, StartProcessingNeedsAnActiveInstance) {
    ClapHost host(clapLibrary());
    EXPECT_FALSE(host.startProcessing());
    ASSERT_TRUE(host.activate(44100));
    EXPECT_TRUE(host.startProcessing());
    host.stopProcessing();
    host.stopProcessing();
    host.deactivate();
    // Deactivate takes the instance back to where it began, so processing cannot start until the
    // next activate.
    EXPECT_FALSE(host.startProcessing());
}

}  // namespace
}  // namespace veltrim::claptest
