// SPDX-License-Identifier: MIT
// Proves that the VST 3 edition's parameters are the VST 2 edition's: for every parameter the
// title, units, flags, steps and default against the VST 2 library loaded in the same process;
// the value text of a table of values in both Sync. states, character for character; that the
// controller inverts its own texts; the program list (sixteen names through IUnitInfo), the
// Program parameter's texts, a program change that sets the eight values of that program, and
// the output parameter changes that tell the host of them.
#include <algorithm>
#include <array>

#include "tests/vst3/vst3_fixture.h"

namespace veltrim::vst3test {
namespace {

using Info = vst3::ParameterInfo;

vst3::ParameterInfo parameterInfo(Instance& instance, int index) {
    vst3::ParameterInfo info{};
    EXPECT_EQ(instance.controller()->getParameterInfo(index, &info), vst3::kResultOk) << index;
    return info;
}

using Parameters = Vst3Test;

TEST_F(Parameters, EveryParameterAsTheVst2EditionNamesIt) {
    auto instance = makeInstance(false);
    auto vst2 = makeVst2();
    ASSERT_TRUE(instance);
    ASSERT_EQ(instance->controller()->getParameterCount(), kControls + 1);
    for (int i = 0; i < kControls; ++i) {
        SCOPED_TRACE(i);
        const vst3::ParameterInfo info = parameterInfo(*instance, i);
        EXPECT_EQ(info.id, static_cast<vst3::ParamID>(i));
        EXPECT_EQ(toUtf8(info.title), vst2->parameterName(i));
        EXPECT_EQ(toUtf8(info.units), vst2->parameterLabel(i));
        const bool isSwitch = i == 6 || i == 7;  // Spread, Sync.
        EXPECT_EQ(info.stepCount, isSwitch ? 1 : 0);
        EXPECT_EQ(info.flags, Info::kCanAutomate);
        // The default is program 0's value, which a new VST 2 instance holds.
        EXPECT_EQ(info.defaultNormalizedValue, static_cast<double>(vst2->getParameter(i)));
        EXPECT_EQ(instance->controller()->getParamNormalized(i), info.defaultNormalizedValue);
        EXPECT_EQ(info.unitId, vst3::kRootUnitId);
    }
    const vst3::ParameterInfo program = parameterInfo(*instance, kControls);
    EXPECT_EQ(program.id, kProgramParam);
    EXPECT_EQ(toUtf8(program.title), "Program");
    EXPECT_EQ(program.stepCount, kPrograms - 1);
    EXPECT_EQ(program.flags & (Info::kIsProgramChange | Info::kIsList),
              Info::kIsProgramChange | Info::kIsList);
    EXPECT_EQ(program.flags & (Info::kIsHidden | Info::kIsReadOnly | Info::kIsBypass), 0);
    EXPECT_EQ(program.defaultNormalizedValue, 0.0);
    std::printf("Program: flags 0x%x, unit %d\n", program.flags, program.unitId);

    vst3::ParameterInfo none{};
    for (int index : {-1, kControls + 1, 1000})
        EXPECT_NE(instance->controller()->getParameterInfo(index, &none), vst3::kResultOk);
}

// The values the texts are compared at: both ends, the middle, the steps of the sync note
// values, values on either side of one half (the Sync. switch) and odd ones.
const float kTextValues[] = {0.0f,        1e-7f, 0.01f,      0.1f,       0.125f,      0.2f,
                             0.25f,       0.3f,  0.3333333f, 0.375f,     0.49999997f, 0.5f,
                             0.50000006f, 0.6f,  0.625f,     0.7f,       0.75f,       0.8f,
                             0.875f,      0.9f,  0.99f,      0.9999999f, 1.0f};

// Both editions in the same state: Sync. as given, and the value under test set in both. The
// VST 2 edition's Rate text in sync mode shows the note that its engine runs at, so a short block
// at 120 bpm follows each change there.
class ValueTexts : public Vst3Test {
  protected:
    void SetUp() override {
        instance = makeInstance();
        vst2 = makeVst2();
        ASSERT_TRUE(instance);
    }
    void setBoth(int index, float value, bool processVst3 = true) {
        vst2->setParameter(index, value);
        ASSERT_EQ(instance->controller()->setParamNormalized(index, value), vst3::kResultOk);
        StereoBlock block(16);
        vst2->setTransport(120.0, 0.0, true);
        vst2->processReplacing(block.inL.data(), block.inR.data(), block.outL.data(),
                               block.outR.data(), block.frames());
        vst3::ProcessContext context = makeContext(kRate, 120.0, 0.0, true);
        if (processVst3) {
            ASSERT_EQ(instance->process(block, nullptr, &context), vst3::kResultOk);
        }
    }
    // The texts of parameter `index` at every value of the table, in both Sync. states.
    int compare(int index) {
        int compared = 0;
        for (float sync : {0.0f, 1.0f}) {
            if (index != 7) setBoth(7, sync);
            for (float v : kTextValues) {
                setBoth(index, v);
                EXPECT_EQ(instance->parameterString(index, v), vst2->parameterDisplay(index))
                    << "parameter " << index << " at " << v << " with Sync. " << sync;
                ++compared;
            }
        }
        return compared;
    }
    std::unique_ptr<Instance> instance;
    std::unique_ptr<host::HostedPlugin> vst2;
};

TEST_F(ValueTexts, TheSixKnobsShowTheVst2Display) {
    int compared = 0;
    for (int i = 0; i < 6; ++i) compared += compare(i);
    std::printf("compared %d value texts with the VST 2 edition's\n", compared);
    // Ids that do not exist.
    vst3::String128 text{};
    EXPECT_NE(instance->controller()->getParamStringByValue(9, 0.5, text), vst3::kResultOk);
    EXPECT_NE(instance->controller()->getParamStringByValue(0xFFFFFFFFu, 0.5, text),
              vst3::kResultOk);
}

// A host asks for the text of values that the plug-in does not hold (an automation lane, a
// slider being dragged): the text is that value's, whatever the engine runs at.
TEST_F(ValueTexts, RateTextIsTheValuesNoteNotTheEnginesCurrentOne) {
    setBoth(7, 1.0f);  // Sync. on
    setBoth(1, 0.6f);
    for (float v : kTextValues) {
        setBoth(1, v, false);  // the VST 2 edition's engine takes v; the VST 3 one does not
        EXPECT_EQ(instance->parameterString(1, v), vst2->parameterDisplay(1)) << v;
    }
}

// The VST 2 edition shows no text for Spread and Sync.
TEST_F(ValueTexts, TheSwitchesShowTheVst2Display) {
    compare(6);
    compare(7);
}

TEST_F(Parameters, TextsReadBackAsTheirValues) {
    auto instance = makeInstance(false);
    ASSERT_TRUE(instance);
    vst3::IEditController* controller = instance->controller();
    int inverted = 0, refused = 0;
    for (int i = 0; i < kControls; ++i) {
        for (float v : kTextValues) {
            const std::string text = instance->parameterString(i, v);
            std::u16string wide = toUtf16(text);
            double back = -1.0;
            if (controller->getParamValueByString(i, wide.data(), &back) != vst3::kResultOk) {
                ++refused;
                continue;
            }
            ++inverted;
            // The text may round: its value shows the same text again.
            EXPECT_EQ(instance->parameterString(i, back), text) << i << " at " << v;
            EXPECT_GE(back, 0.0);
            EXPECT_LE(back, 1.0);
        }
    }
    std::printf("texts inverted: %d, refused: %d\n", inverted, refused);
    std::u16string nonsense = u"not a number";
    double value = -1.0;
    EXPECT_NE(controller->getParamValueByString(0, nonsense.data(), &value), vst3::kResultOk);
}

TEST_F(Parameters, PlainAndNormalizedRoundTrip) {
    auto instance = makeInstance(false);
    ASSERT_TRUE(instance);
    vst3::IEditController* controller = instance->controller();
    for (int i = 0; i <= kControls; ++i) {
        const int steps = parameterInfo(*instance, i).stepCount;
        // A stepped parameter's plain values are its steps: the round trip holds on them.
        for (double v : {0.0, 0.25, 0.5, 1.0}) {
            const double onStep = steps > 0 ? std::round(v * steps) / steps : v;
            const double plain = controller->normalizedParamToPlain(i, onStep);
            EXPECT_NEAR(controller->plainParamToNormalized(i, plain), onStep, 1e-12) << i;
        }
    }
}

TEST_F(Parameters, ProgramListThroughUnitInfo) {
    auto instance = makeInstance(false);
    auto vst2 = makeVst2();
    ASSERT_TRUE(instance && instance->units());
    vst3::IUnitInfo* units = instance->units();
    ASSERT_EQ(units->getUnitCount(), 1);
    vst3::UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, &unit), vst3::kResultOk);
    EXPECT_EQ(unit.id, vst3::kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, vst3::kNoParentUnitId);
    ASSERT_EQ(units->getProgramListCount(), 1);
    vst3::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, &list), vst3::kResultOk);
    EXPECT_EQ(list.programCount, kPrograms);
    EXPECT_EQ(unit.programListId, list.id);
    EXPECT_NE(units->getProgramListInfo(1, &list), vst3::kResultOk);

    for (int p = 0; p < kPrograms; ++p) {
        vst3::String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, p, name), vst3::kResultOk) << p;
        const std::optional<std::string> want = vst2->programNameIndexed(p);
        ASSERT_TRUE(want);
        EXPECT_EQ(toUtf8(name), *want) << p;
        // The Program parameter's texts are the names.
        EXPECT_EQ(instance->parameterString(kProgramParam, p / 15.0), *want) << p;
        EXPECT_NE(units->hasProgramPitchNames(list.id, p), vst3::kResultOk);
    }
    vst3::String128 name{};
    for (int p : {-1, kPrograms, 1000})
        EXPECT_NE(units->getProgramName(list.id, p, name), vst3::kResultOk) << p;
    EXPECT_NE(units->getProgramName(list.id + 1, 0, name), vst3::kResultOk);
    EXPECT_EQ(units->getSelectedUnit(), vst3::kRootUnitId);
}

