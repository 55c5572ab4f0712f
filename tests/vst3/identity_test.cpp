// SPDX-License-Identifier: MIT
// Proves what a VST 3 host reads of the built bundle before it plays a sample: the module's
// exports (GetPluginFactory, ModuleEntry, ModuleExit and nothing else), the factory and its one
// class in all three class-info forms, what createInstance refuses, the buses, the speaker
// arrangements it takes and refuses, the sample sizes, latency, tail and the process-context
// requirements that Steinberg's validator insists on.
#include <elf.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/vst3/vst3_fixture.h"

namespace veltrim::vst3test {
namespace {

// The names the module defines in its dynamic symbol table, read from the ELF file itself.
std::vector<std::string> exportedNames(const std::string& path) {
    // A file that cannot be opened reads as zero bytes, so the size check below returns an empty
    // list and the caller's comparison with the expected names fails instead of crashing.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. The streambuf
    // iterators take raw bytes; a formatted istream_iterator would skip the ones that look like
    // white space.
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    Elf64_Ehdr header;
    if (file.size() < sizeof header) return names;
    // Headers are copied out with memcpy, here and below, because a char buffer may not be read in
    // place as a struct of another type or alignment.
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return names;
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        // The stride comes from the file's own e_shentsize: with a table at 1000 and 64-byte
        // entries, header 3 lies at 1000 + 3 * 64 = 1192.
        const std::size_t at = header.e_shoff + static_cast<std::size_t>(i) * header.e_shentsize;
        // A header that would run past the end of the file ends the walk; the names found so far
        // go back unsorted.
        if (at + sizeof section > file.size()) return names;
        std::memcpy(&section, file.data() + at, sizeof section);
        // The dynamic table is the one the loader resolves against. The ordinary symbol table
        // would also list hidden and local names, and is gone from a stripped binary.
        if (section.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strings;
        // For a symbol table, sh_link is the index of the section that holds its strings, so the
        // same address arithmetic finds that header.
        std::memcpy(&strings, file.data() + header.e_shoff + section.sh_link * header.e_shentsize,
                    sizeof strings);
        // Entry 0 of an ELF symbol table is reserved and names nothing, so the walk starts at 1: a
        // 96-byte section holds four 24-byte entries, of which 1 to 3 are looked at.
        for (std::size_t k = 1; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + section.sh_offset + k * sizeof symbol,
                        sizeof symbol);
            // Undefined entries are the module's imports, names it expects from other libraries,
            // and do not count as exports.
            if (symbol.st_shndx == SHN_UNDEF) continue;
            // These are EXPECT and not ASSERT because a fatal assertion returns void, which does
            // not compile in a function that returns a vector.
            EXPECT_EQ(ELF64_ST_TYPE(symbol.st_info), STT_FUNC);
            EXPECT_EQ(ELF64_ST_VISIBILITY(symbol.st_other), STV_DEFAULT);
            // st_name is a byte offset into the string table; the string built there ends at the
            // terminating NUL.
            names.emplace_back(file.data() + strings.sh_offset + symbol.st_name);
        }
    }
    // The linker chooses the order of the symbols, so sorting makes the result comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

using Identity = Vst3Test;

// Whole vectors are compared, so an extra export fails like a missing one. The expected names must
// stay in alphabetical order to match the sorted result.
TEST_F(Identity, ExportsOnlyTheThreeEntryPoints) {
    EXPECT_EQ(exportedNames(module->path()),
              (std::vector<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

TEST_F(Identity, FactoryAndClassInfo) {
    vst3::IPluginFactory* factory = module->factory();
    vst3::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), vst3::kResultOk);
    EXPECT_STREQ(info.vendor, "Quellmar Audio");
    EXPECT_NE(std::string(info.url).find("quellmar"), std::string::npos) << info.url;
    EXPECT_NE(std::string(info.email).find('@'), std::string::npos) << info.email;
    std::printf("factory: vendor \"%s\", url \"%s\", email \"%s\", flags %d\n", info.vendor,
                info.url, info.email, info.flags);
    ASSERT_EQ(factory->countClasses(), 1);

    vst3::PClassInfo one{};
    ASSERT_EQ(factory->getClassInfo(0, &one), vst3::kResultOk);
    EXPECT_TRUE(kClassId.matches(one.cid)) << uidText(one.cid);
    EXPECT_EQ(one.cardinality, vst3::kManyInstances);
    EXPECT_STREQ(one.category, "Audio Module Class");
    EXPECT_STREQ(one.name, "Veltrim Flanger");

    // The second interface is required, since the test stops without it; the third may be absent,
    // and its checks are then skipped.
    auto factory2 = module->factory2();
    ASSERT_TRUE(factory2);
    vst3::PClassInfo2 two{};
    ASSERT_EQ(factory2->getClassInfo2(0, &two), vst3::kResultOk);
    EXPECT_TRUE(kClassId.matches(two.cid));
    EXPECT_STREQ(two.category, "Audio Module Class");
    EXPECT_STREQ(two.name, "Veltrim Flanger");
    EXPECT_STREQ(two.subCategories, "Fx|Modulation");
    EXPECT_STREQ(two.vendor, "Quellmar Audio");
    EXPECT_STREQ(two.version, VELTRIM_VERSION);
    EXPECT_STRNE(two.sdkVersion, "");
    std::printf("class: sdkVersion \"%s\", classFlags %u\n", two.sdkVersion, two.classFlags);

    auto factory3 = module->factory3();
    if (factory3) {
        vst3::PClassInfoW wide{};
        ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), vst3::kResultOk);
        EXPECT_TRUE(kClassId.matches(wide.cid));
        // In this form name, vendor and version are UTF-16 and need converting, while
        // subCategories remains a narrow string and compares directly.
        EXPECT_EQ(toUtf8(wide.name, 64), "Veltrim Flanger");
        EXPECT_EQ(toUtf8(wide.vendor, 64), "Quellmar Audio");
        EXPECT_EQ(toUtf8(wide.version, 64), VELTRIM_VERSION);
        EXPECT_STREQ(wide.subCategories, "Fx|Modulation");
        EXPECT_EQ(factory3->setHostContext(&hostApplication), vst3::kResultOk);
    }

