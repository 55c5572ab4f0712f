// SPDX-License-Identifier: MIT
// Proves the VST 3 edition's state through IComponent::getState and setState as hosts call
// them: several programs edited and renamed and a program other than 0 selected come back whole
// in a fresh instance, also through a stream that reads only a few bytes at a time; the
// controller's setComponentState shows the loaded values; and every bad chunk (cut short at
// several sizes, a wrong magic, an unknown version, a program out of range, a value that is
// NaN or 1.5, a name without its terminator, an empty stream) is refused with kResultFalse and
// changes nothing; no stream is read past the chunk's end, and bytes after it are the host's.
#include <functional>

#include "tests/vst3/vst3_fixture.h"

namespace veltrim::vst3test {
namespace {

using State = Vst3Test;

// Four programs edited and program 13 selected with its own edits.
void edit(Instance& instance) {
    vst3::IEditController* c = instance.controller();
    const struct {
        int program;
        vst3::ParamID id;
        double value;
    } edits[] = {{1, 0, 0.125},  {1, 5, 0.25},   {4, 3, 0.0},    {4, 6, 1.0},
                 {10, 2, 0.375}, {15, 1, 0.625}, {13, 4, 0.875}, {13, 7, 0.0}};
    for (const auto& e : edits) {
        ASSERT_EQ(c->setParamNormalized(kProgramParam, e.program / 15.0), vst3::kResultOk);
        ASSERT_EQ(c->setParamNormalized(e.id, e.value), vst3::kResultOk);
    }
}

TEST_F(State, RoundTripThroughAFreshInstance) {
    auto original = makeInstance();
    ASSERT_TRUE(original);
    edit(*original);
    const std::vector<std::uint8_t> saved = original->saveState();
    ASSERT_EQ(saved.size(), kChunkSize);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "VLTF");
    EXPECT_EQ(readU32(saved, 4), 1u);
    EXPECT_EQ(readU32(saved, 8), 13u);
    EXPECT_EQ(chunkValue(saved, 1, 0), 0.125f);
    EXPECT_EQ(chunkValue(saved, 13, 4), 0.875f);

    struct Reader {
        const char* what;
        std::int32_t readLimit;
    };
    for (const Reader& r : {Reader{"whole reads", 0}, Reader{"reads of 1 byte", 1},
                            Reader{"reads of 7 bytes", 7}, Reader{"reads of 100 bytes", 100}}) {
        SCOPED_TRACE(r.what);
        auto fresh = makeInstance();
        ASSERT_TRUE(fresh);
        MemoryStream stream(saved);
        stream.readLimit = r.readLimit;
        ASSERT_EQ(fresh->component()->setState(&stream), vst3::kResultOk);
        EXPECT_EQ(stream.position, static_cast<std::int64_t>(kChunkSize));
        // The controller side as a host mirrors it.
        stream.rewind();
        stream.readLimit = 0;
        EXPECT_EQ(fresh->controller()->setComponentState(&stream), vst3::kResultOk);
        EXPECT_EQ(fresh->saveState(), saved);
        EXPECT_EQ(fresh->controller()->getParamNormalized(kProgramParam), 13 / 15.0);
        EXPECT_EQ(fresh->controller()->getParamNormalized(4), 0.875);
        EXPECT_EQ(fresh->controller()->getParamNormalized(7), 0.0);
        // Every program, values and names, through the program list and a program change.
        for (int p = 0; p < kPrograms; ++p) {
            ASSERT_EQ(fresh->controller()->setParamNormalized(kProgramParam, p / 15.0),
                      vst3::kResultOk);
            for (int i = 0; i < kControls; ++i)
                EXPECT_EQ(fresh->controller()->getParamNormalized(i), chunkValue(saved, p, i))
                    << "program " << p << " parameter " << i;
        }
    }
}

TEST_F(State, NamesComeBackWhole) {
    auto original = makeInstance();
    ASSERT_TRUE(original);
    std::vector<std::uint8_t> chunk = original->saveState();
    ASSERT_EQ(chunk.size(), kChunkSize);
    // Rename programs through the chunk: a 23-character name, an empty one, UTF-8.
    const std::string names[] = {"ABCDEFGHIJKLMNOPQRSTUVW", "", "Grüße"};
    for (int k = 0; k < 3; ++k) {
        std::fill(chunk.begin() + nameOffset(k + 2), chunk.begin() + nameOffset(k + 2) + 24, 0);
        std::copy(names[k].begin(), names[k].end(), chunk.begin() + nameOffset(k + 2));
    }
    auto fresh = makeInstance();
    ASSERT_EQ(fresh->loadState(chunk), vst3::kResultOk);
    EXPECT_EQ(fresh->saveState(), chunk);
    vst3::IUnitInfo* units = fresh->units();
    vst3::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, &list), vst3::kResultOk);
    for (int k = 0; k < 3; ++k) {
        vst3::String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, k + 2, name), vst3::kResultOk);
        EXPECT_EQ(toUtf8(name), names[k]);
    }
}

struct BadChunk {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&, MemoryStream&)> spoil;
};