TEST_F(Parameters, ProgramChangeSetsThatProgramsValues) {
    auto instance = makeInstance();
    auto vst2 = makeVst2();
    ASSERT_TRUE(instance);
    vst3::IEditController* controller = instance->controller();
    for (int p : {9, 3, 15, 0, 11}) {
        SCOPED_TRACE(p);
        vst2->setProgram(p);
        // From the host's controller side (the parameter list, a program menu) ...
        ASSERT_EQ(controller->setParamNormalized(kProgramParam, p / 15.0), vst3::kResultOk);
        EXPECT_EQ(controller->getParamNormalized(kProgramParam), p / 15.0);
        for (int i = 0; i < kControls; ++i)
            EXPECT_EQ(controller->getParamNormalized(i), vst2->getParameter(i)) << i;
    }
    // ... and from the processor side, as automation in a block.
    for (int p : {6, 12}) {
        SCOPED_TRACE(p);
        vst2->setProgram(p);
        ParameterChanges changes;
        changes.add(kProgramParam, 0, p / 15.0);
        StereoBlock block(64);
        ASSERT_EQ(instance->process(block, &changes, nullptr), vst3::kResultOk);
        auto state = instance->saveState();
        ASSERT_EQ(state.size(), kChunkSize);
        EXPECT_EQ(readU32(state, 8), static_cast<std::uint32_t>(p));
        for (int i = 0; i < kControls; ++i)
            EXPECT_EQ(chunkValue(state, p, i), vst2->getParameter(i)) << i;
    }
}

