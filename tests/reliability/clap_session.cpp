// SPDX-License-Identifier: MIT
// The CLAP host session: steps, the host's buffers, events and streams, and the checks (see
// clap_session.h).
#include "tests/reliability/clap_session.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "clap/clap_entry.h"
#include "engine/flanger_engine.h"
#include "tests/reliability/session_input.h"
#include "tools/claphost/clap_host.h"

namespace veltrim::reliability {
namespace {

using claphost::ClapHost;
using claphost::ClapLibrary;
using claphost::HostOffer;
using claphost::InputEvents;
using claphost::MemoryInput;
using claphost::MemoryOutput;
using claphost::OutputEvents;

// Turns a string of bytes into one host's dealings with the CLAP plug-in and reports the first
// broken rule as text. Each step draws a selector byte and then its own arguments from the same
// reader, so a change to the order or number of draws changes what stored inputs do. Steps come in
// whatever order the input gives, also orders a well-behaved host would avoid. The session keeps
// its own record of whether the instance is active and derives the expected answers from it. This
// counter is shared by the sessions of the process and only grows.
std::atomic<unsigned long long> gCalls{0};

// Bounds a session along with the end of the input: each step uses up at least its selector byte.
constexpr int kMaxSteps = 1024;
constexpr std::uint32_t kMaxBlockFrames = 8192;
// 262144 frames, or 32 blocks of the greatest length, so that a long input cannot run for minutes.
constexpr long kMaxFramesPerSession = 1L << 18;
// A good save must write exactly this many bytes, and a good load must read exactly as many.
constexpr std::size_t kChunkSize = 908;
constexpr double kInfD = std::numeric_limits<double>::infinity();
constexpr double kNaND = std::numeric_limits<double>::quiet_NaN();

// Mixes rates that can be played with ones that cannot. Which are which is not noted here:
// activate() asks the engine about each.
const double kRates[] = {0.0,      -44100.0, kNaND,
                         kInfD,    1.0,      1000.0,
                         1800.0,   1801.0,   8000.0,
                         22050.0,  44100.0,  48000.0,
                         88200.0,  96000.0,  192000.0,
                         384000.0, 768000.0, 3.2e6,
                         1e7,      -kInfD,   std::numeric_limits<double>::denorm_min()};

// Doubles of every class: zeros, the parameter range's edges, program indices, subnormals,
// huge, infinite and NaN.
const double kDoubles[] = {0.0,
                           -0.0,
                           1.0,
                           0.5,
                           0.25,
                           0.75,
                           1.0000000000000002,
                           -1e-300,
                           2.0,
                           3.0,
                           15.0,
                           15.5,
                           16.0,
                           -1.0,
                           120.0,
                           1e300,
                           -1e300,
                           kNaND,
                           -kNaND,
                           kInfD,
                           -kInfD,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           9007199254740993.0,
                           0.49999999999999994};

// CLAP counts beats in fixed point with 31 fraction bits, so 1 << 31 is one beat and 3 << 30 is
// one and a half. The ends of the type are there for sums that would overflow.
const std::int64_t kBeats[] = {0,
                               1,
                               -1,
                               std::int64_t{1} << 31,
                               -(std::int64_t{1} << 31),
                               std::int64_t{3} << 30,
                               std::int64_t{1} << 50,
                               std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::min()};

// Holds real ids, ids a plug-in need not know, and one that is a real id with a dot too many. Only
// the lookup is tried with these.
const char* const kPluginExtensions[] = {
    CLAP_EXT_AUDIO_PORTS,
    CLAP_EXT_PARAMS,
    CLAP_EXT_STATE,
    CLAP_EXT_LATENCY,
    CLAP_EXT_TAIL,
    CLAP_EXT_GUI,
    CLAP_EXT_TIMER_SUPPORT,
    CLAP_EXT_POSIX_FD_SUPPORT,
    "clap.note-ports",
    CLAP_EXT_THREAD_CHECK,
    "",
    "clap.params.",
};

// The null entry is meant: panel() hands it on both as the api argument and inside the window.
const char* const kApis[] = {
    CLAP_WINDOW_API_X11, CLAP_WINDOW_API_WAYLAND, CLAP_WINDOW_API_WIN32, "", "x11 ", nullptr};

// Must not hold a null pointer, unlike kApis, because parameters() copies the entry into a
// std::string.
const char* const kTexts[] = {"1 ms %",
                              "1ms",
                              "10 ms",
                              "50 %",
                              "50 % %",
                              "-100 % %",
                              "1:1 %",
                              "2:0",
                              "0 dB %",
                              "on",
                              "off %",
                              "1/4",
                              "16/4 %",
                              "0.3 Hz",
                              "1,5 ms",
                              "",
                              "%",
                              " ",
                              "NaN",
                              "inf",
                              "-1e400",
                              "1e-400 ms",
                              ":",
                              "1:",
                              "Electric Guitar #1",
                              "Your Sound Here",
                              "15",
                              "16",
                              "-0"};

// One host with at most one plug-in instance at a time. It keeps a reference to the reader, which
// must outlive it, and is not copied because it owns the instance.
class ClapSession {
  public:
    explicit ClapSession(ByteReader& input) : in(input) {}
    // Does nothing after a finished run(), which has destroyed the instance already.
    ~ClapSession() { destroy(true); }
    ClapSession(const ClapSession&) = delete;
    ClapSession& operator=(const ClapSession&) = delete;

