// SPDX-License-Identifier: MIT
// The LV2 host session: steps, the host's buffers, and the checks (see lv2_session.h).
#include "tests/reliability/lv2_session.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/flanger_engine.h"
#include "lv2/lv2_ports.h"
#include "plugin/programs.h"
#include "tests/lv2/lv2_host_kit.h"
#include "tests/reliability/session_input.h"

namespace veltrim::reliability {
namespace {

using namespace veltrim::lv2;
using lv2test::AtomWriter;
using lv2test::HostFeatures;
using lv2test::PositionUrids;
using lv2test::UridTable;

constexpr int kMaxSteps = 1024;
constexpr int kMaxBlockFrames = 8192;
// The budget equals 32 blocks of 8192 frames. It keeps a long input from spending its 1024 steps
// on full-length audio.
constexpr long kMaxFramesPerSession = 1L << 18;
constexpr std::uint32_t kPortsWithSpares = kNumPorts + 2;  // two indices past the last port
constexpr std::size_t kSequenceHeader = 16;                // atom header and sequence body header

const double kRates[] = {
    0.0,     -44100.0, std::nan(""), HUGE_VAL, 1.0,     1000.0,   1800.0,   1801.0, 8000.0,
    22050.0, 44100.0,  48000.0,      88200.0,  96000.0, 192000.0, 384000.0, 3.2e6,  1e7,
};

// Control port capacities in bytes, from the lone float of lv2apply to a generous host.
const std::size_t kCapacities[] = {4, 16, 24, 40, 64, 128, 512, 4096, 65536};

const std::int64_t kStamps[] = {0,
                                1,
                                100,
                                255,
                                256,
                                4096,
                                -1,
                                std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()};

// 9007199254740992 is 2^53, the end of the range in which a double holds each integer exactly, and
// 4294967296 is 2^32, one past the largest 32-bit count. 1e300 lies outside the float range, so
// writeValue() clamps it when the body is a float.
const double kFieldValues[] = {0.0,         1.0,     -1.0,         -768.0,   120.0,
                               90.0,        1e300,   -1e300,       1e-300,   9007199254740992.0,
                               0.5,         44100.0, std::nan(""), HUGE_VAL, -HUGE_VAL,
                               4294967296.0};

// For an atom:Int body these are narrowed to 32 bits, so the 64-bit minimum becomes 0 and the
// 64-bit maximum becomes -1.
const std::int64_t kIntegerValues[] = {0,
                                       1,
                                       -1,
                                       -768,
                                       120,
                                       44100,
                                       std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max(),
                                       std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()};

const char* const kExtensionUris[] = {"http://lv2plug.in/ns/ext/state#interface",
                                      "http://lv2plug.in/ns/ext/worker#interface",
                                      "http://lv2plug.in/ns/ext/options#interface",
                                      "http://lv2plug.in/ns/extensions/ui#idleInterface", ""};

// The plug-in holds raw pointers into this object (controls, control, syncNote, spare), so the
// instance must be cleaned up before those members change address or die. The destructor body does
// that, since members are destroyed after it. Copying is deleted because two sessions would clean
// up the same handle.
class Lv2Session {
  public:
    explicit Lv2Session(ByteReader& input) : in(input) {}
    ~Lv2Session() { cleanup(true); }
    Lv2Session(const Lv2Session&) = delete;
    Lv2Session& operator=(const Lv2Session&) = delete;

    std::string run() {
        descriptor = lv2_descriptor(0);
        if (!descriptor) return "lv2_descriptor(0) answered NULL";
        // Exhaustion is tested between steps, not inside them: a step that has begun finishes on
        // zeros. Empty input therefore runs no step and reports no failure.
        for (int step = 0; step < kMaxSteps && failure.empty() && !in.exhausted(); ++step)
            runStep();
        // Cleans up here so that the last instance is closed before the result is returned. The
        // destructor then finds a null handle and does nothing.
        cleanup(true);
        return failure;
    }

  private:
    void fail(const std::string& what) {
        // A later failure may be a mere consequence of the first, so the first text is kept.
        if (failure.empty()) failure = what;
    }

