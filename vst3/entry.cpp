// SPDX-License-Identifier: MIT
// The VST 3 module's entry points and its factory: one class, "Veltrim Flanger", an audio effect
// that is its own edit controller.
#include <cstring>
#include <new>

#include "plugin/plugin_core.h"
#include "vst3/utf16.h"
#include "vst3/vst3_abi.h"
#include "vst3/vst3_ids.h"
#include "vst3/vst3_plugin.h"

#ifndef VELTRIM_VERSION_STRING
#error "VELTRIM_VERSION_STRING (the project's version) must be defined by the build"
#endif
#ifndef VELTRIM_VST3_CLASS_ID
#error "VELTRIM_VST3_CLASS_ID (the class ID in the module information) must be defined by the build"
#endif
#ifndef VELTRIM_VST3_SDK_VERSION
#error "VELTRIM_VST3_SDK_VERSION (the interface version we follow) must be defined by the build"
#endif

namespace {

using namespace vst3;

// The class ID that the module information gives (32 hex digits) is the factory's.
constexpr bool sameClassId(const char* hex, const Uid& id) {
    // Digit i belongs to byte i / 2, an even i being the high half: a byte 0x4F must be written as
    // '4', then 'F'.
    for (int i = 0; i < 32; ++i) {
        const char c = hex[i];
        // Lower-case letters give -1 and so fail the assertion below. So does the terminating zero
        // of a string that is too short, which ends the loop before it reads past the end.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0 || digit != ((id.bytes[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0xF)) return false;
    }
    // A string with more than 32 digits fails here.
    return hex[32] == 0;
}
static_assert(sameClassId(VELTRIM_VST3_CLASS_ID, veltrim::vst3ids::kClassId),
              "moduleinfo.json and the factory must name the same class");

constexpr const char* kUrl = "https://quellmar.audio";
constexpr const char* kEmail = "info@quellmar.audio";
constexpr const char* kSubCategories = "Fx|Modulation";

// N is deduced from the field, so a text is cut to the size of its own destination. The overload
// for char16_t fields lets classInfo make the same call for narrow and wide forms.
template <std::size_t N>
void copyText(char (&to)[N], const char* from) {
    // strncpy writes no terminator when the text fills the N - 1 units, hence the explicit zero
    // after it. A 64-byte field keeps at most 63 characters.
    std::strncpy(to, from, N - 1);
    to[N - 1] = 0;
}
template <std::size_t N>
void copyText(char16_t (&to)[N], const char* from) {
    // The capacity is in UTF-16 units, not bytes, and includes the terminating zero.
    veltrim::vst3text::toUtf16(from, to, N);
}

// The one class, in each form of its class information (the forms 2 and W also name its
// subcategories, vendor and versions).
template <class Info>
tresult classInfo(std::int32_t index, Info* info) {
    if (!info || index != 0) return kInvalidArgument;
    // Fields not set below, such as classFlags, thus reach the host as zero, and so do the bytes
    // behind the texts.
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, veltrim::vst3ids::kClassId.bytes, sizeof info->cid);
    info->cardinality = kManyInstances;
    copyText(info->category, kVstAudioEffectClass);
    copyText(info->name, veltrim::kEffectName);
    // PClassInfo has no sdkVersion, so for it this branch is discarded at compile time. The other
    // two forms have all four fields.
    if constexpr (requires { info->sdkVersion; }) {
        copyText(info->subCategories, kSubCategories);
        copyText(info->vendor, veltrim::kVendorName);
        copyText(info->version, VELTRIM_VERSION_STRING);
        copyText(info->sdkVersion, VELTRIM_VST3_SDK_VERSION);
    }
    return kResultOk;
}

// One factory for the module's life: a static object, so references need no counting.
class Factory final : public IPluginFactory3 {
  public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        // The four interfaces form one chain of single inheritance, so the same pointer serves for
        // each of them.
        if (FUnknown::iid.matches(iid) || IPluginFactory::iid.matches(iid) ||
            IPluginFactory2::iid.matches(iid) || IPluginFactory3::iid.matches(iid)) {
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Neither call changes anything: a host that releases the factory too often cannot destroy the
    // static object.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        copyText(info->vendor, veltrim::kVendorName);
        copyText(info->url, kUrl);
        copyText(info->email, kEmail);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    std::int32_t countClasses() override { return 1; }

    tresult getClassInfo(std::int32_t index, PClassInfo* info) override {
        return classInfo(index, info);
    }
    tresult getClassInfo2(std::int32_t index, PClassInfo2* info) override {
        return classInfo(index, info);
    }
    tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) override {
        return classInfo(index, info);
    }

    // The context is not kept, so no reference to it is taken and none has to be given back.
    tresult setHostContext(FUnknown*) override { return kResultOk; }

    tresult createInstance(const std::uint8_t* cid, const std::uint8_t* iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        // A null class ID is refused by matches itself; the interface ID needs its own test. *obj
        // is already null on this path.
        if (!veltrim::vst3ids::kClassId.matches(cid) || !iid) return kNoInterface;
        veltrim::Vst3Plugin* plugin = nullptr;
        // No exception may cross into the host, so whatever the allocation or the constructor
        // throws becomes a result code.
        try {
            plugin = new veltrim::Vst3Plugin();
        } catch (...) {
            return kOutOfMemory;
        }
        // The host's reference comes from the query; the one of creation goes.
        const tresult result = plugin->queryInterface(iid, obj);
        // This must follow the query. After a successful query the host's reference keeps the
        // object alive; after a failed one this drops the last reference.
        plugin->release();
        return result;
    }
};

Factory gFactory;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() {
    return &gFactory;
}

__attribute__((visibility("default"))) bool ModuleEntry(void*) {
    return true;
}

// There is nothing to undo: ModuleEntry sets nothing up, and the factory is a static object.
__attribute__((visibility("default"))) bool ModuleExit() {
    return true;
}

}  // extern "C"