    // Returns an empty text if the checks held, else the first failure. The loop ends at the first
    // failure, at the end of the input or after kMaxSteps.
    std::string run() {
        library = ClapLibrary::linked(clap::linkedEntry());
        ++gCalls;
        if (!library || !library->factory()) return "clap_entry gave no plug-in factory";
        for (int step = 0; step < kMaxSteps && failure.empty() && !in.exhausted(); ++step)
            runStep();
        // Ends the last instance within the run, so that its destruction is part of the tested
        // calls.
        destroy(true);
        return failure;
    }

  private:
    // Keeps the first failure, since those after it in the same step may only follow from it.
    void fail(const std::string& what) {
        if (failure.empty()) failure = what;
    }
    void call() { ++gCalls; }

    // T must be the struct that belongs to the id, as nothing checks the cast. It needs an
    // instance and counts the lookup itself, so callers add only the call they then make.
    template <typename T>
    const T* extension(const char* id) {
        call();
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }

    // One byte picks the step by its remainder: 22 gives 7, a process call. Selectors without an
    // instance are used up and do nothing.
    void runStep() {
        const int selector = in.u8() % 15;
        if (tracing) std::fprintf(stderr, "step %d\n", selector);
        if (selector == 0) {
            create();
            return;
        }
        if (!plugin) return;  // every other call needs an instance
        switch (selector) {
            case 1:
                call();
                // Can come at any time, also a second time or while active. The answer is not
                // checked.
                plugin->init(plugin);
                break;
            case 2:
                activate();
                break;
            case 3:
                call();
                plugin->deactivate(plugin);
                // Deactivating gives no answer, so the record is set whether or not the instance
                // was active.
                active = false;
                break;
            case 4:
                call();
                // Must answer true exactly when the instance is active, even if it is called twice
                // in a row.
                if (plugin->start_processing(plugin) != active)
                    fail("start_processing answered otherwise than the instance is active");
                break;
            case 5:
                call();
                plugin->stop_processing(plugin);
                break;
            case 6:
                call();
                plugin->reset(plugin);
                break;
            case 7:
                process();
                break;
            case 8:
                flush();
                break;
            case 9:
                parameters();
                break;
            case 10:
                save();
                break;
            case 11:
                load();
                break;
            case 12:
                otherExtensions();
                break;
            case 13:
                panel();
                break;
            case 14:
                hostLoop();
                break;
        }
    }