// A program change moves the eight values; the host learns them from the output parameter
// changes of the block that made the change, or of the next block when it chose the program on
// its own thread.
TEST_F(Parameters, ProgramChangesReportTheNewValuesAsOutputChanges) {
    auto instance = makeInstance();
    auto vst2 = makeVst2();
    ASSERT_TRUE(instance);
    auto reported = [&](ParameterChanges& out, int program, std::int32_t offset) {
        vst2->setProgram(program);
        for (int i = 0; i < kControls; ++i) {
            SCOPED_TRACE(i);
            const auto queue = std::find_if(out.queues.begin(), out.queues.end(),
                                            [i](const auto& q) { return q->id == unsigned(i); });
            ASSERT_NE(queue, out.queues.end());
            ASSERT_FALSE((*queue)->points.empty());
            EXPECT_EQ((*queue)->points.back().offset, offset);
            EXPECT_EQ((*queue)->points.back().value, vst2->getParameter(i));
        }
    };
    struct Case {
        const char* what;
        int program;
        bool inBlock;
        std::int32_t offset;
    };
    for (const Case& c :
         {Case{"automated at offset 100", 9, true, 100}, Case{"automated at offset 0", 4, true, 0},
          Case{"chosen through the controller", 11, false, 0}}) {
        SCOPED_TRACE(c.what);
        ParameterChanges in, out;
        if (c.inBlock)
            in.add(kProgramParam, c.offset, c.program / 15.0);
        else
            ASSERT_EQ(instance->controller()->setParamNormalized(kProgramParam, c.program / 15.0),
                      vst3::kResultOk);
        StereoBlock block(256);
        vst3::ProcessData data{};
        vst3::AudioBusBuffers inBus{}, outBus{};
        float* ins[2] = {block.inL.data(), block.inR.data()};
        float* outs[2] = {block.outL.data(), block.outR.data()};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = ins;
        outBus.channelBuffers32 = outs;
        data.numSamples = block.frames();
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &in;
        data.outputParameterChanges = &out;
        ASSERT_EQ(instance->processor()->process(&data), vst3::kResultOk);
        reported(out, c.program, c.offset);
        // Reported once: the next block has nothing to say.
        ParameterChanges none, after;
        data.inputParameterChanges = &none;
        data.outputParameterChanges = &after;
        ASSERT_EQ(instance->processor()->process(&data), vst3::kResultOk);
        EXPECT_TRUE(after.queues.empty());
    }
}