    void runStep() {
        const int selector = in.u8() % 10;
        if (tracing) std::fprintf(stderr, "step %d\n", selector);
        if (selector == 0) {
            instantiate();
            return;
        }
        // Without an instance a step costs just its selector byte, and the next byte is taken as a
        // new selector. A seed must therefore instantiate successfully before the argument bytes
        // of other steps line up.
        if (!handle) return;  // every other call needs an instance
        switch (selector) {
            case 1:
                connectStep();
                break;
            case 2:
                descriptor->activate(handle);
                break;
            case 3:
                descriptor->deactivate(handle);
                break;
            case 4:
                runBlock();
                break;
            case 5: {
                const std::size_t index = in.u8() % kNumParams;
                // The port already points at this cell, so the next run sees the new value without
                // a reconnect.
                controls[index] = pickControlFloat(in);
                break;
            }
            case 6:
                writeEvents();
                break;
            case 7:
                writeRawBytes();
                break;
            case 8:
                descriptor->extension_data(pickFrom(in, kExtensionUris));
                break;
            case 9:
                cleanup((in.u8() & 1) != 0);
                break;
        }
    }

    // instantiate: rate, urid:map, options and capacity, then whether to connect every port.
    void instantiate() {
        const std::uint8_t flags = in.u8();
        // The old instance goes first, because the map, features and control buffer it was given
        // are replaced below. Bit 0 decides whether it is deactivated before its cleanup.
        cleanup((flags & 1) != 0);
        const double rate = (flags & 2) ? doubleFromBits(in.u64()) : pickFrom(in, kRates);
        const int mapKind = in.u8() % 4;     // none, distinct, all zero, all one
        const int optionKind = in.u8() % 3;  // none, capacity as atom:Int, as atom:Long
        capacity = pickFrom(in, kCapacities);
        // Both are cleared so that a host without urid:map leaves them null; runBlock() and
        // writeEvents() test for that.
        map.reset();
        urids.reset();
        if (mapKind != 0) {
            map = std::make_unique<UridTable>(mapKind == 1   ? UridTable::Answers::Distinct
                                              : mapKind == 2 ? UridTable::Answers::AllZero
                                                             : UridTable::Answers::AllOne);
            urids = std::make_unique<PositionUrids>(*map);
        }
        // A capacity sent as atom:Long (optionKind 2) does not count as stated, so such a host
        // must still keep the sequence size honest before each run.
        capacityKnown = map && optionKind == 1;
        // A host that states no capacity gives at least a whole, empty sequence.
        if (map && !capacityKnown) capacity = std::max(capacity, kSequenceHeader);
        // Built after the capacity may have been raised, so that the option carries the length the
        // control buffer really gets: a drawn 4 with atom:Long is announced as 16.
        features = std::make_unique<HostFeatures>(
            map.get(), optionKind == 0 ? 0 : static_cast<std::int32_t>(capacity), optionKind == 2);
        control.assign(capacity, 0);
        // The port starts with a valid empty sequence where one fits. A stated capacity of 4, or a
        // host without a map, leaves plain zeros.
        if (urids && capacity >= kSequenceHeader) {
            AtomWriter w;
            w.end(w.beginSequence(urids->sequence));
            std::copy(w.bytes.begin(), w.bytes.end(), control.begin());
        }

        handle = descriptor->instantiate(descriptor, rate, "/nonexistent/", features->get());
        // Checks both directions: an instance at a rate the engine refuses fails as much as NULL
        // at one it serves. A wrongly given instance stays in `handle`, and run() cleans it up.
        if ((handle != nullptr) != FlangerEngine::isUsableSampleRate(rate)) {
            fail("instantiate at " + std::to_string(rate) + " Hz answered " +
                 (handle ? "an instance" : "NULL"));
            return;
        }
        if (!handle) return;
        // The flags describe the current instance, and a new one has had no port connected yet.
        connected.fill(false);
        if (flags & 4) {
            for (std::uint32_t port = 0; port < kNumPorts; ++port) connect(port, true);
        }
    }

    void cleanup(bool deactivateFirst) {
        if (!handle) return;
        if (deactivateFirst) descriptor->deactivate(handle);
        descriptor->cleanup(handle);
        // Makes a second call harmless; run() and the destructor both rely on this.
        handle = nullptr;
    }

    // Where a port points when connected. Audio buffers are made for each run.
    void* bufferOf(std::uint32_t port) {
        if (port >= kPortFirstControl && port < kPortControl)
            return &controls[port - kPortFirstControl];
        if (port == kPortControl) return control.data();
        if (port == kPortSyncNote) return &syncNote;
        // Audio ports and indices past the last port land here. A single float is enough for an
        // audio port because runBlock() points it at a full buffer, or at NULL, before the plug-in
        // runs.
        return &spare;
    }

    void connect(std::uint32_t port, bool toBuffer) {
        // The guard protects the array: connectStep() can pass any 32-bit index, and the plug-in
        // still receives it.
        if (port < kPortsWithSpares) connected[port] = toBuffer;
        descriptor->connect_port(handle, port, toBuffer ? bufferOf(port) : nullptr);
    }

