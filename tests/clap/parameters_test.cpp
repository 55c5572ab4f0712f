// SPDX-License-Identifier: MIT
// Proves the CLAP parameters as a host meets them: the nine ids with their names, flags, ranges
// and defaults (program 0), each control's text for a table of values exactly as the VST 2 build
// shows it (display and label) in free and in synced mode, text_to_value reading every such text
// back, the Program parameter's names and what a program change tells the host (the eight values
// as output events, a rescan on the main thread, from process and from flush), and flush applying
// events while not processing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "clap_fixture.h"

namespace veltrim::claptest {
namespace {

using claphost::ClapHost;
using claphost::Event;
using claphost::paramValue;
using claphost::StereoBlock;

TEST(ClapParameters, InfoNamesFlagsRangesAndDefaults) {
    ClapHost host(clapLibrary());
    ASSERT_EQ(host.paramCount(), 9u);
    auto vst2 = startedVst2(44100.0f);
    struct Case {
        const char* name;
        std::uint32_t flags;
        double max;
    };
    constexpr std::uint32_t kAuto = CLAP_PARAM_IS_AUTOMATABLE, kStep = CLAP_PARAM_IS_STEPPED,
                            kEnum = 1u << 16;
    const Case cases[] = {{"Delay", kAuto, 1},
                          {"Rate", kAuto, 1},
                          {"Depth", kAuto, 1},
                          {"Feedback", kAuto, 1},
                          {"Mix", kAuto, 1},
                          {"Level", kAuto, 1},
                          {"Spread", kAuto | kStep, 1},
                          {"Sync.", kAuto | kStep, 1},
                          {"Program", kAuto | kStep | kEnum, 15}};
    for (std::uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto info = host.paramInfo(i);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->id, i);
        EXPECT_STREQ(info->name, cases[i].name);
        EXPECT_EQ(info->flags, cases[i].flags);
        EXPECT_EQ(info->min_value, 0.0);
        EXPECT_EQ(info->max_value, cases[i].max);
        EXPECT_EQ(info->cookie, nullptr);
        // Every default is program 0's value, as a fresh VST 2 instance holds it.
        const double expected =
            i < 8 ? static_cast<double>(vst2->getParameter(static_cast<int>(i))) : 0.0;
        EXPECT_EQ(info->default_value, expected);
        EXPECT_EQ(host.paramValue(i), expected);
        if (i < 8) {
            EXPECT_EQ(vst2->parameterName(static_cast<int>(i)), cases[i].name);
        }
    }
    EXPECT_FALSE(host.paramInfo(9));
    EXPECT_FALSE(host.paramInfo(~0u));
    EXPECT_FALSE(host.paramValue(9));
    EXPECT_FALSE(host.paramValue(CLAP_INVALID_ID));
}

const double kValues[] = {0.0, 1e-7, 0.05, 0.1, 0.125, 0.25,       1.0 / 3.0, 0.4999,
                          0.5, 0.51, 0.75, 0.8, 0.875, 0.99999994, 1.0};

// Each control's text for every value, against the VST 2 build with the same other values. A
// synced Rate names the note the value runs at: the VST 2 build shows it once a block at that
// value has run at `tempo` (when given).
void expectTextsAsVst2(ClapHost& host, host::HostedPlugin& vst2, const char* mode,
                       std::optional<double> tempo = std::nullopt) {
    SCOPED_TRACE(mode);
    std::vector<float> in(1), out(1);
    for (int id = 0; id < 8; ++id) {
        const float held = vst2.getParameter(id);
        for (const double v : kValues) {
            SCOPED_TRACE("parameter " + std::to_string(id) + " at " + std::to_string(v));
            vst2.setParameter(id, static_cast<float>(v));
            if (tempo && id == 1) {
                vst2.setTransport(*tempo, 0.0, false);
                vst2.processReplacing(in.data(), in.data(), out.data(), out.data(), 1);
            }
            const std::string expected = vst2Text(vst2, id);
            const auto text = host.valueText(static_cast<clap_id>(id), v);
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, expected);
            // The text reads back as a value that shows the same text. The switches show only
            // their label; before any block a synced Rate shows the engine's standing sweep.
            if (id == 6 || id == 7 || text->rfind("0/4", 0) == 0) continue;
            const auto back = host.textValue(static_cast<clap_id>(id), *text);
            ASSERT_TRUE(back) << *text;
            EXPECT_EQ(host.valueText(static_cast<clap_id>(id), *back), *text);
        }
        vst2.setParameter(id, held);
        // Asking for a text changes nothing.
        EXPECT_EQ(host.paramValue(static_cast<clap_id>(id)), static_cast<double>(held));
    }
}