    // Replaces the present instance. Each bit of the first byte offers one host extension: 5, for
    // example, offers params and timer. The bit of value 2 has no effect. In the second byte, bit
    // 0 has the old instance deactivated before it goes.
    void create() {
        const std::uint8_t offerBits = in.u8();
        const std::uint8_t flags = in.u8();
        destroy((flags & 1) != 0);
        HostOffer offer;
        offer.params = offerBits & 1;
        // This host calls from one thread whatever CLAP's rules say, which the plug-in asserts
        // in debug builds when the host can tell: it never offers thread-check.
        offer.threadCheck = false;
        offer.timer = offerBits & 4;
        offer.fd = offerBits & 8;
        offer.state = offerBits & 16;
        offer.latency = offerBits & 32;
        offer.tail = offerBits & 64;
        offer.gui = offerBits & 128;
        call();
        // With bit 1 of the flags set, the last argument is false and the new instance is used
        // without the init call counted below, so later steps can meet it uninitialised.
        host = std::make_unique<ClapHost>(*library, offer, "audio.quellmar.veltrim-flanger",
                                          (flags & 2) == 0);
        if (!host->instance()) {
            // Leaves host set and plugin null, a state that destroy() allows for.
            fail("create_plugin refused our own id");
            return;
        }
        if ((flags & 2) == 0) call();
        plugin = host->instance();
        active = false;
    }

    // With false, an instance that is still active is destroyed without being deactivated. It may
    // be called with no host at all.
    void destroy(bool deactivateFirst) {
        if (!host) return;
        if (plugin) {
            // Counts a deactivation even when the next line skips it, so the total is a rough
            // figure.
            call();
            if (deactivateFirst && active) plugin->deactivate(plugin);
            call();
            plugin->destroy(plugin);
        }
        // The host record outlives nothing of the plug-in now; ClapHost must not destroy again.
        host->forget();
        host.reset();
        plugin = nullptr;
        // The next instance starts inactive, and a stale true here would turn its expected answers
        // round.
        active = false;
    }

    // The least and greatest block sizes are drawn freely, so zero or a least above the greatest
    // occur. The expected answer does not depend on them.
    void activate() {
        const std::uint8_t how = in.u8();
        const double rate = (how & 1) ? doubleFromBits(in.u64()) : pickFrom(in, kRates);
        const std::uint32_t minFrames = in.u32(), maxFrames = in.u32();
        call();
        const bool ok = plugin->activate(plugin, rate, minFrames, maxFrames);
        // Activation must succeed only from the inactive state and only at a rate the engine can
        // use.
        const bool expected = !active && FlangerEngine::isUsableSampleRate(rate);
        if (ok != expected)
            fail("activate at " + std::to_string(rate) + " Hz answered " + (ok ? "true" : "false") +
                 (active ? " while active" : ""));
        // A refused second activation leaves the instance active, so the answer cannot simply be
        // stored.
        active = active || ok;
    }

    // Of the 256 values of the first byte, 160 pick from the table, 64 give a fraction from 0 to
    // 1, and 32 take any bit pattern, NaN and infinity included.
    double pickDouble() {
        const std::uint8_t how = in.u8();
        if (how < 160) return pickFrom(in, kDoubles);
        if (how < 224) return in.u16() / 65535.0;
        return doubleFromBits(in.u64());
    }

    // Favours the edges of a block. For 256 frames the choices include 0, 255, 256 and 257.
    // Remainders 6 and 7 give a time inside the block. With no frames there is no inside, and the
    // result is 0 instead of a division by zero.
    std::uint32_t pickTime(std::uint32_t frames) {
        const std::uint8_t how = in.u8();
        switch (how % 8) {
            case 0:
                return 0;
            case 1:
                return frames > 0 ? frames - 1 : 0;
            case 2:
                return frames;
            case 3:
                return frames + 1;
            case 4:
                return in.u32();
            case 5:
                return 0xFFFFFFFFu;
            default:
                return frames > 0 ? in.u16() % frames : 0;
        }
    }