TEST_F(Parameters, EditsStayInTheirProgram) {
    auto instance = makeInstance(false);
    ASSERT_TRUE(instance);
    vst3::IEditController* controller = instance->controller();
    ASSERT_EQ(controller->setParamNormalized(kProgramParam, 2 / 15.0), vst3::kResultOk);
    ASSERT_EQ(controller->setParamNormalized(1, 0.125), vst3::kResultOk);
    ASSERT_EQ(controller->setParamNormalized(kProgramParam, 5 / 15.0), vst3::kResultOk);
    EXPECT_NE(controller->getParamNormalized(1), 0.125);
    ASSERT_EQ(controller->setParamNormalized(kProgramParam, 2 / 15.0), vst3::kResultOk);
    EXPECT_EQ(controller->getParamNormalized(1), 0.125);
    // Values outside 0..1 are clamped; NaN is either clamped to 0 or refused.
    for (auto [given, stored] : {std::pair{-1.0, 0.0}, {2.0, 1.0}, {NAN, 0.0}}) {
        const double before = controller->getParamNormalized(0);
        const vst3::tresult result = controller->setParamNormalized(0, given);
        EXPECT_EQ(controller->getParamNormalized(0), result == vst3::kResultOk ? stored : before)
            << given << " answered " << result;
    }
}

}  // namespace
}  // namespace veltrim::vst3test