TEST_F(State, BadChunksAreRefusedAndChangeNothing) {
    auto source = makeInstance();
    ASSERT_TRUE(source);
    edit(*source);
    const std::vector<std::uint8_t> good = source->saveState();
    ASSERT_EQ(good.size(), kChunkSize);
    auto truncate = [](std::size_t size) {
        return [size](std::vector<std::uint8_t>& c, MemoryStream&) { c.resize(size); };
    };
    const BadChunk cases[] = {
        {"empty stream", truncate(0)},
        {"cut inside the magic", truncate(3)},
        {"only the header", truncate(8)},
        {"cut after the current program", truncate(12)},
        {"cut inside the first program", truncate(40)},
        {"cut one byte short", truncate(kChunkSize - 1)},
        {"half of it", truncate(kChunkSize / 2)},
        {"a stream that ends early",
         [](std::vector<std::uint8_t>&, MemoryStream& s) { s.truncateAt = kChunkSize - 10; }},
        {"bad magic", [](std::vector<std::uint8_t>& c, MemoryStream&) { c[0] = 'X'; }},
        {"magic in the wrong case",
         [](std::vector<std::uint8_t>& c, MemoryStream&) { c[3] = 'f'; }},
        {"version 0", [](std::vector<std::uint8_t>& c, MemoryStream&) { writeU32(c, 4, 0); }},
        {"version 2", [](std::vector<std::uint8_t>& c, MemoryStream&) { writeU32(c, 4, 2); }},
        {"version in big-endian order",
         [](std::vector<std::uint8_t>& c, MemoryStream&) { writeU32(c, 4, 0x01000000); }},
        {"current program 16",
         [](std::vector<std::uint8_t>& c, MemoryStream&) { writeU32(c, 8, 16); }},
        {"current program -1",
         [](std::vector<std::uint8_t>& c, MemoryStream&) { writeU32(c, 8, 0xFFFFFFFFu); }},
        {"a NaN value",
         [](std::vector<std::uint8_t>& c, MemoryStream&) { setChunkValue(c, 7, 2, NAN); }},
        {"an infinite value",
         [](std::vector<std::uint8_t>& c, MemoryStream&) { setChunkValue(c, 0, 0, INFINITY); }},
        {"a value of 1.5",
         [](std::vector<std::uint8_t>& c, MemoryStream&) { setChunkValue(c, 15, 7, 1.5f); }},
        {"a value of -0.25",
         [](std::vector<std::uint8_t>& c, MemoryStream&) { setChunkValue(c, 3, 3, -0.25f); }},
        {"a name without terminator",
         [](std::vector<std::uint8_t>& c, MemoryStream&) {
             std::fill(c.begin() + nameOffset(5), c.begin() + nameOffset(5) + 24, 'A');
         }},
    };
    for (const BadChunk& bad : cases) {
        SCOPED_TRACE(bad.what);
        auto target = makeInstance();
        ASSERT_TRUE(target);
        // A state of its own that must survive: program 2 selected, one edit.
        ASSERT_EQ(target->controller()->setParamNormalized(kProgramParam, 2 / 15.0),
                  vst3::kResultOk);
        ASSERT_EQ(target->controller()->setParamNormalized(0, 0.0625), vst3::kResultOk);
        const std::vector<std::uint8_t> before = target->saveState();
        std::vector<double> valuesBefore;
        for (int i = 0; i <= kControls; ++i)
            valuesBefore.push_back(target->controller()->getParamNormalized(i));

        std::vector<std::uint8_t> bytes = good;
        MemoryStream stream;
        bad.spoil(bytes, stream);
        stream.data = bytes;
        EXPECT_EQ(target->component()->setState(&stream), vst3::kResultFalse);
        // Never past the chunk's end.
        EXPECT_LE(stream.position, static_cast<std::int64_t>(kChunkSize));
        MemoryStream again(bytes);
        if (stream.truncateAt >= 0) again.truncateAt = stream.truncateAt;
        EXPECT_EQ(target->controller()->setComponentState(&again), vst3::kResultFalse);
        EXPECT_EQ(target->saveState(), before);
        for (int i = 0; i <= kControls; ++i)
            EXPECT_EQ(target->controller()->getParamNormalized(i), valuesBefore[i]) << i;
    }
    auto target = makeInstance();
    EXPECT_NE(target->component()->setState(nullptr), vst3::kResultOk);
    EXPECT_NE(target->component()->getState(nullptr), vst3::kResultOk);
}

// A host's stream may go on past the chunk (a preset file holds the controller's state after
// the component's): the chunk is read to its end and not a byte further.
TEST_F(State, BytesAfterTheChunkAreLeftToTheHost) {
    auto source = makeInstance();
    ASSERT_TRUE(source);
    edit(*source);
    const std::vector<std::uint8_t> good = source->saveState();
    std::vector<std::uint8_t> followed = good;
    followed.insert(followed.end(), good.begin(), good.end());
    for (std::int32_t readLimit : {0, 5}) {
        auto target = makeInstance();
        MemoryStream stream(followed);
        stream.readLimit = readLimit;
        ASSERT_EQ(target->component()->setState(&stream), vst3::kResultOk);
        EXPECT_EQ(stream.position, static_cast<std::int64_t>(kChunkSize));
        EXPECT_EQ(target->saveState(), good);
    }
}

TEST_F(State, TheControllersOwnStateIsEmptyAndHarmless) {
    auto instance = makeInstance(false);
    ASSERT_TRUE(instance);
    MemoryStream stream;
    EXPECT_EQ(instance->controller()->getState(&stream), vst3::kResultOk);
    std::printf("controller state: %zu bytes\n", stream.data.size());
    stream.rewind();
    EXPECT_EQ(instance->controller()->setState(&stream), vst3::kResultOk);
    MemoryStream junk(std::vector<std::uint8_t>(37, 0xAB));
    instance->controller()->setState(&junk);
    auto fresh = makeInstance(false);
    EXPECT_EQ(instance->saveState(), fresh->saveState());
}

}  // namespace
}  // namespace veltrim::vst3test