    // Fields are drawn without regard to each other: the loop may end before it starts, and the
    // time signature may have a denominator of 0.
    clap_event_transport_t pickTransport(std::uint32_t time) {
        clap_event_transport_t t{};
        t.header = {sizeof t, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        t.flags = in.u8();
        const std::uint8_t how = in.u8();
        t.song_pos_beats = (how & 1) ? static_cast<std::int64_t>(in.u64()) : pickFrom(in, kBeats);
        t.song_pos_seconds = static_cast<std::int64_t>(in.u32());
        // Without bit 1 the tempo is a plain one from 60 to 315.
        t.tempo = (how & 2) ? pickDouble() : 60.0 + in.u8();
        t.tempo_inc = pickDouble();
        t.loop_start_beats = pickFrom(in, kBeats);
        t.loop_end_beats = pickFrom(in, kBeats);
        t.bar_start = pickFrom(in, kBeats);
        t.bar_number = static_cast<std::int32_t>(in.u32());
        t.tsig_num = in.u16();
        t.tsig_denom = in.u16();
        return t;
    }

    // An event list of up to 24 events of every kind, as the input says.
    void fillEvents(InputEvents& events, std::uint32_t frames) {
        events.clear();
        // From 0 to 24 events. Their times are drawn one by one, so the list need not be sorted by
        // time as CLAP asks.
        const int count = in.u8() % 25;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t kind = in.u8();
            const std::uint32_t time = pickTime(frames);
            // The top bit of kind puts the event in a drawn space, where a core type number means
            // nothing.
            const std::uint16_t space = (kind & 0x80) ? in.u16() : CLAP_CORE_EVENT_SPACE_ID;
            if ((kind & 0x0F) == 15) {
                clap_event_transport_t t = pickTransport(time);
                t.header.space_id = space;
                if (kind & 0x40) t.header.size = in.u8();  // a size that lies short
                // The true size is passed beside the header, which may claim another one.
                events.addRaw(&t, sizeof t);
                continue;
            }
            clap_event_param_value_t v{};
            // Low nibbles 0 to 12 are used as the type, 13 and 14 draw any type. The body stays
            // that of a parameter value, so for many types the header's size and body do not fit
            // the type.
            const std::uint16_t type = (kind & 0x0F) < 13 ? (kind & 0x0F) : in.u16();
            v.header = {sizeof v, time, space, type, 0};
            if (kind & 0x40) v.header.size = in.u8() % sizeof v;  // shorter than it is
            const std::uint8_t id = in.u8();
            // Mostly 0 to 10: the plug-in has parameters 0 to 8, so 9 and 10 are the first ids
            // that do not exist.
            v.param_id = id < 240 ? id % 11 : in.u32();
            v.note_id = -1;
            v.port_index = v.channel = v.key = -1;
            v.value = pickDouble();
            events.addRaw(&v, sizeof v);
        }
    }

    // Checks what the plug-in sent to the host. Pass 0 frames for a flush or an unplayable count:
    // events may then only sit at time 0.
    void checkPushed(const OutputEvents& out, std::uint32_t frames, const char* where) {
        for (const claphost::Event& e : out.events) {
            if (e.space != CLAP_CORE_EVENT_SPACE_ID || e.id > 8) {
                fail(std::string(where) + " pushed an event of another space or id");
                return;
            }
            if (frames > 0 ? e.time >= frames : e.time != 0) {
                fail(std::string(where) + " pushed an event at " + std::to_string(e.time) +
                     " in a block of " + std::to_string(frames));
                return;
            }
            // Parameters 0 to 7 lie between 0 and 1, and parameter 8 is a whole number from 0 to
            // 15. The range is written as a negated test so that NaN, which fails each comparison,
            // is reported too.
            if (e.type == CLAP_EVENT_PARAM_VALUE &&
                !(e.id < 8
                      ? (e.value >= 0.0 && e.value <= 1.0)
                      : (e.value >= 0.0 && e.value <= 15.0 && e.value == std::floor(e.value)))) {
                fail(std::string(where) + " pushed parameter " + std::to_string(e.id) + " at " +
                     std::to_string(e.value));
                return;
            }
        }
        // Callers that hand out a list too short on purpose must set this count to 0 first.
        if (out.refused > 0) fail(std::string(where) + " pushed a malformed event");
    }