TEST(ClapParameters, TextsAreTheVst2BuildsInFreeAndSyncedMode) {
    ClapHost host(clapLibrary());
    ASSERT_TRUE(host.activate(48000));
    auto vst2 = startedVst2(48000.0f);
    // Program 0 has Sync. on; before any block both show the sync rate of a fresh engine.
    expectTextsAsVst2(host, *vst2, "synced, before any block");

    // A block at 96 bpm gives both a sync rate.
    StereoBlock block(256);
    const clap_event_transport_t t = claphost::transportAt(96.0, 0.0);
    ASSERT_EQ(host.process(block, 256, {}, &t), CLAP_PROCESS_CONTINUE);
    vst2->setTransport(96.0, 0.0, false);
    vst2->processReplacing(block.inL.data(), block.inR.data(), block.outL.data(), block.outR.data(),
                           256);
    expectTextsAsVst2(host, *vst2, "synced at 96 bpm", 96.0);
    const std::string synced = host.valueText(1, 0.3).value();
    EXPECT_TRUE(host.textValue(1, synced)) << synced;  // one of the nine note values

    host.flush({paramValue(0, 7, 0.0)});
    vst2->setParameter(7, 0.0f);
    expectTextsAsVst2(host, *vst2, "free");
}

TEST(ClapParameters, TextsFollowTheDecimalSeparatorAndFitSmallBuffers) {
    ClapHost host(clapLibrary());
    // "1 ms %": cut to what the buffer holds, always terminated, never past it.
    const double delayOneMs = 0.5;
    const std::string whole = host.valueText(0, delayOneMs).value();
    EXPECT_EQ(whole, "1 ms %");
    for (std::uint32_t size : {1u, 2u, 4u, 6u, 7u}) {
        const auto text = host.valueText(0, delayOneMs, size);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, whole.substr(0, size - 1)) << size;
    }
    const clap_plugin_t* p = host.instance();
    const auto* params = host.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    char buffer[8];
    EXPECT_FALSE(params->value_to_text(p, 0, 0.5, buffer, 0));
    EXPECT_FALSE(params->value_to_text(p, 0, 0.5, nullptr, 8));
    EXPECT_FALSE(params->value_to_text(p, 9, 0.5, buffer, sizeof buffer));
    double value = -1;
    EXPECT_FALSE(params->text_to_value(p, 0, nullptr, &value));
    EXPECT_FALSE(params->text_to_value(p, 0, "1 ms", nullptr));
    EXPECT_FALSE(params->text_to_value(p, 9, "1", &value));
}

TEST(ClapParameters, TextToValueReadsTextsAndRefusesOthers) {
    ClapHost host(clapLibrary());
    host.flush({paramValue(0, 7, 0.0)});  // the free rate
    struct Case {
        clap_id id;
        const char* text;
        bool read;
        double value;
    };
    const Case cases[] = {
        {0, "1 ms %", true, 0.5},
        {0, "1ms", true, 0.5},
        {0, "10 ms", true, 1.0},
        {0, "100 ms", true, 1.0},
        {0, "0.1 ms %", true, 0.0},
        {2, "50 %", true, 0.5},
        {2, "50 % %", true, 0.5},
        {2, "150", true, 1.0},
        {3, "-100 % %", true, 0.0},
        {3, "0 %", true, 0.5},
        {4, "1:1 %", true, 0.5},
        {4, "2:0", true, 0.0},
        {5, "0 dB %", true, 0.8},
        {5, "-24 dB", true, 0.0},
        {6, "on", true, 1.0},
        {7, "off %", true, 0.0},
        {0, "", false, 0},
        {0, "fast", false, 0},
        {2, "50 parsecs", false, 0},
        {8, "Electric Guitar #1", true, 0},
        {8, "3", true, 3},
        {8, "16", false, 0},
        {8, "No Such Program", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " \"" + k.text + "\"");
        const auto value = host.textValue(k.id, k.text);
        ASSERT_EQ(value.has_value(), k.read);
        if (k.read) {
            EXPECT_NEAR(*value, k.value, 1e-6);
        }
    }
}