    // Indices past the one class.
    for (std::int32_t index : {-1, 1, 1000}) {
        EXPECT_NE(factory->getClassInfo(index, &one), vst3::kResultOk) << index;
        EXPECT_NE(factory2->getClassInfo2(index, &two), vst3::kResultOk) << index;
    }
}

TEST_F(Identity, CreateInstanceRefusesUnknownClassesAndInterfaces) {
    const vst3::Uid unknownClass = vst3::makeUid(1, 2, 3, 4);
    struct Case {
        const char* what;
        const std::uint8_t* cid;
        const std::uint8_t* iid;
        bool made;
    };
    const Case cases[] = {
        {"the class as IComponent", kClassId.bytes, vst3::IComponent::iid.bytes, true},
        {"the class as IAudioProcessor", kClassId.bytes, vst3::IAudioProcessor::iid.bytes, true},
        {"the class as IEditController", kClassId.bytes, vst3::IEditController::iid.bytes, true},
        {"the class as FUnknown", kClassId.bytes, vst3::FUnknown::iid.bytes, true},
        {"an unknown class", unknownClass.bytes, vst3::IComponent::iid.bytes, false},
        {"an interface the class lacks", kClassId.bytes, vst3::IPlugFrame::iid.bytes, false},
        {"no class", nullptr, vst3::IComponent::iid.bytes, false},
        {"no interface", kClassId.bytes, nullptr, false},
    };
    for (const Case& c : cases) {
        // Starting from a pointer that is not null makes the null check below mean something: a
        // refusal has to write null itself, not merely leave the variable alone.
        void* object = reinterpret_cast<void*>(1);
        const vst3::tresult result = module->factory()->createInstance(c.cid, c.iid, &object);
        if (c.made) {
            EXPECT_EQ(result, vst3::kResultOk) << c.what;
            // Fatal, so that release is not called through a null pointer.
            ASSERT_NE(object, nullptr) << c.what;
            // createInstance hands its caller a reference, which is given back here. The cast fits
            // whichever interface was asked for, because VST 3 interfaces all begin with
            // FUnknown's methods.
            static_cast<vst3::FUnknown*>(object)->release();
        } else {
            EXPECT_NE(result, vst3::kResultOk) << c.what;
            EXPECT_EQ(object, nullptr) << c.what;
        }
    }
    // With nowhere to store the object, the call has to report failure even though class and
    // interface are both valid.
    EXPECT_NE(
        module->factory()->createInstance(kClassId.bytes, vst3::IComponent::iid.bytes, nullptr),
        vst3::kResultOk);
}

TEST_F(Identity, OneObjectAnswersEveryInterfaceWithOneCount) {
    auto instance = makeInstance(false);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->singleObject());
    EXPECT_TRUE(instance->units());
    auto requirements = query<vst3::IProcessContextRequirements>(instance->component());
    ASSERT_TRUE(requirements);
    const std::uint32_t needs = requirements->getProcessContextRequirements();
    using R = vst3::IProcessContextRequirements;
    // Masking first lets the plug-in ask for more than these three, while comparing with the full
    // mask demands all of them; a plain test for non-zero would pass with just one.
    EXPECT_EQ(needs & (R::kNeedProjectTimeMusic | R::kNeedTempo | R::kNeedTransportState),
              R::kNeedProjectTimeMusic | R::kNeedTempo | R::kNeedTransportState)
        << needs;
    // Every interface of the object leads back to the same FUnknown.
    auto unknown = query<vst3::FUnknown>(instance->component());
    // Comparing FUnknown pointers is how a host can tell that two interfaces belong to one object,
    // so the addresses must be equal, not just valid.
    EXPECT_EQ(query<vst3::FUnknown>(instance->processor()).get(), unknown.get());
    EXPECT_EQ(query<vst3::FUnknown>(instance->controller()).get(), unknown.get());
    EXPECT_EQ(query<vst3::FUnknown>(instance->units()).get(), unknown.get());
    // Interfaces it does not have.
    EXPECT_FALSE(query<vst3::IPlugView>(instance->component()));
    EXPECT_FALSE(query<vst3::IBStream>(instance->component()));
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(instance->component()->queryInterface(vst3::IRunLoop::iid.bytes, &object),
              vst3::kNoInterface);
    EXPECT_EQ(object, nullptr);
    // A count that goes up goes down again: one more reference, one more release.
    const std::uint32_t up = instance->component()->addRef();
    // The expected count is relative because the instance holds references of its own: if addRef
    // answers 5, release must answer 4.
    EXPECT_EQ(instance->component()->release(), up - 1);
}