    // Builds one block and works out beforehand what the plug-in must answer. Low bits of flags
    // choose in-place buffers, a transport, a short output list and a steady time. Higher ones
    // drop the input list, shorten the block, allow any frame count without ports and drop the
    // output list.
    void process() {
        const std::uint8_t flags = in.u8();
        const std::uint8_t layout = in.u8();
        const std::uint16_t sizeBits = in.u16();
        // Either 0 to 64 frames, where edge cases cost little, or 0 to 8192.
        std::uint32_t frames = (flags & 0x20) ? sizeBits % 65 : sizeBits % (kMaxBlockFrames + 1);
        const bool noPorts = (layout & 7) == 1;
        if ((flags & 0x40) && noPorts) {
            frames = in.u32();  // no buffer to overrun: any count the type holds
        } else if (frames > 0) {
            // Cuts the block to what the session has left: after 260000 frames, one of 8192
            // becomes 2144. Once nothing is left, blocks with frames are skipped.
            const long left = kMaxFramesPerSession - framesProcessed;
            if (left <= 0) return;
            frames = static_cast<std::uint32_t>(std::min<long>(frames, left));
            framesProcessed += frames;
        }
        // Without ports the frame count may run into the billions, so it must not size the
        // buffers.
        const std::size_t cells = noPorts ? 0 : frames;
        std::vector<float> inL(cells), inR(cells), outL(cells), outR(cells);
        std::vector<double> l64(cells), r64(cells);
        fillSignal(in, inL, inR, static_cast<int>(cells));
        bool sane = true;
        // Judged before the call, because an in-place block overwrites its input.
        for (std::size_t i = 0; i < cells; ++i) sane = sane && isSane(inL[i]) && isSane(inR[i]);
        const bool inPlace = flags & 1;
        // The third entries are used only by the layout with three channels, and share memory with
        // the left one.
        float* inputs[3] = {inL.data(), inR.data(), inL.data()};
        float* outputs[3] = {inPlace ? inL.data() : outL.data(), inPlace ? inR.data() : outR.data(),
                             outL.data()};
        double* inputs64[2] = {l64.data(), r64.data()};
        double* outputs64[2] = {l64.data(), r64.data()};
        float* nulls[3] = {nullptr, nullptr, nullptr};
        clap_audio_buffer_t input{}, output{};
        input.data32 = inputs;
        output.data32 = outputs;
        input.channel_count = output.channel_count = 2;
        // The layout's part of the expected answer. Whether the instance is active and the count
        // fits is added after the call.
        bool playable = !noPorts;
        // Values 0, 5 and 7 can be played, the last of these and 0 as plain stereo. Value 1 has no
        // ports at all and is handled through noPorts.
        switch (layout & 7) {
            case 2:  // 64-bit only
                input.data32 = output.data32 = nullptr;
                input.data64 = inputs64;
                output.data64 = outputs64;
                playable = false;
                break;
            case 3:  // mono
                input.channel_count = output.channel_count = 1;
                playable = false;
                break;
            case 4:  // null channels
                input.data32 = output.data32 = nulls;
                playable = false;
                break;
            case 5:  // a third channel on each side, left alone
                input.channel_count = output.channel_count = 3;
                break;
            case 6:  // channels counted that are not there
                input.channel_count = output.channel_count = 0;
                playable = false;
                break;
            default:
                break;
        }
        InputEvents events;
        fillEvents(events, frames);
        clap_event_transport_t transport{};
        const bool hasTransport = flags & 2;
        if (hasTransport) transport = pickTransport(0);
        // With the flag set, the list takes between 0 and 3 events, so the plug-in must bear
        // having its pushes refused.
        OutputEvents out(flags & 4 ? in.u8() % 4 : 4096);

        clap_process_t p{};
        // In CLAP a steady time of -1 says that the host has none.
        p.steady_time = (flags & 8) ? static_cast<std::int64_t>(in.u64()) : -1;
        p.frames_count = frames;
        p.transport = hasTransport ? &transport : nullptr;
        p.audio_inputs = noPorts ? nullptr : &input;
        p.audio_outputs = noPorts ? nullptr : &output;
        p.audio_inputs_count = noPorts ? 0 : 1;
        p.audio_outputs_count = noPorts ? 0 : 1;
        p.in_events = (flags & 0x10) ? nullptr : events.list();
        p.out_events = (flags & 0x80) ? nullptr : out.list();
        if (flags & 4) out.refused = 0;
        call();
        const clap_process_status status = plugin->process(plugin, &p);
        if (flags & 4) out.refused = 0;  // refusals of a full list are the host's, not faults

        if (tracing)
            std::fprintf(stderr, "  process %u frames, layout %d: %d\n", frames, layout & 7,
                         status);
        // Counts past the greatest signed 32-bit value must be refused. They arise only without
        // ports.
        const bool fits = frames <= 0x7FFFFFFFu;
        // A block of no frames needs no buffers, so an active instance must accept it with any
        // layout.
        const bool expectPlay = active && (playable || frames == 0) && fits;
        const clap_process_status expected =
            expectPlay ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
        if (status != expected && !(active && frames == 0 && status == CLAP_PROCESS_CONTINUE)) {
            fail("process of " + std::to_string(frames) + " frames with layout " +
                 std::to_string(layout & 7) + " answered " + std::to_string(status));
            return;
        }
        checkPushed(out, fits ? frames : 0, "process");
        // Output is looked at only if the block was played and its input was sane, as other input
        // may rightly give non-finite samples.
        if (!expectPlay || !playable || !sane) return;
        for (std::size_t i = 0; i < cells; ++i) {
            if (!std::isfinite(outputs[0][i]) || !std::isfinite(outputs[1][i])) {
                fail("a block of finite input gave a non-finite output at frame " +
                     std::to_string(i) + " of " + std::to_string(frames));
                return;
            }
        }
    }

