// SPDX-License-Identifier: MIT
// Proves what the LV2 transport tracker makes of the atom sequences hosts put on the control
// port, case by case: the bodies hosts use for each field, objects that are no position,
// events inside the block, beat-timed sequences, and sequences whose sizes lie (past the
// buffer's capacity, past the sequence, past the object). Each case is one block read into a
// tracker, compared with the frame, speed and tempo it must leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "lv2/position_reader.h"
#include "lv2/transport_tracker.h"
#include "tests/lv2/lv2_host_kit.h"

namespace veltrim::lv2test {
namespace {

using lv2::TimeUrids;
using lv2::TransportTracker;

// Checks what TransportTracker holds after lv2::readPositions has read a block of atoms, and how
// it moves on between blocks. Each row of kReaderCases writes its bytes with an AtomWriter. The
// Reader test then reads them from a buffer of exactly that size, and once more from an odd
// address, with a fresh tracker each time. The rows of kTrackerCases go without atoms and drive
// apply and advance directly, block after block. Both halves compare through expectTracker. The
// ids made here must come from the same UridTable as the PositionUrids used for writing, or the
// reader would not recognise what was written.
TimeUrids timeUrids(UridTable& map) {
    TimeUrids t;
    t.atomSequence = map.map(LV2_ATOM__Sequence);
    t.atomObject = map.map(LV2_ATOM__Object);
    t.atomBlank = map.map(LV2_ATOM__Blank);
    t.atomFloat = map.map(LV2_ATOM__Float);
    t.atomDouble = map.map(LV2_ATOM__Double);
    t.atomInt = map.map(LV2_ATOM__Int);
    t.atomLong = map.map(LV2_ATOM__Long);
    t.timePosition = map.map(LV2_TIME__Position);
    t.timeFrame = map.map(LV2_TIME__frame);
    t.timeSpeed = map.map(LV2_TIME__speed);
    t.timeBeatsPerMinute = map.map(LV2_TIME__beatsPerMinute);
    t.beatTime = map.map(LV2_ATOM__beatTime);
    return t;
}

// What the tracker holds after the block: the tempo once one arrived, frame and speed always.
struct Expected {
    // Empty means that transport() itself must be empty, not that the tempo is zero.
    std::optional<double> tempo;
    double frame;
    double speed;
};

// One block for the reader. The case passes if the tracker holds the expected values after both
// the aligned and the shifted read.
struct ReaderCase {
    const char* name;
    // Writes the block's sequence.
    std::function<void(AtomWriter&, const PositionUrids&)> write;
    // Bounds the stamps: an event stamped later than this counts as at the block's end.
    std::uint32_t blockFrames = 256;
    // The capacity the host reports: 0 none, -1 exactly the bytes written, else this many.
    std::int64_t capacity = 0;
    // Given in the order tempo, frame, speed, while the helpers that write positions take frame,
    // speed, tempo.
    Expected expected{};
};

// gtest finds this by argument-dependent lookup and names the case in failure messages. Without it
// gtest would print the struct's raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) {
    *out << c.name;
}

// T sets the width of the bodies and type the URID they claim, so the two must agree here. Cases
// that want a mismatch write their properties one by one.
template <typename T>
void position(AtomWriter& w, const PositionUrids& u, LV2_URID type, T frame, T speed, T bpm,
              std::int64_t stamp = 0, LV2_URID atomType = 0) {
    writePosition<T>(w, u, type, {frame, speed, bpm}, stamp, atomType);
}

// The callback appends the events between the sequence's header and its end. A unit other than 0
// is written for beat-timed sequences.
template <typename Events>
void sequence(AtomWriter& w, const PositionUrids& u, Events&& events, LV2_URID unit = 0) {
    writeSequence(w, u, events, unit);
}

void floatPosition(AtomWriter& w, const PositionUrids& u, float frame, float speed, float bpm,
                   std::int64_t stamp = 0) {
    position<float>(w, u, u.atomFloat, frame, speed, bpm, stamp);
}

const ReaderCase kReaderCases[] = {
    {"FloatBodies",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) { floatPosition(e, u, 48000.0f, 1.0f, 120.0f); });
     },
     256,
     0,
     {120.0, 48000.0, 1.0}},
    {"DoubleBodies",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             // 1e10 + 0.5 is exact as a double but not as a float, whose steps are 1024 wide
             // there, so a detour through float would show.
             position<double>(e, u, u.atomDouble, 1e10 + 0.5, 1.0, 97.25);
         });
     },
     256,
     0,
     {97.25, 1e10 + 0.5, 1.0}},
    {"IntBodies",
     [](AtomWriter& w, const PositionUrids& u) {
         // A negative frame and a zero speed must both come through as they are: a frame before
         // zero is valid, and a speed of 0 means stopped.
         sequence(w, u,
                  [&](AtomWriter& e) { position<std::int32_t>(e, u, u.atomInt, -768, 0, 90); });
     },
     256,
     0,
     {90.0, -768.0, 0.0}},
    {"LongBodies",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             // 2^40 is 1099511627776. Its low 32 bits are all zero, so a reader that took only 32
             // bits would leave frame 0.
             position<std::int64_t>(e, u, u.atomLong, std::int64_t{1} << 40, 1, 140);
         });
     },
     256,
     0,
     {140.0, 1099511627776.0, 1.0}},
    {"BlankObject",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             // Blank is the older type for an object in LV2. Its layout is the same, so it must be
             // read like Object.
             position<float>(e, u, u.atomFloat, 512.0f, 1.0f, 100.0f, 0, u.blank);
         });
     },
     256,
     0,
     {100.0, 512.0, 1.0}},
    {"PatchGetIsNoPosition",
     [](AtomWriter& w, const PositionUrids& u) {
         // The object carries a frame and a tempo, but its own type is not time:Position, so
         // neither 999 nor 60 may reach the tracker.
         sequence(w, u, [&](AtomWriter& e) { writePatchGet(e, u, 999.0f, 60.0f); });
     },
     256,
     0,
     {std::nullopt, 0.0, 0.0}},
    {"UnknownKeysAndOtherFieldsPassOver",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             const std::size_t object = e.beginObjectEvent(0, u.object, u.position);
             e.property(u.bar, u.atomLong, std::int64_t{3});
             e.property(4711, u.atomDouble, 1.0);  // a key this host made up
             // Sits between keys the tracker has no use for, so it is reached only if each of
             // those is stepped over by its padded size. No speed is written, hence the expected
             // 0.
             e.property(u.frame, u.atomLong, std::int64_t{2048});
             e.property(u.barBeat, u.atomFloat, 1.5f);
             e.property(u.beatsPerMinute, u.atomFloat, 120.0f);
             e.end(object);
         });
     },
     256,
     0,
     {120.0, 2048.0, 0.0}},
    {"WrongBodyTypeIsNotTaken",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             const std::size_t object = e.beginObjectEvent(0, u.object, u.position);
             // The body has eight bytes, as many as a Double, so only its type can turn it away.
             e.property(u.beatsPerMinute, u.atomString, std::uint64_t{0x303231});  // "120"
             e.property(u.frame, u.atomFloat, 64.0f);
             e.end(object);
         });
     },
     256,
     0,
     {std::nullopt, 64.0, 0.0}},
    {"BodyTooSmallForItsTypeIsNotTaken",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             const std::size_t object = e.beginObjectEvent(0, u.object, u.position);
             e.property(u.beatsPerMinute, u.atomDouble, 120.0f);  // a Double of 4 bytes
             e.property(u.frame, u.atomLong, std::int32_t{77});   // a Long of 4 bytes
             // Comes after the two short bodies to show that they are skipped one by one and do
             // not end the object.
             e.property(u.speed, u.atomFloat, 1.0f);
             e.end(object);
         });
     },
     256,
     0,
     {std::nullopt, 0.0, 1.0}},
    {"EventInsideTheBlockCountsFromItsStart",
     [](AtomWriter& w, const PositionUrids& u) {
         // The position holds at offset 100, and at speed 1 the block began 100 frames earlier:
         // 1100 - 100 = 1000.
         sequence(w, u, [&](AtomWriter& e) { floatPosition(e, u, 1100.0f, 1.0f, 120.0f, 100); });
     },
     256,
     0,
     {120.0, 1000.0, 1.0}},
    {"EventPastTheBlockCountsAsAtItsEnd",
     [](AtomWriter& w, const PositionUrids& u) {
         // The stamp 4000 is held to the block length of 256, so the start is 5000 - 256 = 4744
         // and not 1000.
         sequence(w, u, [&](AtomWriter& e) { floatPosition(e, u, 5000.0f, 1.0f, 120.0f, 4000); });
     },
     256,
     0,
     {120.0, 5000.0 - 256.0, 1.0}},
    {"NegativeStampCountsAsAtTheStart",
     [](AtomWriter& w, const PositionUrids& u) {
         // Held to 0, the stamp leaves frame 300. Used as it is it would give 350, and taken as
         // unsigned it would land at the block's end and give 44.
         sequence(w, u, [&](AtomWriter& e) { floatPosition(e, u, 300.0f, 1.0f, 120.0f, -50); });
     },
     256,
     0,
     {120.0, 300.0, 1.0}},
    {"BeatTimedSequenceCountsAsAtTheStart",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(
             w, u,
             [&](AtomWriter& e) {
                 // The stamp of a beat-timed event is a double of beats.
                 e.put(2.5);
                 // The object is written by hand because its stamp is not a frame count. The id 0
                 // and the object's type follow its header, then the properties. Were the bits of
                 // 2.5 read as an integer, they would pass the block's end and give 700 - 256 =
                 // 444.
                 const std::size_t object = e.begin(u.object);
                 e.put(std::uint32_t{0});
                 e.put(u.position);
                 e.property(u.frame, u.atomFloat, 700.0f);
                 e.property(u.speed, u.atomFloat, 1.0f);
                 e.property(u.beatsPerMinute, u.atomFloat, 120.0f);
                 e.end(object);
             },
             u.beatTime);
     },
     256,
     0,
     {120.0, 700.0, 1.0}},
    {"EventsOutOfOrderAreTakenAsTheyCome",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             // Leaves 2200 - 200 = 2000 for a moment. The next event then sets 9050 - 50 = 9000
             // and tempo 90: the last one in the sequence wins, although its stamp is earlier.
             floatPosition(e, u, 2200.0f, 1.0f, 120.0f, 200);
             floatPosition(e, u, 9050.0f, 1.0f, 90.0f, 50);
         });
     },
     256,
     0,
     {90.0, 9000.0, 1.0}},
    {"NotASequenceIsIgnored",
     [](AtomWriter& w, const PositionUrids& u) {
         // The content is a good position, but the outer atom calls itself an Object, so the
         // reader must stop at the type.
         const std::size_t header = w.beginSequence(u.object);
         floatPosition(w, u, 100.0f, 1.0f, 120.0f);
         w.end(header);
     },
     256,
     0,
     {std::nullopt, 0.0, 0.0}},
    {"SequenceSizeBelowItsBodyHeaderIsIgnored",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) { floatPosition(e, u, 100.0f, 1.0f, 120.0f); });
         // Offset 0 holds the outer atom's size. A sequence body starts with eight bytes, the unit
         // and a pad, so a size of 4 has no room for them.
         w.patch(0, std::uint32_t{4});
     },
     256,
     0,
     {std::nullopt, 0.0, 0.0}},
    {"CapacityBelowAHeaderReadsNothing",
     [](AtomWriter& w, const PositionUrids& u) {
         // The atom itself is sound, but a capacity of 4 does not cover the eight bytes of its
         // header, so not even its type may be read.
         sequence(w, u, [&](AtomWriter& e) { floatPosition(e, u, 100.0f, 1.0f, 120.0f); });
     },
     256,
     4,
     {std::nullopt, 0.0, 0.0}},
    {"SequenceSizePastTheCapacityStopsAtTheCapacity",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             floatPosition(e, u, 100.0f, 1.0f, 120.0f);
             floatPosition(e, u, 200.0f, 1.0f, 60.0f);
         });
         w.bytes.resize(w.bytes.size() - 8);  // the second event is cut by the buffer's end
         // The claimed size of 1 GiB must give way to the capacity, which is the buffer's size
         // here. The first event still counts, and the cut one is dropped whole, so frame 100 and
         // tempo 120 stay.
         w.patch(0, std::uint32_t{1u << 30});
     },
     256,
     -1,
     {120.0, 100.0, 1.0}},
    {"EventPastTheSequenceIsIgnored",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             floatPosition(e, u, 100.0f, 1.0f, 120.0f);
             const std::size_t second = e.bytes.size();
             floatPosition(e, u, 200.0f, 1.0f, 60.0f);
             // Eight bytes into the event, behind the stamp, lies the size of its atom. The
             // claimed size runs past the sequence, so this event is dropped while the one before
             // it holds.
             e.patch(second + 8, std::uint32_t{1u << 30});
         });
     },
     256,
     0,
     {120.0, 100.0, 1.0}},
    {"ValuePastTheObjectEndsTheObject",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             const std::size_t object = e.beginObjectEvent(0, u.object, u.position);
             e.property(u.frame, u.atomFloat, 640.0f);
             const std::size_t lying = e.bytes.size();
             e.property(u.beatsPerMinute, u.atomFloat, 120.0f);
             e.end(object);
             // Eight bytes into a property, behind key and context, lies the size of its value.
             // Adding 16 to 0xFFFFFFF0 in 32 bits gives 0, so a bounds check that wraps would let
             // the value through. The frame read before it is kept.
             e.patch(lying + 8, std::uint32_t{0xFFFFFFF0u});
         });
     },
     256,
     0,
     {std::nullopt, 640.0, 0.0}},
    {"NestedObjectIsNoNumber",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             const std::size_t outer = e.beginObjectEvent(0, u.object, u.position);
             // Written by hand: the frame key, a context of 0, then a whole object where a number
             // belongs.
             e.put(u.frame);
             e.put(std::uint32_t{0});
             const std::size_t inner = e.begin(u.object);
             e.put(std::uint32_t{0});
             e.put(u.position);
             // This frame belongs to the inner object. It must not leak into the outer position,
             // so the expected frame is 0.
             e.property(u.frame, u.atomFloat, 123.0f);
             e.end(inner);
             // Read only if the reader steps over the whole inner object, which the expected tempo
             // of 80 shows.
             e.property(u.beatsPerMinute, u.atomFloat, 80.0f);
             e.end(outer);
         });
     },
     256,
     0,
     {80.0, 0.0, 0.0}},
    {"TruncatedObjectIsIgnored",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             e.put(std::int64_t{0});
             e.put(std::uint32_t{4});  // an object body of 4 bytes: no room for its type
             e.put(u.object);
             e.put(u.position);
             e.pad();
             // The good event shows that the reader finds the next one after the padded short
             // body, and does not give up the sequence.
             floatPosition(e, u, 32.0f, 1.0f, 150.0f);
         });
     },
     256,
     0,
     {150.0, 32.0, 1.0}},
    {"EmptyEventsPassOver",
     [](AtomWriter& w, const PositionUrids& u) {
         sequence(w, u, [&](AtomWriter& e) {
             // Each empty event still takes 16 bytes, stamp and atom header. A reader that stepped
             // on by the body size alone would never get past the first.
             for (int i = 0; i < 3; ++i) {
                 e.put(std::int64_t{0});
                 e.put(std::uint64_t{0});  // size 0, type 0
             }
             floatPosition(e, u, 16.0f, 1.0f, 120.0f);
         });
     },
     256,
     0,
     {120.0, 16.0, 1.0}},
};