TEST_F(Identity, BusesLatencyTailAndSampleSizes) {
    auto instance = makeInstance(false);
    ASSERT_TRUE(instance);
    vst3::IComponent* c = instance->component();
    EXPECT_EQ(c->getBusCount(vst3::kAudio, vst3::kInput), 1);
    EXPECT_EQ(c->getBusCount(vst3::kAudio, vst3::kOutput), 1);
    EXPECT_EQ(c->getBusCount(vst3::kEvent, vst3::kInput), 0);
    EXPECT_EQ(c->getBusCount(vst3::kEvent, vst3::kOutput), 0);
    for (vst3::BusDirection direction : {vst3::kInput, vst3::kOutput}) {
        vst3::BusInfo bus{};
        ASSERT_EQ(c->getBusInfo(vst3::kAudio, direction, 0, &bus), vst3::kResultOk);
        EXPECT_EQ(bus.mediaType, vst3::kAudio);
        EXPECT_EQ(bus.direction, direction);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(bus.busType, vst3::kMain);
        EXPECT_TRUE(bus.flags & vst3::BusInfo::kDefaultActive);
        EXPECT_NE(toUtf8(bus.name), "");
        // Indices 1 and -1 sit on either side of the single valid bus, and event bus 0 must fail
        // to agree with the zero counts above.
        EXPECT_NE(c->getBusInfo(vst3::kAudio, direction, 1, &bus), vst3::kResultOk);
        EXPECT_NE(c->getBusInfo(vst3::kAudio, direction, -1, &bus), vst3::kResultOk);
        EXPECT_NE(c->getBusInfo(vst3::kEvent, direction, 0, &bus), vst3::kResultOk);
        EXPECT_EQ(c->activateBus(vst3::kAudio, direction, 0, 1), vst3::kResultOk);
        EXPECT_NE(c->activateBus(vst3::kAudio, direction, 1, 1), vst3::kResultOk);
    }
    vst3::IAudioProcessor* p = instance->processor();
    EXPECT_EQ(p->canProcessSampleSize(vst3::kSample32), vst3::kResultOk);
    EXPECT_NE(p->canProcessSampleSize(vst3::kSample64), vst3::kResultOk);
    EXPECT_EQ(p->getLatencySamples(), 0u);
    // Program 0 feeds back +70 %: a finite tail, longer than the delay line alone.
    const std::uint32_t tail = p->getTailSamples();
    EXPECT_GT(tail, 0u);
    // Checked separately because the infinite marker would also pass the test for more than zero.
    EXPECT_NE(tail, vst3::kInfiniteTail);
    // The tail grows with the feedback, either way, and stays finite: the loop's gain is kept
    // below 1.
    ASSERT_TRUE(instance->start(kRate, kMaxBlock));
    // Sends one feedback value to parameter 3 in a block of zero frames, so the parameter changes
    // without any audio passing, then reads the tail that results. Processing must have been
    // started first.
    auto tailAt = [&](double feedback) {
        ParameterChanges changes;
        changes.add(3, 0, feedback);
        StereoBlock empty(0);
        EXPECT_EQ(instance->process(empty, &changes, nullptr), vst3::kResultOk);
        return p->getTailSamples();
    };
    // Normalized 0.5 is no feedback, 1.0 is +100 % and 0.0 is -100 %. The calls run from left to
    // right on one instance.
    const std::uint32_t none = tailAt(0.5), most = tailAt(1.0), inverted = tailAt(0.0);
    std::printf("tail samples at 44.1 kHz: feedback 0 %u, +100 %% %u, -100 %% %u\n", none, most,
                inverted);
    EXPECT_LT(none, most);
    // The sign of the feedback does not alter how fast the echoes die away, so both extremes must
    // give the same tail.
    EXPECT_EQ(most, inverted);
    EXPECT_NE(most, vst3::kInfiniteTail);
}