    void connectStep() {
        const std::uint8_t how = in.u8();
        const std::uint32_t port = how < 224 ? how % kPortsWithSpares : in.u32();
        // The byte is read first, so it is consumed whatever the port is. Indices beyond the
        // spares are always given a buffer, never NULL.
        connect(port, (in.u8() & 1) != 0 || port >= kPortsWithSpares);
    }

    bool audioConnected(std::uint32_t port) const { return connected[port]; }

    void runBlock() {
        const std::uint8_t flags = in.u8();
        const bool inPlace = (flags & 1) != 0;
        const std::uint16_t sizeBits = in.u16();
        // Bit 0x20 favours short blocks of 0 to 64 frames; otherwise the range is 0 to 8192. Zero
        // frames is a valid block and still reaches run().
        std::uint32_t frames = (flags & 0x20) ? sizeBits % 65 : sizeBits % (kMaxBlockFrames + 1);
        const bool anyAudio = audioConnected(kPortInL) || audioConnected(kPortInR) ||
                              audioConnected(kPortOutL) || audioConnected(kPortOutR);
        if ((flags & 0x40) && !anyAudio) {
            frames = in.u32();  // no buffer to overrun: any count the type holds
        } else if (frames > 0) {
            const long left = kMaxFramesPerSession - framesProcessed;
            // Once the budget is spent, the step ends before any signal bytes are read. Blocks of
            // no frames still run, as they skip this branch.
            if (left <= 0) return;
            frames = static_cast<std::uint32_t>(std::min<long>(frames, left));
            framesProcessed += frames;
        }
        // With no audio port connected nothing is allocated, however large `frames` is.
        // fillSignal() then still reads its 8 fixed bytes.
        const std::size_t cells = anyAudio ? frames : 0;

        std::vector<float> inL(cells), inR(cells);
        fillSignal(in, inL, inR, static_cast<int>(cells));
        bool sane = true;
        // Judged before the run, because an in-place run overwrites the inputs.
        for (std::size_t i = 0; i < cells; ++i) sane = sane && isSane(inL[i]) && isSane(inR[i]);
        std::vector<float> outL(cells), outR(cells);
        float* out[2] = {outL.data(), outR.data()};
        if (inPlace) {
            out[0] = inL.data();
            out[1] = inR.data();
        }
        float* buffers[4] = {inL.data(), inR.data(), out[0], out[1]};
        // The buffers live for this call alone, so each run has to reconnect the audio ports
        // before descriptor->run(). An unconnected port gets NULL again.
        for (std::uint32_t port = kPortInL; port <= kPortOutR; ++port)
            descriptor->connect_port(handle, port, connected[port] ? buffers[port] : nullptr);
        // Done last before the run, since event and raw-byte steps may have left any size in the
        // buffer.
        if (map && !capacityKnown) keepSequenceSizeHonest();

        // A value outside the accepted range, so that a run which never writes the port is caught
        // instead of passing on the previous run's result.
        syncNote = -1.0f;
        descriptor->run(handle, frames);

        if (tracing) std::fprintf(stderr, "  run %u frames, sync_note %g\n", frames, syncNote);
        // The condition is written as a negated success so that NaN fails too: each comparison
        // with NaN is false. A value such as 2.5 fails because its floor is 2.
        if (connected[kPortSyncNote] &&
            !(syncNote >= 0.0f && syncNote <= 65535.0f && std::floor(syncNote) == syncNote))
            fail("sync_note holds " + std::to_string(syncNote) + " after a run");
        const bool allAudio = audioConnected(kPortInL) && audioConnected(kPortInR) &&
                              audioConnected(kPortOutL) && audioConnected(kPortOutR);
        // A block with NaN or 1e38 in its input is run but not judged. Its effect on the plug-in's
        // history is judged by the next sane block.
        if (!allAudio || !sane) return;
        for (std::size_t i = 0; i < cells; ++i) {
            if (!std::isfinite(out[0][i]) || !std::isfinite(out[1][i])) {
                fail("a block of finite input gave a non-finite output at frame " +
                     std::to_string(i) + " of " + std::to_string(frames));
                return;
            }
        }
    }

    // A host without a stated capacity: the sequence's size stays inside the buffer.
    void keepSequenceSizeHonest() {
        if (control.size() < 8) return;
        std::uint32_t size;
        std::memcpy(&size, control.data(), sizeof size);
        // An atom's size leaves out its own 8-byte header. A 64-byte buffer has room for 56, so a
        // claimed 57 is cut to 56 and smaller claims stay as they are.
        const auto room = static_cast<std::uint32_t>(control.size() - 8);
        if (size > room) std::memcpy(control.data(), &room, sizeof room);
    }