// The members are built in the order they are declared, and both id sets are made from map, so map
// must stay first.
class Reader : public ::testing::TestWithParam<ReaderCase> {
  protected:
    UridTable map;
    PositionUrids u{map};
    TimeUrids urids = timeUrids(map);
};

// A mismatch in whether there is a transport ends this function, not the calling test. The frame
// is checked twice, as samplePos and as frame(), since it must hold even without a tempo. The
// comparison is exact, so expected values must be exact doubles.
void expectTracker(const TransportTracker& tracker, const Expected& expected) {
    const std::optional<TransportInfo> transport = tracker.transport();
    ASSERT_EQ(transport.has_value(), expected.tempo.has_value());
    if (transport) {
        EXPECT_EQ(transport->tempo, *expected.tempo);
        EXPECT_EQ(transport->samplePos, expected.frame);
    }
    EXPECT_EQ(tracker.frame(), expected.frame);
    EXPECT_EQ(tracker.speed(), expected.speed);
}

TEST_P(Reader, BlockLeavesTheTransport) {
    const ReaderCase& c = GetParam();
    AtomWriter w;
    c.write(w, u);
    // Exactly as large as written, so that the address sanitizer sees any read beyond it.
    std::vector<std::uint8_t> buffer = w.bytes;
    // Only -1 reports the true size. With 0 the reader has just the sequence's own size to go by.
    const std::size_t capacity =
        c.capacity < 0 ? buffer.size() : static_cast<std::size_t>(c.capacity);
    TransportTracker tracker;
    lv2::readPositions(buffer.data(), capacity, urids, c.blockFrames, tracker);
    expectTracker(tracker, c.expected);

    // The same bytes at an odd address: hosts need not align anything for this reader.
    std::vector<std::uint8_t> shifted(buffer.size() + 1);
    // The data starts at index 1, so each field that was aligned in the first read is not aligned
    // now.
    std::copy(buffer.begin(), buffer.end(), shifted.begin() + 1);
    // A fresh tracker, so that nothing left by the first read can pass for a result of the second.
    TransportTracker unaligned;
    lv2::readPositions(shifted.data() + 1, capacity, urids, c.blockFrames, unaligned);
    expectTracker(unaligned, c.expected);
}

