// SPDX-License-Identifier: MIT
// Proves that the VST 3 edition takes its calls on the threads Ardour 7 uses: process on the
// engine's thread while the host's own thread sets values and programs through the controller,
// reads their texts, saves and loads the state, and asks for the tail, as Ardour's GUI thread
// does while the session plays. Under the thread sanitizer (scripts/tsan) any data race between
// the two fails the test; in every build, the output stays finite and the state whole.
#include <atomic>
#include <thread>

#include "tests/vst3/vst3_fixture.h"

namespace veltrim::vst3test {
namespace {

using Concurrency = Vst3Test;

TEST_F(Concurrency, ControllerCallsWhileTheEngineProcesses) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};

    std::thread engine([&] {
        StereoBlock block(256);
        long position = 0;
        ParameterChanges changes;
        while (!stop.load()) {
            fillSignal(block, position);
            changes.clear();
            // Automation from the engine's side too, with a program change now and then.
            changes.add(2, 17, (blocks % 7) / 7.0);
            if (blocks % 50 == 49) changes.add(kProgramParam, 100, (blocks / 50 % 16) / 15.0);
            vst3::ProcessContext context = makeContext(kRate, 120.0, position, true);
            instance->process(block, &changes, &context);
            for (int i = 0; i < block.frames(); ++i)
                if (!std::isfinite(block.outL[i]) || !std::isfinite(block.outR[i])) finite = false;
            position += block.frames();
            ++blocks;
        }
    });

    vst3::IEditController* controller = instance->controller();
    for (int round = 0; round < 4000 || blocks.load() < 1000; ++round) {
        controller->setParamNormalized(round % kControls, (round % 11) / 10.0);
        if (round % 40 == 0)
            controller->setParamNormalized(kProgramParam, (round / 40 % 16) / 15.0);
        instance->parameterString(round % (kControls + 1), 0.25);
        controller->getParamNormalized(round % (kControls + 1));
        instance->processor()->getTailSamples();
        if (round % 25 == 0) {
            const std::vector<std::uint8_t> state = instance->saveState();
            EXPECT_EQ(state.size(), kChunkSize);
            EXPECT_EQ(instance->loadState(state), vst3::kResultOk);
        }
        vst3::String128 name{};
        instance->units()->getProgramName(0, round % kPrograms, name);
    }
    stop = true;
    engine.join();
    EXPECT_TRUE(finite.load());
    std::printf("%d blocks processed beside the controller's calls\n", blocks.load());
}

}  // namespace
}  // namespace veltrim::vst3test
