// SPDX-License-Identifier: MIT
// What an LV2 host gives a plug-in, for the LV2 tests and the LV2 fuzzer: a urid:map of its own
// (a small table), an options list, the feature list, and atom sequences built byte by byte, so
// that a test can write both what real hosts send and what a broken host might.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace veltrim::lv2test {

// urid:map as a table: URID n is the n-th URI asked for, from 1. How it answers can be made
// hostile: every URI to 0 (the map failed), or every URI to the same number.
class UridTable {
  public:
    enum class Answers { Distinct, AllZero, AllOne };

    explicit UridTable(Answers answers = Answers::Distinct) : answers(answers) {
        feature.handle = this;
        feature.map = &UridTable::mapUri;
    }
    UridTable(const UridTable&) = delete;
    UridTable& operator=(const UridTable&) = delete;

    LV2_URID map(const char* uri) { return mapUri(this, uri); }
    LV2_URID_Map* lv2Map() { return &feature; }

  private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& table = *static_cast<UridTable*>(handle);
        if (table.answers == Answers::AllZero) return 0;
        if (table.answers == Answers::AllOne) return 1;
        for (std::size_t i = 0; i < table.uris.size(); ++i)
            if (table.uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        table.uris.emplace_back(uri);
        return static_cast<LV2_URID>(table.uris.size());
    }

    Answers answers;
    std::vector<std::string> uris;
    LV2_URID_Map feature{};
};

// The feature list a host hands to instantiate: urid:map and options, each optional. The
// options carry buf-size:sequenceSize when a capacity is given: as the atom:Int that LV2 asks
// for, or, from a careless host, as an atom:Long that the plug-in must not take.
class HostFeatures {
  public:
    HostFeatures(UridTable* map, std::int32_t sequenceCapacity, bool capacityAsLong = false)
        : capacity(sequenceCapacity), longCapacity(sequenceCapacity) {
        if (map) {
            mapFeature = {LV2_URID__map, map->lv2Map()};
            list.push_back(&mapFeature);
            if (sequenceCapacity != 0) {
                const LV2_URID key = map->map(LV2_BUF_SIZE__sequenceSize);
                options[0] = capacityAsLong
                                 ? LV2_Options_Option{LV2_OPTIONS_INSTANCE,
                                                      0,
                                                      key,
                                                      sizeof longCapacity,
                                                      map->map(LV2_ATOM__Long),
                                                      &longCapacity}
                                 : LV2_Options_Option{
                                       LV2_OPTIONS_INSTANCE,    0,        key, sizeof capacity,
                                       map->map(LV2_ATOM__Int), &capacity};
                optionsFeature = {LV2_OPTIONS__options, options};
                list.push_back(&optionsFeature);
            }
        }
        list.push_back(nullptr);
    }
    HostFeatures(const HostFeatures&) = delete;
    HostFeatures& operator=(const HostFeatures&) = delete;

    const LV2_Feature* const* get() const { return list.data(); }

  private:
    std::int32_t capacity;
    std::int64_t longCapacity;
    LV2_Options_Option options[2]{};  // the second entry, all zero, ends the list
    LV2_Feature mapFeature{}, optionsFeature{};
    std::vector<const LV2_Feature*> list;
};

// Writes atoms into a byte buffer as an LV2 host lays them out: headers in host byte order,
// bodies padded to 8 bytes. Every size can be overwritten afterwards, so that a test can make
// a sequence lie about itself.
class AtomWriter {
  public:
    std::vector<std::uint8_t> bytes;