TEST_F(Identity, SpeakerArrangements) {
    using namespace vst3::SpeakerArr;
    // An arrangement is a bit mask with one bit per speaker; 0x3F sets six bits, hence six
    // channels.
    constexpr vst3::SpeakerArrangement k51 = 0x3F;  // L R C LFE Ls Rs
    struct Case {
        const char* what;
        std::vector<vst3::SpeakerArrangement> in, out;
        bool taken;
    };
    const Case cases[] = {
        {"stereo to stereo", {kStereo}, {kStereo}, true},
        {"mono to mono", {kMono}, {kMono}, false},
        {"stereo to mono", {kStereo}, {kMono}, false},
        {"mono to stereo", {kMono}, {kStereo}, false},
        {"5.1 to 5.1", {k51}, {k51}, false},
        {"no buses", {}, {}, false},
        {"two inputs", {kStereo, kStereo}, {kStereo}, false},
        {"empty arrangements", {kEmpty}, {kEmpty}, false},
    };
    auto instance = makeInstance(false);
    ASSERT_TRUE(instance);
    vst3::IAudioProcessor* p = instance->processor();
    for (const Case& c : cases) {
        // The rows are const and the call takes pointers to non-const arrangements, so it works on
        // copies.
        auto in = c.in;
        auto out = c.out;
        // Empty lists go in as null with a count of 0, which the "no buses" row uses to check that
        // null is refused and not read.
        const vst3::tresult result =
            p->setBusArrangements(in.empty() ? nullptr : in.data(), static_cast<int>(in.size()),
                                  out.empty() ? nullptr : out.data(), static_cast<int>(out.size()));
        EXPECT_EQ(result == vst3::kResultOk, c.taken) << c.what << ": " << result;
        // Refused or not, the buses stay stereo.
        for (vst3::BusDirection direction : {vst3::kInput, vst3::kOutput}) {
            // Starts at 0, which is not stereo, so a call that answers success without writing
            // still fails the comparison.
            vst3::SpeakerArrangement arrangement = 0;
            EXPECT_EQ(p->getBusArrangement(direction, 0, &arrangement), vst3::kResultOk);
            EXPECT_EQ(arrangement, kStereo) << c.what;
            vst3::BusInfo bus{};
            // The result needs no check of its own: bus is zeroed, so a failed call that writes
            // nothing shows 0 channels below.
            instance->component()->getBusInfo(vst3::kAudio, direction, 0, &bus);
            EXPECT_EQ(bus.channelCount, 2) << c.what;
        }
    }
    vst3::SpeakerArrangement arrangement = 0;
    EXPECT_NE(p->getBusArrangement(vst3::kInput, 1, &arrangement), vst3::kResultOk);
}

// The rows bracket the accepted range: 8000 and 768000 Hz are taken, 1000 Hz and 1e7 Hz refused.
// NaN has its own row because it compares false with any limit, so a check written as "below the
// minimum or above the maximum" would let it in. The last row pairs a good rate with 64-bit
// samples, so the sample size alone must cause the refusal.
TEST_F(Identity, SetupProcessingTakesTheEngineRatesOnly) {
    struct Case {
        double rate;
        std::int32_t sampleSize;
        bool taken;
    };
    const Case cases[] = {
        {44100.0, vst3::kSample32, true},   {48000.0, vst3::kSample32, true},
        {8000.0, vst3::kSample32, true},    {192000.0, vst3::kSample32, true},
        {768000.0, vst3::kSample32, true},  {0.0, vst3::kSample32, false},
        {-44100.0, vst3::kSample32, false}, {1000.0, vst3::kSample32, false},
        {NAN, vst3::kSample32, false},      {INFINITY, vst3::kSample32, false},
        {1e7, vst3::kSample32, false},      {44100.0, vst3::kSample64, false},
    };
    auto instance = makeInstance(false);
    ASSERT_TRUE(instance);
    for (const Case& c : cases) {
        // The initializers follow the struct's order: process mode, sample size, largest block,
        // rate.
        vst3::ProcessSetup setup{vst3::kRealtime, c.sampleSize, 1024, c.rate};
        EXPECT_EQ(instance->processor()->setupProcessing(&setup) == vst3::kResultOk, c.taken)
            << c.rate << " Hz, sample size " << c.sampleSize;
    }
}

}  // namespace
}  // namespace veltrim::vst3test
