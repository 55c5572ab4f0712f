// SPDX-License-Identifier: MIT
// Proves that the CLAP edition sounds exactly as the VST 2 build: blocks of 1, 7, 64, 512 and
// 4096 frames, with parameter and program events at several times (in order, at the same time,
// past the block) and a transport with tempo (playing, stopped, none, and one that changes inside
// the list), in place and apart, against the VST 2 build fed the same pieces: each piece between
// two event times as one VST 2 block, the values set before it, and the song position in samples
// that the transport's beats give. Only each instance's own anti-denormal noise may tell them
// apart; the largest difference is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "clap_fixture.h"
#include "tests/support/allocation_counter.h"

using veltrim::test::allocations;
using veltrim::test::countingAllocations;

namespace veltrim::claptest {
namespace {

using claphost::ClapHost;
using claphost::Event;
using claphost::paramValue;
using claphost::StereoBlock;

constexpr double kRate = 48000.0;

// The song position in samples that a VST 2 host gives for a CLAP transport.
double samplePosition(const clap_event_transport_t& t) {
    const double beats =
        static_cast<double>(t.song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
    return beats * 60.0 / t.tempo * kRate;
}

struct Scenario {
    const char* name;
    bool sync;                    // Sync. on
    std::optional<double> tempo;  // a transport at this tempo, else none
    bool playing;
    bool inPlace;
    bool programChange;   // a program event inside some blocks
    bool pastTheBlock;    // an event timed after the block's end
    bool transportEvent;  // a transport change inside the event list
};

const Scenario kScenarios[] = {
    {"free rate, no transport", false, std::nullopt, false, false, false, false, false},
    {"synced, 120 bpm, playing", true, 120.0, true, false, false, false, false},
    {"synced, 93 bpm, stopped", true, 93.0, false, false, false, false, false},
    {"synced, no transport", true, std::nullopt, false, false, false, false, false},
    {"synced, 140 bpm, in place", true, 140.0, true, true, false, false, false},
    {"program changes", true, 120.0, true, false, true, false, false},
    {"events past the block", false, 120.0, true, false, false, true, false},
    {"transport changes inside the list", true, 100.0, true, false, false, false, true},
};

// The events of block `b` of `frames` frames: values at the start, the middle and the end, two
// at the same time, and what the scenario adds.
std::vector<Event> eventsFor(const Scenario& s, int b, std::uint32_t frames) {
    std::vector<Event> events;
    const std::uint32_t mid = frames / 2, last = frames - 1;
    const double shift = 0.07 * (b % 5);
    events.push_back(paramValue(0, 0, 0.3 + shift));
    events.push_back(paramValue(0, 2, 0.6 - shift));
    events.push_back(paramValue(mid, 3, 0.2 + 2 * shift));
    events.push_back(paramValue(mid, 1, 0.4 + shift));
    events.push_back(paramValue(mid, 1, 0.45 + shift));  // the later one of the same time wins
    events.push_back(paramValue(last, 4, 0.5 + shift));
    if (b % 3 == 1) events.push_back(paramValue(mid, 6, b % 2 ? 1.0 : 0.0));
    if (s.programChange && b % 4 == 2) {
        events.insert(events.begin() + 2, paramValue(mid, kProgramId, (3 * b) % kPrograms));
        if (!s.sync) events.push_back(paramValue(mid, 7, 0.0));
    }
    if (s.pastTheBlock) events.push_back(paramValue(frames + 10, 5, 0.6 + shift));
    if (s.transportEvent && frames > 2) {
        Event t;
        t.type = CLAP_EVENT_TRANSPORT;
        t.time = mid;
        t.transport = claphost::transportAt(*s.tempo * 1.5, 4.0 * b + 0.5, true);
        events.push_back(t);  // after the values at `mid` once sorted
    }
    // Sorted by time, as hosts send them.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& c) { return a.time < c.time; });
    return events;
}

// One CLAP block as the VST 2 build is fed it: pieces cut at the event times, the events at a
// time applied in order before its piece, events past the block at its last frame.
void vst2Block(host::HostedPlugin& vst2, const std::vector<Event>& events,
               std::optional<clap_event_transport_t> transport, const float* inL, const float* inR,
               float* outL, float* outR, std::uint32_t frames) {
    auto at = [&](const Event& e) { return std::min(e.time, frames - 1); };
    std::size_t next = 0;
    std::uint32_t start = 0;
    std::optional<clap_event_transport_t> current = transport;
    std::uint32_t transportStart = 0;
    while (start < frames) {
        while (next < events.size() && at(events[next]) <= start) {
            const Event& e = events[next++];
            if (e.type == CLAP_EVENT_TRANSPORT) {
                current = e.transport;
                transportStart = start;
            } else if (e.id == kProgramId) {
                vst2.setProgram(static_cast<int>(e.value));
            } else {
                vst2.setParameter(static_cast<int>(e.id), static_cast<float>(e.value));
            }
        }
        const std::uint32_t end = next < events.size() ? at(events[next]) : frames;
        if (current && (current->flags & CLAP_TRANSPORT_HAS_TEMPO)) {
            const bool playing = current->flags & CLAP_TRANSPORT_IS_PLAYING;
            vst2.setTransport(current->tempo,
                              samplePosition(*current) + (playing ? start - transportStart : 0),
                              false);
        } else {
            vst2.setTimeInfo(std::nullopt);
        }
        vst2.processReplacing(inL + start, inR + start, outL + start, outR + start,
                              static_cast<int>(end - start));
        start = end;
    }
}

void fillInput(std::vector<float>& left, std::vector<float>& right, std::uint32_t offset) {
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double n = static_cast<double>(offset + i);
        left[i] = static_cast<float>(0.6 * std::sin(0.013 * n) + 0.2 * std::sin(0.31 * n));
        right[i] = static_cast<float>(0.6 * std::cos(0.017 * n) - 0.2 * std::sin(0.23 * n));
    }
}

class ClapAudio : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ClapAudio, EveryScenarioEqualsTheVst2BuildFedTheSamePieces) {
    const std::uint32_t frames = GetParam();
    // At least 8192 frames and three blocks of each size.
    const int blocks = static_cast<int>(std::max<std::uint32_t>(3, 8192 / frames));
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        ClapHost host(clapLibrary());
        ASSERT_TRUE(host.activate(kRate, 1, frames));
        ASSERT_TRUE(host.startProcessing());
        auto vst2 = startedVst2(static_cast<float>(kRate), static_cast<int>(frames));
        host.flush({paramValue(0, 7, s.sync ? 1.0 : 0.0)});
        vst2->setParameter(7, s.sync ? 1.0f : 0.0f);