    // Passes parameter events outside a block, whether the instance is active or not. With 0
    // frames, pickTime still gives times such as 1 or the greatest value, yet whatever the plug-in
    // pushes must be at time 0.
    void flush() {
        const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        InputEvents events;
        fillEvents(events, 0);
        const std::uint8_t how = in.u8();
        OutputEvents out(how & 1 ? in.u8() % 4 : 4096);
        call();
        params->flush(plugin, how & 2 ? nullptr : events.list(), how & 4 ? nullptr : out.list());
        if (how & 1) out.refused = 0;
        checkPushed(out, 0, "flush");
    }

    // The first byte gives both the id and the flags for null pointers: 13 means id 2 with bit 0
    // set. From 200 on the id is any 32-bit number.
    void parameters() {
        const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        const std::uint8_t how = in.u8();
        const std::uint32_t id = how < 200 ? how % 11 : in.u32();
        switch (in.u8() % 5) {
            case 0: {
                call();
                params->count(plugin);
                clap_param_info_t info{};
                call();
                params->get_info(plugin, id, (how & 1) ? nullptr : &info);
                break;
            }
            case 1: {
                // Lies outside each parameter's range, so an answer of true without a written
                // value fails the check below.
                double value = -7.0;
                call();
                const bool ok = params->get_value(plugin, id, &value);
                // Must succeed for ids 0 to 8 and fail for the rest.
                if (ok != (id <= 8)) fail("get_value answered for id " + std::to_string(id));
                if (ok && !(id < 8 ? value >= 0.0 && value <= 1.0
                                   : value >= 0.0 && value <= 15.0 && value == std::floor(value)))
                    fail("get_value of " + std::to_string(id) + " gave " + std::to_string(value));
                break;
            }
            case 2: {
                const double value = pickDouble();
                const std::uint32_t size = in.u8() < 200 ? in.u8() % 80 : in.u16();
                // The 16 bytes past the stated size are a guard: a write just beyond the end
                // changes one of them.
                std::vector<char> buffer(size + 16, '\x7f');
                call();
                const bool ok = params->value_to_text(plugin, id, value,
                                                      (how & 2) ? nullptr : buffer.data(), size);
                for (std::size_t i = size; i < buffer.size(); ++i)
                    if (buffer[i] != '\x7f') fail("value_to_text wrote past its buffer");
                // The search covers only the stated size. A size of 0 has no room for the closing
                // zero and must be refused, and so must a null buffer, because the filler holds no
                // zero.
                if (ok && (size == 0 || !std::memchr(buffer.data(), 0, size)))
                    fail("value_to_text left its text unterminated");
                break;
            }
            case 3: {
                std::string text;
                if (in.u8() < 160) {
                    const char* t = pickFrom(in, kTexts);
                    text = t;
                } else {
                    const int length = in.u8() % 40;
                    // Gives the bytes 1 to 255 and never 0, so that c_str() passes on the whole
                    // text.
                    for (int i = 0; i < length; ++i) text += static_cast<char>(1 + in.u8() % 255);
                }
                double value = -7.0;
                call();
                const bool ok =
                    params->text_to_value(plugin, id, (how & 2) ? nullptr : text.c_str(), &value);
                // Only the range is checked here: unlike get_value, parameter 8 need not come out
                // whole.
                if (ok && !(id < 8 ? value >= 0.0 && value <= 1.0 : value >= 0.0 && value <= 15.0))
                    fail("text_to_value of \"" + text + "\" gave " + std::to_string(value));
                break;
            }
            case 4: {
                call();
                params->get_info(nullptr, id, nullptr);  // a host that lost its instance
                call();
                params->count(nullptr);
                break;
            }
        }
    }