    template <typename T>
    void put(const T& value) {
        // resize and memcpy rather than a range insert, on which GCC 12 warns falsely of an
        // overflow in some builds (the thread sanitizer's).
        const std::size_t at = bytes.size();
        bytes.resize(at + sizeof value);
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    void pad() {
        while (bytes.size() % 8 != 0) bytes.push_back(0);
    }
    template <typename T>
    void patch(std::size_t at, const T& value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }

    // An atom header whose size is filled in by end(); returns where the header starts.
    std::size_t begin(LV2_URID type) {
        const std::size_t at = bytes.size();
        put(std::uint32_t{0});
        put(type);
        return at;
    }
    void end(std::size_t header) {
        patch(header, static_cast<std::uint32_t>(bytes.size() - header - 8));
    }

    // A sequence header (unit 0: frames) whose size end() fills in.
    std::size_t beginSequence(LV2_URID sequenceType, LV2_URID unit = 0) {
        const std::size_t at = begin(sequenceType);
        put(unit);
        put(std::uint32_t{0});
        return at;
    }
    // An event header at `frames` and an object body (id 0) of `objectType`, as the value of an
    // atom of type `atomType` (atom:Object or atom:Blank); end() closes the object.
    std::size_t beginObjectEvent(std::int64_t frames, LV2_URID atomType, LV2_URID objectType) {
        put(frames);
        const std::size_t at = begin(atomType);
        put(std::uint32_t{0});
        put(objectType);
        return at;
    }
    // A property of an object: its key, context 0, and a value of `type` holding `value`.
    template <typename T>
    void property(LV2_URID key, LV2_URID type, const T& value) {
        put(key);
        put(std::uint32_t{0});
        put(static_cast<std::uint32_t>(sizeof value));
        put(type);
        put(value);
        pad();
    }
};

// The URIDs a host writes time:Position objects with.
struct PositionUrids {
    LV2_URID sequence, object, blank, position, frame, speed, beatsPerMinute, bar, barBeat;
    LV2_URID atomFloat, atomDouble, atomInt, atomLong, atomString, beatTime, patchGet;

    explicit PositionUrids(UridTable& map)
        : sequence(map.map(LV2_ATOM__Sequence)),
          object(map.map(LV2_ATOM__Object)),
          blank(map.map(LV2_ATOM__Blank)),
          position(map.map(LV2_TIME__Position)),
          frame(map.map(LV2_TIME__frame)),
          speed(map.map(LV2_TIME__speed)),
          beatsPerMinute(map.map(LV2_TIME__beatsPerMinute)),
          bar(map.map(LV2_TIME__bar)),
          barBeat(map.map(LV2_TIME__barBeat)),
          atomFloat(map.map(LV2_ATOM__Float)),
          atomDouble(map.map(LV2_ATOM__Double)),
          atomInt(map.map(LV2_ATOM__Int)),
          atomLong(map.map(LV2_ATOM__Long)),
          atomString(map.map(LV2_ATOM__String)),
          beatTime(map.map(LV2_ATOM__beatTime)),
          patchGet(map.map(LV2_PATCH__Get)) {}
};

// What a host's time:Position carries; fields left empty are not written.
template <typename T>
struct PositionFields {
    std::optional<T> frame, speed, beatsPerMinute;
};

// One time:Position event at `stamp` frames, its fields in bodies of `type` (atom:Float,
// Double, Int or Long), as an atom:Object or, with `atomType`, another object type.
template <typename T>
void writePosition(AtomWriter& w, const PositionUrids& u, LV2_URID type,
                   const PositionFields<T>& fields, std::int64_t stamp = 0, LV2_URID atomType = 0) {
    const std::size_t object =
        w.beginObjectEvent(stamp, atomType ? atomType : u.object, u.position);
    if (fields.frame) w.property(u.frame, type, *fields.frame);
    if (fields.speed) w.property(u.speed, type, *fields.speed);
    if (fields.beatsPerMinute) w.property(u.beatsPerMinute, type, *fields.beatsPerMinute);
    w.end(object);
}

// An object that is no position but carries a frame and a tempo under the position's keys
// (jalv sends patch:Get objects on the same port).
inline void writePatchGet(AtomWriter& w, const PositionUrids& u, float frame, float bpm) {
    const std::size_t object = w.beginObjectEvent(0, u.object, u.patchGet);
    w.property(u.frame, u.atomFloat, frame);
    w.property(u.beatsPerMinute, u.atomFloat, bpm);
    w.end(object);
}

// A whole sequence (frame-timed unless `unit` says otherwise) around what `events` writes.
template <typename Events>
void writeSequence(AtomWriter& w, const PositionUrids& u, Events&& events, LV2_URID unit = 0) {
    const std::size_t header = w.beginSequence(u.sequence, unit);
    events(w);
    w.end(header);
}

}  // namespace veltrim::lv2test