    LV2_URID pickType() {
        // Bytes from 240 up give an arbitrary URID; the rest choose among nine entries, the last
        // being 0, which is no valid URID. Needs `urids`, which writeEvents() checks before
        // anything is written.
        const std::uint8_t how = in.u8();
        if (how >= 240) return in.u32();
        const LV2_URID types[] = {urids->atomFloat, urids->atomDouble, urids->atomInt,
                                  urids->atomLong,  urids->atomString, urids->object,
                                  urids->blank,     urids->sequence,   0};
        return types[how % 9];
    }

    LV2_URID pickKey() {
        const std::uint8_t how = in.u8();
        if (how >= 240) return in.u32();
        const LV2_URID keys[] = {urids->frame, urids->speed, urids->beatsPerMinute, urids->bar,
                                 urids->barBeat};
        return keys[how % 5];
    }

    // A property: its key, then its value's type and body (read in that order).
    void writeProperty(AtomWriter& w) {
        // Key and type are drawn in separate statements because C++ leaves the evaluation order of
        // call arguments open, and the same input must replay identically with each compiler.
        const LV2_URID key = pickKey();
        const LV2_URID type = pickType();
        writeValue(w, key, type);
    }

    // A property value of `type`: the body a real host would write for it, or raw bytes.
    void writeValue(AtomWriter& w, LV2_URID key, LV2_URID type) {
        const std::uint8_t how = in.u8();
        // Both the number and the integer are drawn whatever the type, so the bytes used here
        // depend on `how` alone: 16 with bit 0x80 set, otherwise 2.
        const double number = (how & 0x80) ? doubleFromBits(in.u64()) : pickFrom(in, kFieldValues);
        const std::int64_t integer =
            (how & 0x80) ? static_cast<std::int64_t>(in.u64()) : pickFrom(in, kIntegerValues);
        if ((how & 0x60) == 0x60) {  // a body of any size, lying or not
            // The first byte picks the width of the size: 5 then 40 claims 40 bytes. Eight body
            // bytes follow in either case, so the claim can run past the property or fall short of
            // it.
            const std::uint32_t size = in.u8() < 128 ? in.u8() : in.u32();
            w.put(key);
            w.put(std::uint32_t{0});
            w.put(size);
            w.put(type);
            for (int i = 0; i < 8; ++i) w.put(in.u8());
            return;
        }
        // When the map answers one number for every URI, all mapped types compare equal here and
        // are written as floats.
        if (type == urids->atomFloat)
            // Finite doubles beyond the float range are brought into it: converting them is
            // undefined.
            w.property(key, type,
                       static_cast<float>(std::isfinite(number) ? std::clamp(number, -3e38, 3e38)
                                                                : number));
        else if (type == urids->atomDouble)
            w.property(key, type, number);
        else if (type == urids->atomInt)
            w.property(key, type, static_cast<std::int32_t>(integer));
        else if (type == urids->atomLong)
            w.property(key, type, integer);
        else if (type == urids->object || type == urids->blank)
            writeObject(w, key, type);
        else
            w.property(key, type, static_cast<std::uint64_t>(integer));
    }

    // A nested object as a property's value, one level deep.
    void writeObject(AtomWriter& w, LV2_URID key, LV2_URID type) {
        w.put(key);
        w.put(std::uint32_t{0});
        const std::size_t header = w.begin(type);
        w.put(std::uint32_t{0});
        w.put(urids->position);
        // Ends the recursion through writeProperty() and writeValue(). Objects met at depth 0 and
        // 1 get up to two properties; one met at depth 2 stays empty and reads no count byte.
        if (depth < 2) {
            ++depth;
            const int count = in.u8() % 3;
            for (int i = 0; i < count; ++i) writeProperty(w);
            --depth;
        }
        w.end(header);
    }