    // The state as the plug-in saves it now, used both as material for load() and to compare
    // before and after. Empty if the save is refused.
    std::vector<std::uint8_t> savedChunk() {
        const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        MemoryOutput out;
        call();
        if (!state->save(plugin, out.stream())) return {};
        return out.bytes;
    }

    // Tries a save with a stream that may fail early or be missing. Success means a whole chunk
    // was written, so a null stream, which leaves no bytes, must not be answered with true.
    void save() {
        const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        const std::uint8_t how = in.u8();
        const std::size_t step = 1 + in.u16() % 1024;
        const std::size_t failAfter = (how & 1) ? in.u16() % 1024 : SIZE_MAX;
        MemoryOutput out(step, failAfter);
        call();
        const bool ok = state->save(plugin, (how & 2) ? nullptr : out.stream());
        if (ok && out.bytes.size() != kChunkSize)
            fail("save wrote " + std::to_string(out.bytes.size()) + " bytes");
        // A limit from 908 to 1023 still has room for the chunk, so only a smaller one excuses a
        // failure.
        if (!ok && !(how & 2) && failAfter >= kChunkSize) fail("save failed on a good stream");
        if (ok) {
            // Goes back into the same instance, which must take its own chunk.
            MemoryInput back(out.bytes, step);
            call();
            if (!state->load(plugin, back.stream())) fail("a saved chunk did not load back");
        }
    }

    // Offers either up to 1099 raw bytes or a chunk just saved, with up to three bytes changed
    // and, by flags, its end cut or up to seven bytes added. The second kind stays close to a
    // valid chunk and so reaches further into the loading.
    void load() {
        const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        const std::uint8_t how = in.u8();
        std::vector<std::uint8_t> bytes;
        if (how & 1) {
            const std::size_t length = in.u16() % 1100;
            for (std::size_t i = 0; i < length; ++i) bytes.push_back(in.u8());
        } else {
            bytes = savedChunk();
            // The changes index up to the chunk size, so a save that gave less is left as it is.
            if (bytes.size() == kChunkSize) {
                const int changes = in.u8() % 4;
                for (int i = 0; i < changes; ++i) {
                    const std::size_t at = in.u16() % kChunkSize;
                    bytes[at] = in.u8();
                }
                if (how & 2) bytes.resize(in.u16() % (kChunkSize + 1));
                if (how & 4)
                    for (int i = in.u8() % 8; i > 0; --i) bytes.push_back(in.u8());
            }
        }
        const std::size_t step = 1 + in.u16() % 1024;
        // Taken just before the call, so that a difference afterwards can only come from this
        // load.
        const std::vector<std::uint8_t> before = savedChunk();
        MemoryInput input(bytes, step, how & 8);
        call();
        const bool ok = state->load(plugin, (how & 16) ? nullptr : input.stream());
        if (!ok && savedChunk() != before) fail("a refused chunk changed the instance");
        // An accepted load must have read the chunk and nothing behind it. It also rules out
        // success with a null stream, from which nothing is read.
        if (ok && input.position != kChunkSize)
            fail("load read " + std::to_string(input.position) + " bytes of a whole chunk");
    }