        float largest = 0.0f;
        std::uint32_t position = 0;  // frames so far
        clap_beattime beats = 3 * CLAP_BEATTIME_FACTOR / 2;
        for (int b = 0; b < blocks; ++b) {
            StereoBlock block(frames, s.inPlace);
            fillInput(block.inL, block.inR, position);
            std::vector<float> inL = block.inL, inR = block.inR;
            std::vector<float> refL(frames), refR(frames);
            const std::vector<Event> events = eventsFor(s, b, frames);
            std::optional<clap_event_transport_t> transport;
            if (s.tempo) {
                transport = claphost::transportAt(*s.tempo, 0.0, s.playing);
                transport->song_pos_beats = beats;
            }
            vst2Block(*vst2, events, transport, inL.data(), inR.data(), refL.data(), refR.data(),
                      frames);
            ASSERT_EQ(host.process(block, frames, events, transport ? &*transport : nullptr),
                      CLAP_PROCESS_CONTINUE);
            const float* outL = block.outputs[0];
            const float* outR = block.outputs[1];
            for (std::uint32_t i = 0; i < frames; ++i) {
                largest =
                    std::max({largest, std::fabs(outL[i] - refL[i]), std::fabs(outR[i] - refR[i])});
                ASSERT_NEAR(outL[i], refL[i], kNoiseTolerance) << "block " << b << ", frame " << i;
                ASSERT_NEAR(outR[i], refR[i], kNoiseTolerance) << "block " << b << ", frame " << i;
            }
            position += frames;
            // The host's beats move on with the block when playing, rounded to its fixed point.
            if (s.playing && s.tempo)
                beats += static_cast<clap_beattime>(std::llround(
                    frames * *s.tempo / 60.0 / kRate * static_cast<double>(CLAP_BEATTIME_FACTOR)));
        }
        std::cout << "  " << frames << "-frame blocks, " << s.name
                  << ": largest difference to the VST 2 build " << largest << "\n";
        host.stopProcessing();
        host.deactivate();
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ClapAudio, ::testing::Values(1u, 7u, 64u, 512u, 4096u),
                         [](const auto& info) { return std::to_string(info.param) + "Frames"; });

// The panel's and the host's values meet in one core: a value set between blocks through flush
// counts from the next block, as a VST 2 setParameter between blocks does.
TEST(ClapAudioFlush, ValuesFlushedBetweenBlocksCountFromTheNextBlock) {
    ClapHost host(clapLibrary());
    ASSERT_TRUE(host.activate(kRate, 1, 256));
    auto vst2 = startedVst2(static_cast<float>(kRate), 256);
    host.flush({paramValue(0, 7, 0.0)});
    vst2->setParameter(7, 0.0f);
    for (int b = 0; b < 6; ++b) {
        host.flush({paramValue(0, static_cast<clap_id>(b), 0.15 * b)});
        vst2->setParameter(b, static_cast<float>(0.15 * b));
        StereoBlock block(256);
        fillInput(block.inL, block.inR, 256u * static_cast<std::uint32_t>(b));
        std::vector<float> l(256), r(256);
        vst2->processReplacing(block.inL.data(), block.inR.data(), l.data(), r.data(), 256);
        ASSERT_EQ(host.process(block, 256), CLAP_PROCESS_CONTINUE);
        for (std::size_t i = 0; i < 256; ++i) {
            ASSERT_NEAR(block.outL[i], l[i], kNoiseTolerance) << "block " << b << ", frame " << i;
            ASSERT_NEAR(block.outR[i], r[i], kNoiseTolerance) << "block " << b << ", frame " << i;
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The audio thread's calls allocate nothing: process with values, a program change, a transport
// change and panel edits to send, and flush while active.
TEST(ClapAudioAllocation, ProcessAndFlushOnTheAudioThreadAllocateNothing) {
    // The counter counts, or the test proves nothing (a direct call of operator new, which a
    // compiler may not leave out).
    allocations = 0;
    countingAllocations = true;
    void* probe = ::operator new(16);
    countingAllocations = false;
    ::operator delete(probe);
    ASSERT_GT(allocations.load(), 0);
    allocations = 0;
    ClapHost host(clapLibrary());
    ASSERT_TRUE(host.activate(kRate, 1, 512));
    ASSERT_TRUE(host.startProcessing());
    StereoBlock block(512);
    fillInput(block.inL, block.inR, 0);
    std::vector<Event> list = eventsFor(kScenarios[7], 2, 512);
    list.push_back(paramValue(300, kProgramId, 6));
    std::sort(list.begin(), list.end(),
              [](const Event& a, const Event& c) { return a.time < c.time; });
    claphost::InputEvents events(list);
    claphost::OutputEvents out;
    out.events.reserve(out.capacity);
    const clap_event_transport_t transport = claphost::transportAt(120.0, 2.0);
    clap_process_t p{};
    p.steady_time = 0;
    p.frames_count = 512;
    p.transport = &transport;
    p.audio_inputs = &block.input;
    p.audio_outputs = &block.output;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    p.in_events = events.list();
    p.out_events = out.list();
    ASSERT_EQ(host.processRaw(&p), CLAP_PROCESS_CONTINUE);  // anything lazy happens here
    for (int round = 0; round < 8; ++round) {
        out.events.clear();
        countingAllocations.store(true);
        const clap_process_status status = host.processRaw(&p);
        host.stopProcessing();
        host.flushRaw(events.list(), out.list());
        host.startProcessing();
        countingAllocations.store(false);
        ASSERT_EQ(status, CLAP_PROCESS_CONTINUE);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_FALSE(out.events.empty());  // the program's values went out
}
#endif

}  // namespace
}  // namespace veltrim::claptest