// The case names become parts of the test names, so gtest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lv2, Reader, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderWithoutMap, TouchesNoByte) {
    // lv2apply: no urid:map, and the port points at one float. Nothing may be read from it.
    const TimeUrids none{};
    TransportTracker tracker;
    lv2::readPositions(nullptr, 0, none, 256, tracker);
    // Four bytes on the heap, less than an atom header, so under the address sanitizer a header
    // read would show. A capacity of 0 does not hold the reader back, as the cases above are read
    // with it. The zero ids must.
    auto* lone = new float(0.0f);
    lv2::readPositions(lone, 0, none, 1, tracker);
    delete lone;
    EXPECT_FALSE(tracker.transport().has_value());
}

// --- The tracker between positions --------------------------------------------------------

struct TrackerStep {
    // An empty field within the position leaves the tracker's value as it was.
    std::optional<TransportTracker::Position> position;  // applied at offset 0, if any
    std::uint32_t frames;                                // then the block runs this long
    // Compared after the position is applied and before the block's frames are added.
    Expected during;                                     // what the block ran with
};

struct TrackerCase {
    const char* name;
    std::vector<TrackerStep> steps;
};

void PrintTo(const TrackerCase& c, std::ostream* out) {
    *out << c.name;
}

using P = TransportTracker::Position;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Positions are written frame, speed, tempo, but the expected values tempo, frame, speed. Each
// expected frame is the one at its block's start: rolling from 0 through blocks of 256, 256 and
// 100 frames gives 256, 512 and 612. The frame moves on even while no tempo is known. In the last
// case a stop at 600 and a jump to 48000 come in separate positions, and the frame moves again
// only in the block after speed 1 returns.
const TrackerCase kTrackerCases[] = {
    {"RollingFrameMovesOnWithoutPositions",
     {{P{0.0, 1.0, 120.0}, 256, {120.0, 0.0, 1.0}},
      {std::nullopt, 256, {120.0, 256.0, 1.0}},
      {std::nullopt, 100, {120.0, 512.0, 1.0}},
      {std::nullopt, 1, {120.0, 612.0, 1.0}}}},
    {"StoppedFrameStays",
     {{P{1000.0, 0.0, 120.0}, 256, {120.0, 1000.0, 0.0}},
      {std::nullopt, 256, {120.0, 1000.0, 0.0}}}},
    {"PositionBeforeAnyTempoGivesNone",
     {{P{0.0, 1.0, std::nullopt}, 256, {std::nullopt, 0.0, 1.0}},
      {std::nullopt, 256, {std::nullopt, 256.0, 1.0}},
      {P{std::nullopt, std::nullopt, 90.0}, 256, {90.0, 512.0, 1.0}}}},
    {"TempoWithoutFrameStartsAtZero",
     {{P{std::nullopt, std::nullopt, 120.0}, 256, {120.0, 0.0, 0.0}},
      {std::nullopt, 256, {120.0, 0.0, 0.0}}}},
    {"PreRollFramesAreNegative",
     {{P{-768.0, 1.0, 120.0}, 512, {120.0, -768.0, 1.0}},
      {std::nullopt, 512, {120.0, -256.0, 1.0}},
      {std::nullopt, 512, {120.0, 256.0, 1.0}}}},
    {"SpeedThatIsNoNumberIsNotTaken",
     {{P{0.0, 1.0, 120.0}, 256, {120.0, 0.0, 1.0}},
      {P{std::nullopt, kNaN, std::nullopt}, 256, {120.0, 256.0, 1.0}},
      {std::nullopt, 256, {120.0, 512.0, 1.0}}}},
    {"JalvStopAndLocate",
     {{P{0.0, 1.0, 120.0}, 256, {120.0, 0.0, 1.0}},
      {std::nullopt, 256, {120.0, 256.0, 1.0}},
      {P{600.0, 0.0, std::nullopt}, 256, {120.0, 600.0, 0.0}},
      {P{48000.0, std::nullopt, std::nullopt}, 256, {120.0, 48000.0, 0.0}},
      {P{std::nullopt, 1.0, std::nullopt}, 256, {120.0, 48000.0, 1.0}},
      {std::nullopt, 256, {120.0, 48256.0, 1.0}}}},
};

class Tracker : public ::testing::TestWithParam<TrackerCase> {};

// The steps of one case share a tracker, so a wrong block can also fail those after it. The trace
// names the block.
TEST_P(Tracker, BlocksRunWithTheTransport) {
    TransportTracker tracker;
    int block = 0;
    for (const TrackerStep& step : GetParam().steps) {
        SCOPED_TRACE("block " + std::to_string(block++));
        // At offset 0 the position's frame is the block's own start, so nothing is taken off it.
        if (step.position) tracker.apply(*step.position, 0);
        expectTracker(tracker, step.during);
        // Must follow the check: it moves the frame by speed times frames, on to the start of the
        // next block.
        tracker.advance(step.frames);
    }
    // After any history, clearing must forget tempo, frame and speed alike.
    tracker.clear();
    expectTracker(tracker, {std::nullopt, 0.0, 0.0});
}

INSTANTIATE_TEST_SUITE_P(Lv2, Tracker, ::testing::ValuesIn(kTrackerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrim::lv2test