    void writeEvent(AtomWriter& w) {
        // Bit 0x80 takes a raw time stamp, bit 0x40 selects Blank over Object, and the low six
        // bits choose the kind. For example, 0x46 has low bits 6, and 6 % 5 = 1: a Blank of
        // another type, stamped from the table. Nothing keeps stamps in order.
        const std::uint8_t how = in.u8();
        const std::int64_t stamp =
            (how & 0x80) ? static_cast<std::int64_t>(in.u64()) : pickFrom(in, kStamps);
        switch ((how & 0x3F) % 5) {
            case 0:    // a position, as hosts send it (Object or Blank)
            case 1: {  // an object of another type with position keys (jalv's patch:Get)
                const LV2_URID atomType = (how & 0x40) ? urids->blank : urids->object;
                const std::size_t object = w.beginObjectEvent(
                    stamp, atomType, (how & 0x3F) % 5 == 0 ? urids->position : urids->patchGet);
                const int properties = in.u8() % 7;
                for (int i = 0; i < properties; ++i) writeProperty(w);
                w.end(object);
                break;
            }
            case 2: {  // an event of any type and a body of any size
                w.put(stamp);
                const std::size_t header = w.begin(pickType());
                const int bytes = in.u8() % 40;
                for (int i = 0; i < bytes; ++i) w.put(in.u8());
                w.end(header);
                // LV2 aligns events to 8 bytes but does not count the padding in the atom's size,
                // so this follows end().
                w.pad();
                break;
            }
            case 3:  // an empty event
                w.put(stamp);
                // One 64-bit zero covers both header fields, size 0 and type 0.
                w.put(std::uint64_t{0});
                break;
            case 4: {  // an object cut short: its body cannot hold its own type
                w.put(stamp);
                // An object body starts with 8 bytes, its id and its type, so sizes 0 to 7 are all
                // too short.
                w.put(std::uint32_t{in.u8() % 8u});
                w.put(urids->object);
                w.put(urids->position);
                w.pad();
                break;
            }
        }
    }

    // A sequence of events as real and broken hosts write them, then, if the input says so, a
    // lie about one size; written into the control buffer as far as it holds.
    void writeEvents() {
        // Without a map there are no URIDs to write, so the control buffer keeps its contents and
        // one byte is used up.
        if (!urids) {
            in.u8();
            return;
        }
        AtomWriter w;
        const std::uint8_t how = in.u8();
        const LV2_URID unit = (how & 1) ? urids->beatTime : 0;
        const std::size_t header = w.beginSequence(how & 2 ? urids->object : urids->sequence, unit);
        const int events = in.u8() % 6;
        for (int i = 0; i < events; ++i) writeEvent(w);
        w.end(header);
        if (how & 4) {
            // Any size field, at any 4-byte position, says anything.
            const std::size_t at = (in.u16() % (w.bytes.size() / 4)) * 4;
            // Position 0 is the sequence's own size. That lie reaches the plug-in if the capacity
            // was stated; otherwise keepSequenceSizeHonest() limits it before the run.
            w.patch(at, in.u32());
        }
        // Clearing first removes leftovers of an earlier, longer sequence. The copy is cut at the
        // buffer's end without correcting sizes: 200 bytes written into a 64-byte buffer still
        // claim 192.
        std::fill(control.begin(), control.end(), 0);
        std::copy_n(w.bytes.begin(), std::min(w.bytes.size(), control.size()), control.begin());
        if (tracing) {
            std::fprintf(stderr, "  events:");
            // Prints the sequence as built, including the patched word, before it was cut to the
            // buffer's capacity.
            for (std::size_t i = 0; i < w.bytes.size(); i += 4) {
                std::uint32_t word;
                std::memcpy(&word, w.bytes.data() + i, sizeof word);
                std::fprintf(stderr, " %x", word);
            }
            std::fprintf(stderr, "\n");
        }
    }

    void writeRawBytes() {
        // The extra 1 lets the length reach the whole buffer. Bytes past `length` keep their
        // earlier contents, so raw bytes can damage just the front of a valid sequence.
        const std::size_t length = in.u16() % (control.size() + 1);
        for (std::size_t i = 0; i < length; ++i) control[i] = in.u8();
    }

    ByteReader& in;
    const bool tracing = std::getenv("VELTRIM_SESSION_TRACE") != nullptr;
    std::string failure;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    // Counts across all instances of the session; instantiating again does not renew the budget.
    long framesProcessed = 0;
    int depth = 0;

    // The host's side: map, features, and the buffers the ports point at.
    std::unique_ptr<UridTable> map;
    std::unique_ptr<PositionUrids> urids;
    std::unique_ptr<HostFeatures> features;
    std::size_t capacity = 0;
    bool capacityKnown = false;
    std::vector<std::uint8_t> control;                                  // exactly `capacity` bytes
    // Kept when a new instance is made, so values set earlier in the session carry over to it.
    std::array<float, kNumParams> controls = factoryPresets[0].values;  // the ports' defaults
    float syncNote = 0.0f;
    float spare = 0.0f;
    std::array<bool, kPortsWithSpares> connected{};
};

}  // namespace

std::string runLv2Session(const std::uint8_t* data, std::size_t size) {
    // Declared before the session, which holds a reference to it, so it is destroyed after the
    // session.
    ByteReader input(data, size);
    Lv2Session session(input);
    return session.run();
}

}  // namespace veltrim::reliability