TEST(ClapParameters, ProgramTextsAreTheProgramNames) {
    ClapHost host(clapLibrary());
    auto vst2 = startedVst2(44100.0f);
    for (int n = 0; n < kPrograms; ++n) {
        const std::string name = vst2->programNameIndexed(n).value();
        EXPECT_EQ(host.valueText(kProgramId, n), name) << n;
        EXPECT_EQ(host.valueText(kProgramId, n + 0.4), name) << n;
        // A name that several programs share reads as the first of them.
        int first = 0;
        while (vst2->programNameIndexed(first).value() != name) ++first;
        EXPECT_EQ(host.textValue(kProgramId, name), static_cast<double>(first)) << name;
    }
    for (const double v : {-1.0, 15.5, 16.0, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(host.valueText(kProgramId, v)) << v;
}

// After selecting `program`, the VST 2 build's eight values.
std::vector<double> vst2ProgramValues(int program) {
    auto vst2 = startedVst2(44100.0f);
    vst2->setProgram(program);
    std::vector<double> values;
    for (int i = 0; i < 8; ++i) values.push_back(vst2->getParameter(i));
    return values;
}

std::vector<double> valuesOf(const std::vector<Event>& events) {
    std::vector<double> values;
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(events[i].id, i);
        values.push_back(events[i].value);
    }
    return values;
}

TEST(ClapParameters, AProgramChangeInProcessTellsTheHostEveryValue) {
    ClapHost host(clapLibrary());
    ASSERT_TRUE(host.activate(48000));
    ASSERT_TRUE(host.startProcessing());
    StereoBlock block(128);
    ASSERT_EQ(host.process(block, 128, {paramValue(40, kProgramId, 9)}), CLAP_PROCESS_CONTINUE);
    const std::vector<double> expected = vst2ProgramValues(9);
    EXPECT_EQ(valuesOf(host.out.events), expected);
    for (const Event& e : host.out.events) EXPECT_LT(e.time, 128u);
    EXPECT_EQ(host.paramValue(kProgramId), 9.0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(host.paramValue(static_cast<clap_id>(i)), expected[i]);
    // The rescan comes on the main thread, through request_callback.
    EXPECT_TRUE(host.rescans.empty());
    EXPECT_EQ(host.callbackRequests, 1);
    EXPECT_TRUE(host.runCallback());
    EXPECT_EQ(host.rescans, std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    // A program index that does not exist changes nothing and tells nothing.
    for (const double bad : {16.0, -1.0, std::nan("")}) {
        ASSERT_EQ(host.process(block, 128, {paramValue(0, kProgramId, bad)}),
                  CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(host.out.events.empty()) << bad;
        EXPECT_EQ(host.paramValue(kProgramId), 9.0);
    }
    EXPECT_FALSE(host.runCallback());
    host.stopProcessing();
}

TEST(ClapParameters, FlushAppliesEventsAndAProgramChangeRescansAtOnceWhenInactive) {
    ClapHost host(clapLibrary());
    host.flush({paramValue(0, 1, 0.3), paramValue(0, 4, 2.0), paramValue(0, 5, -1.0)});
    EXPECT_EQ(host.paramValue(1), static_cast<double>(0.3f));
    EXPECT_EQ(host.paramValue(4), 1.0);  // clamped as every value is
    EXPECT_EQ(host.paramValue(5), 0.0);
    EXPECT_TRUE(host.out.events.empty());
    EXPECT_TRUE(host.rescans.empty());

    host.flush({paramValue(0, kProgramId, 4)});
    EXPECT_EQ(valuesOf(host.out.events), vst2ProgramValues(4));
    EXPECT_EQ(host.rescans, std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    EXPECT_EQ(host.callbackRequests, 0);

    // While active but not processing, flush runs on the audio thread: the rescan is deferred.
    ASSERT_TRUE(host.activate(48000));
    host.flush({paramValue(0, kProgramId, 5)});
    EXPECT_EQ(valuesOf(host.out.events), vst2ProgramValues(5));
    EXPECT_EQ(host.rescans.size(), 1u);
    EXPECT_TRUE(host.runCallback());
    EXPECT_EQ(host.rescans.size(), 2u);
    // Values of other programs stay where their programs left them.
    host.flush({paramValue(0, 2, 0.125), paramValue(0, kProgramId, 4)});
    EXPECT_EQ(valuesOf(host.out.events), vst2ProgramValues(4));
    host.flush({paramValue(0, kProgramId, 5)});
    EXPECT_EQ(host.paramValue(2), 0.125);
}

TEST(ClapParameters, EventsThatAreNotValuesOrNotOursChangeNothing) {
    ClapHost host(clapLibrary());
    ASSERT_TRUE(host.activate(48000));
    StereoBlock block(64);
    std::vector<Event> events;
    const int types[] = {CLAP_EVENT_NOTE_ON,
                         CLAP_EVENT_NOTE_OFF,
                         CLAP_EVENT_PARAM_MOD,
                         CLAP_EVENT_MIDI,
                         CLAP_EVENT_PARAM_GESTURE_BEGIN,
                         CLAP_EVENT_PARAM_GESTURE_END,
                         999};
    for (const int type : types) {
        Event e = paramValue(3, 2, 0.9);
        e.type = static_cast<std::uint16_t>(type);
        events.push_back(e);
    }
    Event otherSpace = paramValue(3, 2, 0.9);
    otherSpace.space = 7;
    events.push_back(otherSpace);
    events.push_back(paramValue(3, 9, 0.9));
    events.push_back(paramValue(3, CLAP_INVALID_ID, 0.9));
    const double before = host.paramValue(2).value();
    ASSERT_EQ(host.process(block, 64, events), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(host.paramValue(2), before);
    EXPECT_TRUE(host.out.events.empty());
}

}  // namespace
}  // namespace veltrim::claptest
