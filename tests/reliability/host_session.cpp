// SPDX-License-Identifier: MIT
#include "tests/reliability/host_session.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plugin/parameters.h"
#include "tests/reliability/session_input.h"
#include "vst2/aeffect.h"
#include "vst2/aplugin.h"

namespace veltrim::reliability {
namespace {

using vst2::AEffect;
using vst2::VstInt32;
using vst2::VstIntPtr;

constexpr int kLastOpcode = 80;
// Bounds a session whose input is long: the loop in run() stops after this many steps even if
// bytes remain.
constexpr int kMaxSteps = 1024;
constexpr int kMaxBlockFrames = 8192;
// Keeps one input cheap enough for thousands of executions per second.
constexpr long kMaxFramesPerSession = 1L << 18;
// Far larger than a program name may be, so an overlong name is caught by the length check instead
// of running past the buffer.
constexpr std::size_t kTextBuffer = 256;

// Double versions for the tempo and position tables; the rate table takes the float constants kNaN
// and kInf.
constexpr double kInfD = std::numeric_limits<double>::infinity();
constexpr double kNaND = std::numeric_limits<double>::quiet_NaN();

// Host sample rates: none, negative, NaN, infinities, far too low and far too high, the usual.
const float kInterestingRates[] = {
    0.0f,
    -44100.0f,
    kNaN,
    kInf,
    -kInf,
    1.0f,
    1000.0f,
    1788.0f,
    1789.0f,
    1800.0f,
    1801.0f,
    8000.0f,
    11025.0f,
    22050.0f,
    44099.0f,
    44100.0f,
    48000.0f,
    88200.0f,
    96000.0f,
    192000.0f,
    384000.0f,
    768000.0f,
    3.2e6f,
    3.3e6f,
    1e7f,
    std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::max(),
};

const double kInterestingTempos[] = {
    0.0,    -0.0,  -120.0, kNaND, kInfD, -kInfD, 1e308,
    1e-300, 0.75,  1.0,    1.5,   60.0,  120.0,  174.0,
    256.0,  257.0, 300.0,  768.0, 800.0, 1e6,    std::numeric_limits<double>::denorm_min(),
};

// Includes 2^53, where a double can no longer take a step of 1: 9007199254740992.0 + 1.0 gives the
// same value back. A position that moves on by frames meets rounding there.
const double kInterestingPositions[] = {
    0.0,
    -1.0,
    44100.0,
    1e9,
    -1e9,
    9007199254740992.0,
    -9007199254740992.0,
    1e18,
    -1e18,
    1e300,
    -1e300,
    kNaND,
    kInfD,
    -kInfD,
    4294967296.0,
    0.5,
};

// Values a host may put in `value`, `index` and the program number.
const VstIntPtr kInterestingValues[] = {
    0,
    1,
    2,
    -1,
    7,
    8,
    15,
    16,
    17,
    255,
    1024,
    65536,
    std::numeric_limits<VstInt32>::max(),
    std::numeric_limits<VstInt32>::min(),
    static_cast<VstIntPtr>(std::numeric_limits<VstInt32>::min()) - 1,
    static_cast<VstIntPtr>(std::numeric_limits<VstInt32>::max()) + 1,
    static_cast<VstIntPtr>(std::numeric_limits<VstInt32>::min()) + 16,
    std::numeric_limits<VstIntPtr>::max(),
    std::numeric_limits<VstIntPtr>::min(),
};

// Has to come before any strlen on a buffer the plug-in filled, since strlen on unterminated text
// would read past its end.
bool terminatedWithin(const char* buffer, std::size_t size) {
    return std::memchr(buffer, 0, size) != nullptr;
}

class Session;
// The host callback is a plain function with no user pointer, so it finds its session here. Being
// thread-local, it is null on any other thread, and the callback then answers 0 for rate and time.
thread_local Session* activeSession = nullptr;

// Plays one host against one plug-in instance at a time. The input bytes choose the steps and
// their arguments, fail() keeps the first broken check, and the callback answers from hostRate,
// timeMode and timeInfo, which the steps change. The order in which bytes are read is the input
// format: reading one more, one fewer or in another order gives every saved input a different
// meaning.
class Session {
  public:
    explicit Session(ByteReader& input) : in(input) {}
    ~Session() { destroy(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string run() {
        // Set before create() and cleared only after destroy(), because the plug-in may call the
        // host back while it is built or closed.
        activeSession = this;
        create();
        for (int step = 0; step < kMaxSteps && failure.empty() && !in.exhausted(); ++step) {
            runStep();
            // Runs after each step that held, so a parameter pushed out of range is reported right
            // after the step that did it.
            if (failure.empty()) checkParameters();
        }
        // Closing here and not only in the destructor lets a wrong answer to effClose still reach
        // the returned failure.
        destroy();
        activeSession = nullptr;
        return failure;
    }

  private:
    static VstIntPtr callback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/,
                              VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) {
        Session* session = activeSession;
        switch (opcode) {
            case vst2::audioMasterVersion:
                return 2400;
            // The range test comes before the cast because converting a NaN, an infinity or a
            // float too large for the integer type is undefined. A rate of -44100 passes and is
            // answered as it is.
            case vst2::audioMasterGetSampleRate:
                // Hosts answer an integer rate; the plug-in does not use it.
                return session && std::isfinite(session->hostRate) &&
                               std::fabs(session->hostRate) < 1e15f
                           ? static_cast<VstIntPtr>(session->hostRate)
                           : 0;
            case vst2::audioMasterGetBlockSize:
                return 1024;
            // Hands out a pointer into the session itself, so later steps change what the plug-in
            // reads through it. In mode 0 the answer is a null pointer, as from a host without
            // time information.
            case vst2::audioMasterGetTime:
                return session && session->timeMode != 0
                           ? reinterpret_cast<VstIntPtr>(&session->timeInfo)
                           : 0;
            default:
                return 0;
        }
    }

    // Later failures are often results of the first one, so only the first is kept.
    void fail(const std::string& what) {
        if (failure.empty()) failure = what;
    }

    // As `main` does: ask the host for its version, then build the instance.
    void create() {
        if (callback(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return;
        // No delete matches this new: the instance is given up through effClose in destroy().
        auto* plugin = new APlugin(&Session::callback);
        effect = plugin->getAeffect();
        if (effect->magic != vst2::kEffectMagic || effect->numParams != kNumParams ||
            effect->numPrograms != kNumPrograms || !effect->dispatcher || !effect->process ||
            !effect->processReplacing || !effect->setParameter || !effect->getParameter)
            fail("the plug-in record is incomplete after construction");
        // A new instance starts with a fresh host state. The rectangle is forgotten too, since its
        // address need only stay the same within one instance. framesProcessed is left alone, so
        // reopening the plug-in does not renew the frame budget.
        hostRate = 44100.0f;
        timeMode = 0;
        lastRect = nullptr;
    }

    void destroy() {
        // Makes a second call harmless: run() closes the instance first, and the destructor then
        // finds nothing to do.
        if (!effect) return;
        const VstIntPtr answer = effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
        // Cleared before the answer is checked, because the record must not be used again after
        // effClose.
        effect = nullptr;
        if (answer != 1) fail("effClose did not answer 1");
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    float pickFloat() { return pickControlFloat(in); }

    // Mixes small numbers, edge values and raw 64-bit patterns. A first byte of 21 gives 21 % 20 -
    // 2 = -1, bytes from 96 to 191 pick from the table, and the rest read eight more bytes.
    VstIntPtr pickValue() {
        const std::uint8_t how = in.u8();
        if (how < 96) return static_cast<VstIntPtr>(how % 20) - 2;  // -2..17
        if (how < 192) return pickFrom(in, kInterestingValues);
        return static_cast<VstIntPtr>(in.u64());
    }

    VstInt32 pickIndex() {
        const std::uint8_t how = in.u8();
        if (how < 160) return static_cast<VstInt32>(how % 12) - 2;  // -2..9
        // The cast cuts table values down to 32 bits. With a 64-bit VstIntPtr its largest value
        // becomes -1 and its smallest becomes 0, so this branch also yields ordinary indexes.
        if (how < 224) return static_cast<VstInt32>(pickFrom(in, kInterestingValues));
        return static_cast<VstInt32>(in.u32());
    }

    // Seven of eight first bytes pick a listed rate; the others turn four raw bytes into any
    // float, NaN and denormals included.
    float pickRate() {
        const std::uint8_t how = in.u8();
        if (how < 224) return pickFrom(in, kInterestingRates);
        return floatFromBits(in.u32());
    }

    double pickTempo() {
        const std::uint8_t how = in.u8();
        if (how < 192) return pickFrom(in, kInterestingTempos);
        // Gives tempos from 0 to 4095.9375 in sixteenths: 1920 becomes 120.0.
        if (how < 224) return static_cast<double>(in.u16()) / 16.0;
        return doubleFromBits(in.u64());
    }

    double pickPosition() {
        const std::uint8_t how = in.u8();
        if (how < 160) return pickFrom(in, kInterestingPositions);
        // Multiples of 64 samples, up to about 2.7e11, which a double holds exactly.
        if (how < 224) return static_cast<double>(in.u32()) * 64.0;
        return doubleFromBits(in.u64());
    }

    // A text of up to a few hundred bytes from the input, always terminated.
    std::vector<char> pickText() {
        // Lengths run from 0 to 400, so both empty texts and texts far longer than a program name
        // occur.
        const std::size_t length = in.u16() % 401;
        std::vector<char> text(length + 1, 0);
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t c = in.u8();
            // A zero byte would end the text early, so a letter chosen by position replaces it: at
            // index 27 that is 'b'. The text's strlen is therefore the length drawn above.
            text[i] = static_cast<char>(c != 0 ? c : 'a' + static_cast<int>(i % 26));
        }
        return text;
    }

    void runStep() {
        // Selectors 3 and 4 both process audio, which gives that step about twice the weight of
        // the others.
        const int selector = in.u8() % 12;
        if (tracing) std::fprintf(stderr, "step %d\n", selector);
        switch (selector) {
            case 0:
                anyOpcode();
                break;
            case 1:
                setParameterStep();
                break;
            case 2:
                getParameterStep();
                break;
            case 3:
            case 4:
                processStep();
                break;
            case 5:
                transportStep();
                break;
            case 6:
                sampleRateStep();
                break;
            case 7:
                programStep();
                break;
            case 8:
                programNameStep();
                break;
            case 9:
                editorStep();
                break;
            case 10:
                textStep();
                break;
            case 11:
                // One in four of these steps closes the plug-in and builds a new one in
                // mid-session; the others switch the mains with any value, not just 0 and 1.
                if (in.u8() % 4 == 0) {
                    destroy();
                    create();
                } else {
                    dispatch(vst2::effMainsChanged, 0, pickValue(), nullptr, 0.0f);
                }
                break;
        }
    }

    // Any opcode from 0 to 80 with any index, value and opt, and a buffer of the kind the
    // opcode takes.
    void anyOpcode() {
        // The modulus makes 80 itself reachable. Opcode, index, value and opt are read before the
        // switch, so every opcode starts from the same byte layout and its case reads only what it
        // needs beyond that.
        const VstInt32 opcode = in.u8() % (kLastOpcode + 1);
        const VstInt32 index = pickIndex();
        VstIntPtr value = pickValue();
        const float opt = pickFloat();
        switch (opcode) {
            case vst2::effClose:
                // The instance is gone afterwards; a host then makes a new one.
                destroy();
                create();
                return;
            case vst2::effEditOpen: {
                // Without a display the editor cannot open; any window id must be survived.
                const auto window = static_cast<std::uintptr_t>(in.u32());
                dispatch(opcode, index, value, reinterpret_cast<void*>(window), opt);
                return;
            }
            case vst2::effSetProgramName:
            case vst2::effCanDo:
            case vst2::effString2Parameter:
            case vst2::effVendorSpecific: {
                std::vector<char> text = pickText();
                dispatch(opcode, index, value, text.data(), opt);
                return;
            }
            case vst2::effEditGetRect: {
                vst2::ERect* rect = nullptr;
                // The rectangle is looked at only when the plug-in claims to have given one; an
                // answer of 0 leaves the pointer unchecked.
                if (dispatch(opcode, index, value, &rect, opt) != 0) checkRect(rect);
                return;
            }
            case vst2::effGetChunk: {
                void* chunk = nullptr;
                const VstIntPtr size = dispatch(opcode, index, value, &chunk, opt);
                if (size != 0) fail("effGetChunk answered a chunk although programs are no chunks");
                return;
            }
            case vst2::effSetChunk: {
                // Sizes run from 0 to 256. The true size replaces the picked value in the call, so
                // the plug-in is never told of more bytes than the zero-filled buffer has.
                const std::size_t size = static_cast<std::size_t>(in.u16() % 257);
                auto data = std::make_unique<char[]>(size + 1);
                dispatch(opcode, index, static_cast<VstIntPtr>(size), data.get(), opt);
                return;
            }
            case vst2::effGetInputProperties:
            case vst2::effGetOutputProperties: {
                auto pin = std::make_unique<vst2::VstPinProperties>();
                // The label is checked only after a non-zero answer, and against the size of its
                // own field, so a text running on into the next field counts as unterminated.
                if (dispatch(opcode, index, value, pin.get(), opt) != 0 &&
                    !terminatedWithin(pin->label, sizeof pin->label))
                    fail("a pin label is not terminated inside its field");
                return;
            }
            case vst2::effSetSpeakerArrangement:
            case vst2::effGetSpeakerArrangement: {
                // Both `value` and `ptr` are arrangements (or pointers to them) here.
                auto first = std::make_unique<char[]>(kTextBuffer);
                auto second = std::make_unique<char[]>(kTextBuffer);
                std::memset(first.get(), 0, kTextBuffer);
                std::memset(second.get(), 0, kTextBuffer);
                // The picked value is dropped here: the plug-in may follow `value` as a pointer,
                // so it has to point at real memory.
                value = reinterpret_cast<VstIntPtr>(first.get());
                dispatch(opcode, index, value, second.get(), opt);
                return;
            }
            case vst2::effSetSampleRate:
                // The host's own rate follows the one sent, and does so before the call, so a
                // callback during the dispatch already sees the new rate. The opcode then takes
                // the common path below.
                hostRate = opt;
                break;
            case vst2::effSetBlockSizeAndSampleRate:
                hostRate = opt;
                break;
            default:
                break;
        }
        // Every other opcode: a zeroed text-sized buffer, as generous hosts pass.
        auto buffer = std::make_unique<char[]>(kTextBuffer);
        std::memset(buffer.get(), 0, kTextBuffer);
        const VstIntPtr answer = dispatch(opcode, index, value, buffer.get(), opt);
        // The buffer starts zeroed, so an opcode that writes nothing passes; this fails only when
        // all 256 bytes were overwritten without a zero.
        if (!terminatedWithin(buffer.get(), kTextBuffer))
            fail("opcode " + std::to_string(opcode) + " left its text unterminated");
        if (opcode == vst2::effGetProgramName || opcode == vst2::effGetProgramNameIndexed)
            checkProgramNameFits(buffer.get());
        // Holds whatever index, value and opt came with the opcode, as the answer must always name
        // an existing program.
        if (opcode == vst2::effGetProgram && (answer < 0 || answer >= kNumPrograms))
            fail("effGetProgram answered " + std::to_string(answer));
    }

    void checkRect(const vst2::ERect* rect) {
        if (!rect) {
            fail("effEditGetRect answered 1 with no rectangle");
            return;
        }
        // Equal edges pass: an empty rectangle is allowed, a reversed one is not.
        if (rect->bottom < rect->top || rect->right < rect->left)
            fail("effEditGetRect gave a rectangle of negative size");
        // A host may keep the pointer from an earlier call, so within one instance each answer
        // must give the same address.
        if (lastRect && rect != lastRect) fail("effEditGetRect moved its rectangle");
        lastRect = rect;
    }

    void checkProgramNameFits(const char* name) {
        const std::size_t length = std::strlen(name);
        // The terminator needs a place too: 23 characters fit a 24-byte buffer, 24 do not.
        if (length >= static_cast<std::size_t>(vst2::kVstMaxProgNameLen))
            fail("a program name of " + std::to_string(length) + " characters overflows a host's " +
                 "24-byte buffer");
    }

    void setParameterStep() {
        const std::uint8_t how = in.u8();
        // Mostly indexes from -1 to 8, to hit real parameters often and step just outside them;
        // the remaining bytes go through the wider pickIndex().
        const VstInt32 index = how < 224 ? static_cast<VstInt32>(how % 10) - 1 : pickIndex();
        const float value = pickFloat();
        // Read before the write, for the case below in which an invalid index must change nothing.
        const float before = effect->getParameter(effect, index);
        effect->setParameter(effect, index, value);
        if (index < 0 || index >= kNumParams) {
            // NaN never equals itself, so two NaN answers are explicitly taken as unchanged.
            if (effect->getParameter(effect, index) != before &&
                !(std::isnan(before) && std::isnan(effect->getParameter(effect, index))))
                fail("setParameter with index " + std::to_string(index) + " changed a value");
            return;
        }
        // The comparisons are ordered so that NaN fails both and is expected as 0. For example 1.5
        // and infinity give 1, -0.25 gives 0, and 0.3 is kept exactly.
        const float expected = value > 1.0f ? 1.0f : (value >= 0.0f ? value : 0.0f);
        const float stored = effect->getParameter(effect, index);
        // Written as a negated equality, so that a stored NaN fails as well.
        if (!(stored == expected))
            fail("setParameter(" + std::to_string(index) + ", " + std::to_string(value) +
                 ") stored " + std::to_string(stored));
    }

    void getParameterStep() {
        const VstInt32 index = pickIndex();
        const float value = effect->getParameter(effect, index);
        // Applies to invalid indexes too: their answer must also lie in [0, 1]. The negated form
        // makes NaN fail.
        if (!(value >= 0.0f && value <= 1.0f))
            fail("getParameter(" + std::to_string(index) + ") answered " + std::to_string(value));
    }

    void checkParameters() {
        for (VstInt32 i = 0; i < kNumParams; ++i) {
            const float value = effect->getParameter(effect, i);
            if (!(value >= 0.0f && value <= 1.0f)) {
                fail("parameter " + std::to_string(i) + " holds " + std::to_string(value));
                return;
            }
        }
    }

    void processStep() {
        // One byte sets the shape of the block. Bit 0 chooses process over processReplacing, bit 1
        // makes input and output share buffers, bits 2 to 4 all set pass null buffers, and bit 5
        // limits the block to 64 frames.
        const std::uint8_t flags = in.u8();
        const bool accumulate = (flags & 1) != 0;
        const bool inPlace = (flags & 2) != 0;
        const bool noBuffers = (flags & 0x1C) == 0x1C;
        const std::uint16_t sizeBits = in.u16();
        int frames = (flags & 0x20) ? sizeBits % 65 : sizeBits % (kMaxBlockFrames + 1);
        // Negative counts need both top flag bits and the top size bit. With flags 0xE0 and size
        // bits 0x8001, 32769 % 65 is 9, so the plug-in is asked for -9 frames.
        if ((flags & 0xC0) == 0xC0 && (sizeBits & 0x8000)) frames = -frames;
        if (frames > 0) {
            // The budget of 262144 frames covers 32 blocks of 8192. The block that crosses it is
            // shortened, and after that a step with a positive count ends here without calling the
            // plug-in.
            const long left = kMaxFramesPerSession - framesProcessed;
            if (left <= 0) return;
            if (frames > left) frames = static_cast<int>(left);
            framesProcessed += frames;
        }
        // At least one cell even for empty or negative blocks, so there are real buffers to pass
        // and something to compare afterwards.
        const std::size_t cells = frames > 0 ? static_cast<std::size_t>(frames) : 1;

        // Exactly sized buffers, so that any access past the block is an overrun.
        std::vector<float> inL(cells, 0.0f), inR(cells, 0.0f);
        fillSignal(in, inL, inR, frames > 0 ? frames : 0);
        bool sane = true;
        // Remembers whether the whole input passes isSane, because the signal may hold values for
        // which no finite output is demanded. It must be worked out before the call, as in-place
        // processing overwrites the input.
        for (std::size_t i = 0; i < cells; ++i) sane = sane && isSane(inL[i]) && isSane(inR[i]);

        // Gives the outputs known content before an accumulating call; 1e-40f among the choices is
        // a denormal float. When processing in place these buffers are not passed on, but the byte
        // is read all the same.
        const float prefill = accumulate ? pickFrom(in, kPrefills) : 0.0f;
        std::vector<float> outL(cells, prefill), outR(cells, prefill);
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        if (inPlace) {
            outputs[0] = inL.data();
            outputs[1] = inR.data();
        }
        // Taken after the in-place switch, so the copies hold what is really in the buffers the
        // plug-in may write to.
        const std::vector<float> beforeL(outputs[0], outputs[0] + cells);
        const std::vector<float> beforeR(outputs[1], outputs[1] + cells);

        float** hostInputs = noBuffers ? nullptr : inputs;
        float** hostOutputs = noBuffers ? nullptr : outputs;
        if (accumulate)
            effect->process(effect, hostInputs, hostOutputs, frames);
        else
            effect->processReplacing(effect, hostInputs, hostOutputs, frames);
        // Moves on only after the call, so the block has seen the position of its first frame and
        // the next one continues from its end.
        if (timeMode == 3 && frames > 0) timeInfo.samplePos += frames;

        if (tracing) {
            float peak = 0.0f;
            bool finite = true;
            for (int i = 0; i < frames && !noBuffers; ++i) {
                finite = finite && std::isfinite(outputs[0][i]) && std::isfinite(outputs[1][i]);
                peak =
                    std::fmax(peak, std::fmax(std::fabs(outputs[0][i]), std::fabs(outputs[1][i])));
            }
            std::fprintf(stderr, "  %s %d frames, input %s, output %s, peak %g\n",
                         accumulate ? "process" : "processReplacing", frames,
                         sane ? "sane" : "not sane", finite ? "finite" : "NOT FINITE", peak);
        }
        if (frames <= 0 || noBuffers) {
            // Compares bytes and not floats: a NaN left in place counts as unchanged, while 0.0
            // turned into -0.0 counts as a write.
            if (std::memcmp(beforeL.data(), outputs[0], cells * sizeof(float)) != 0 ||
                std::memcmp(beforeR.data(), outputs[1], cells * sizeof(float)) != 0)
                fail("a block without frames or buffers wrote into the outputs");
            return;
        }
        // From here on only the finite-output rule is left, and it is not applied to a block whose
        // input was not sane.
        if (!sane) return;
        for (int i = 0; i < frames; ++i) {
            if (!std::isfinite(outputs[0][i]) || !std::isfinite(outputs[1][i])) {
                fail("a block of finite input gave a non-finite output at frame " +
                     std::to_string(i) + " of " + std::to_string(frames) +
                     (accumulate ? " (process)" : " (processReplacing)"));
                return;
            }
        }
    }

    static constexpr float kPrefills[] = {0.0f, 0.25f, -1.0f, 1e-40f};

    void transportStep() {
        timeMode = in.u8() % 4;  // 0: the host gives no time information
        // Clears the fields of the previous transport, so that nothing old shows through when the
        // host gives time information again.
        timeInfo = {};
        if (timeMode == 0) return;
        timeInfo.tempo = pickTempo();
        timeInfo.samplePos = pickPosition();
        timeInfo.sampleRate = hostRate;
        // Random flags in mode 2 may leave tempo or transport unmarked although the fields are
        // filled; the other modes always mark the tempo valid and the transport playing.
        timeInfo.flags = timeMode == 2 ? static_cast<VstInt32>(in.u32())
                                       : vst2::kVstTempoValid | vst2::kVstTransportPlaying;
    }

    void sampleRateStep() {
        const float rate = pickRate();
        hostRate = rate;
        // Sends the rate through either of the two opcodes that carry it, the second with any
        // block size in `value`.
        if (in.u8() & 1)
            dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
        else
            dispatch(vst2::effSetBlockSizeAndSampleRate, 0, pickValue(), nullptr, rate);
    }

    void programStep() {
        const VstIntPtr program = pickValue();
        const VstIntPtr before = dispatch(vst2::effGetProgram, 0, 0, nullptr, 0.0f);
        dispatch(vst2::effSetProgram, 0, program, nullptr, 0.0f);
        const VstIntPtr after = dispatch(vst2::effGetProgram, 0, 0, nullptr, 0.0f);
        const bool valid = program >= 0 && program < kNumPrograms;
        // An invalid number must leave the program as it was. The comparison uses the full width:
        // with a 64-bit VstIntPtr its smallest value is 0 in the low 32 bits, but must not select
        // program 0.
        if (after != (valid ? program : before))
            fail("effSetProgram(" + std::to_string(program) + ") left program " +
                 std::to_string(after) + ", was " + std::to_string(before));
    }

    void programNameStep() {
        std::vector<char> name = pickText();
        dispatch(vst2::effSetProgramName, 0, 0, name.data(), 0.0f);
        auto buffer = std::make_unique<char[]>(kTextBuffer);
        std::memset(buffer.get(), 0, kTextBuffer);
        dispatch(vst2::effGetProgramName, 0, 0, buffer.get(), 0.0f);
        if (!terminatedWithin(buffer.get(), kTextBuffer)) {
            fail("effGetProgramName left its text unterminated");
            // Leaves before the strlen calls below, which need terminated text.
            return;
        }
        checkProgramNameFits(buffer.get());
        // The name reads back as given, cut to what a host's buffer holds.
        const std::size_t kept =
            std::min<std::size_t>(std::strlen(name.data()), vst2::kVstMaxProgNameLen - 1);
        // A name of 40 characters must come back as its first 23, and an empty one as empty. The
        // length is compared first, so trailing extra characters fail too.
        if (std::strlen(buffer.get()) != kept || std::memcmp(buffer.get(), name.data(), kept) != 0)
            fail("a program name did not read back as given");
        // Every program's name stays readable and fits.
        for (VstInt32 p = 0; p < kNumPrograms && failure.empty(); ++p) {
            // Zeroed for each program, so a name left from the previous one cannot stand in for
            // text that was not written.
            std::memset(buffer.get(), 0, kTextBuffer);
            if (dispatch(vst2::effGetProgramNameIndexed, p, 0, buffer.get(), 0.0f) != 1)
                fail("effGetProgramNameIndexed(" + std::to_string(p) + ") did not answer 1");
            else if (!terminatedWithin(buffer.get(), kTextBuffer))
                fail("effGetProgramNameIndexed left its text unterminated");
            else
                checkProgramNameFits(buffer.get());
        }
    }

    void editorStep() {
        // Open, idle and close come in any order and without pairing, so the plug-in meets a close
        // without an open and repeated opens.
        switch (in.u8() % 6) {
            case 0: {
                vst2::ERect* rect = nullptr;
                if (dispatch(vst2::effEditGetRect, 0, 0, &rect, 0.0f) != 0) checkRect(rect);
                break;
            }
            case 1:
                dispatch(vst2::effEditOpen, 0, 0,
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(in.u32())), 0.0f);
                break;
            case 2:
                dispatch(vst2::effEditIdle, 0, 0, nullptr, 0.0f);
                break;
            case 3:
                dispatch(vst2::effEditClose, 0, 0, nullptr, 0.0f);
                break;
            case 4:
                dispatch(in.u8() & 1 ? vst2::effEditKeyDown : vst2::effEditKeyUp, pickIndex(),
                         pickValue(), nullptr, pickFloat());
                break;
            case 5:
                dispatch(vst2::effSetEditKnobMode, 0, pickValue(), nullptr, 0.0f);
                break;
        }
    }

    // The three parameter texts into exactly sized buffers of a generous host.
    void textStep() {
        // One index serves all three texts and may be negative or past the last parameter; even
        // then the answer must be 0 and the text terminated.
        const VstInt32 index = pickIndex();
        const VstInt32 opcodes[] = {vst2::effGetParamLabel, vst2::effGetParamDisplay,
                                    vst2::effGetParamName};
        for (VstInt32 opcode : opcodes) {
            auto buffer = std::make_unique<char[]>(kTextBuffer);
            std::memset(buffer.get(), 0, kTextBuffer);
            if (dispatch(opcode, index, 0, buffer.get(), 0.0f) != 0)
                fail("a parameter text opcode answered other than 0");
            if (!terminatedWithin(buffer.get(), kTextBuffer))
                fail("a parameter text is not terminated inside the buffer");
        }
    }

    // Only a reference, so the reader must outlive the session.
    ByteReader& in;
    // Looked up once per session; any value, even an empty one, turns tracing on.
    const bool tracing = std::getenv("VELTRIM_SESSION_TRACE") != nullptr;
    AEffect* effect = nullptr;
    std::string failure;
    // Counts over the whole session, across closed and reopened instances.
    long framesProcessed = 0;
    const vst2::ERect* lastRect = nullptr;

    // What this host answers.
    float hostRate = 44100.0f;
    int timeMode = 0;  // 0 none, 1 playing, 2 random flags, 3 playing and moving on
    vst2::VstTimeInfo timeInfo{};
};

}  // namespace

// Changes the environment of the whole process, so it belongs before the first session, where both
// the fuzzer's initialisation and the corpus test call it.
void prepareProcessForSessions() {
    // The sessions open editors with made-up window ids: no display may be reachable.
    unsetenv("DISPLAY");
    readDecimalSeparator();
}

std::string runHostSession(const std::uint8_t* data, std::size_t size) {
    ByteReader input(data, size);
    // Declared after the reader it refers to, so it is destroyed first.
    Session session(input);
    return session.run();
}

}  // namespace veltrim::reliability