    // Calls the small extensions and checks no answers: the step is passed if the calls return.
    void otherExtensions() {
        const std::uint8_t how = in.u8();
        switch (how % 5) {
            case 0:
                // Only looked up, never called through, since a plug-in may answer null to these
                // ids.
                extension<void>((how & 0x80) ? nullptr : pickFrom(in, kPluginExtensions));
                break;
            case 1: {
                const auto* ports = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
                clap_audio_port_info_t info{};
                call();
                ports->count(plugin, how & 8);
                call();
                // Mostly indices 0 to 2, otherwise any number, so ports that do not exist are
                // asked for as well.
                ports->get(plugin, in.u8() < 200 ? in.u8() % 3 : in.u32(), how & 8,
                           (how & 16) ? nullptr : &info);
                break;
            }
            case 2:
                call();
                extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(plugin);
                call();
                extension<clap_plugin_tail_t>(CLAP_EXT_TAIL)->get(plugin);
                break;
            case 3:
                call();
                // Called without the plug-in having asked for it.
                plugin->on_main_thread(plugin);
                break;
            case 4:
                call();
                plugin->get_extension(plugin, "clap.gui");
                break;
        }
    }

    // Calls one function of the panel in whatever state it is in, so showing, resizing or
    // destroying can come before creating. No answer is checked.
    void panel() {
        const auto* gui = extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        const std::uint8_t how = in.u8();
        const char* api = pickFrom(in, kApis);
        clap_window_t window{};
        window.api = api;
        // The window id is drawn, and so most likely names no window, or it is 0.
        window.x11 = in.u8() < 128 ? in.u32() : 0;
        std::uint32_t width = 0, height = 0;
        // Counts the one call that the switch makes.
        call();
        switch (how % 10) {
            case 0:
                gui->create(plugin, api, how & 0x10);
                break;
            case 1:
                gui->set_parent(plugin, (how & 0x10) ? nullptr : &window);
                break;
            case 2:
                gui->show(plugin);
                break;
            case 3:
                gui->hide(plugin);
                break;
            case 4:
                gui->destroy(plugin);
                break;
            case 5:
                gui->get_size(plugin, (how & 0x10) ? nullptr : &width, &height);
                break;
            case 6:
                // The scale may be zero, negative, infinite or NaN.
                gui->set_scale(plugin, pickDouble());
                break;
            case 7:
                gui->is_api_supported(plugin, api, how & 0x10);
                break;
            case 8:
                gui->adjust_size(plugin, &width, (how & 0x10) ? nullptr : &height);
                break;
            case 9:
                gui->suggest_title(plugin, (how & 0x10) ? nullptr : "title");
                break;
        }
    }

    // Bit 0 first lets the host run its own timers, descriptors and callback. The plug-in is then
    // told of a timer and a descriptor with drawn numbers, which it need not have registered.
    void hostLoop() {
        const std::uint8_t how = in.u8();
        if (how & 1) {
            host->runTimers();
            host->runFds();
            host->runCallback();
            // Adds one for the three lines above, however many calls they lead to.
            call();
        }
        const clap_id timer = in.u32();
        call();
        extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT)->on_timer(plugin, timer);
        // Values above the signed range become negative: 0xFFFFFFFF gives -1.
        const int fd = static_cast<int>(in.u32());
        const clap_posix_fd_flags_t fdFlags = in.u8();
        call();
        extension<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT)
            ->on_fd(plugin, fd, fdFlags);
    }

    ByteReader& in;
    // Being set is enough, whatever the value. The steps are then printed, which shows the last
    // one begun before a crash.
    const bool tracing = std::getenv("VELTRIM_SESSION_TRACE") != nullptr;
    std::string failure;
    // Declared before host so that it is destroyed after it: the host is built on the library.
    std::unique_ptr<ClapLibrary> library;
    std::unique_ptr<ClapHost> host;
    // Null exactly while there is no instance to call. It is destroyed through destroy() here, not
    // by the host.
    const clap_plugin_t* plugin = nullptr;
    // The session's own record, never asked of the plug-in, so that its answers can be checked
    // against it.
    bool active = false;
    // Counts over the whole session and is not reset with a new instance.
    long framesProcessed = 0;
};

}  // namespace

// Gives an empty text if the checks held, else the first failure. The bytes are needed only during
// the call.
std::string runClapSession(const std::uint8_t* data, std::size_t size) {
    ByteReader input(data, size);
    ClapSession session(input);
    return session.run();
}

// Relaxed order is enough, because the number is only reported and no other data depends on it.
unsigned long long clapSessionCalls() {
    return gCalls.load(std::memory_order_relaxed);
}

}  // namespace veltrim::reliability
