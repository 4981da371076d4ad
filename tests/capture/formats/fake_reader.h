#pragma once
// A synchronous source reader for the negotiation tests: native types by index,
// a current type, a converter that accepts chosen subtypes, and knobs for the
// refusals a real device gives. Every set and selection is recorded.

#include "capture/media_ports.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ls::test {

inline MediaType video(const Guid& subtype, std::uint32_t width, std::uint32_t height, std::uint32_t num,
                       std::uint32_t den = 1) {
    MediaType type;
    type.major_type = media_type_video;
    type.subtype = subtype;
    type.frame_size = pack_pair(width, height);
    if (num != 0 || den != 0) type.frame_rate = pack_pair(num, den);
    return type;
}

struct Selection {
    StreamId stream;
    bool selected;
    bool operator==(const Selection&) const = default;
};

class FakeReader : public SourceReader {
public:
    explicit FakeReader(std::vector<MediaType> types) : types_(std::move(types)) {}

    // --- knobs ---
    // Answers past the list: nothing, with this code.
    Hresult end_hr = hresult(0xC00D36B3); // MF_E_NO_MORE_TYPES
    // Every native type lookup fails with this code when it is negative.
    Hresult fetch_hr = hr_ok;
    // Keeps answering with a copy of the last type, forever.
    bool endless = false;
    // Native types of these subtypes are refused.
    std::vector<Guid> refused_native;
    // A native type whose size or rate was changed is refused.
    bool refuse_modified = false;
    // Subtypes the converter produces from a type built from scratch.
    std::vector<Guid> conversions;
    // A type built from scratch cannot be made: setting one answers with this
    // code, unbuilt (when negative).
    Hresult build_hr = hr_ok;
    // Replaces what current_type() answers.
    std::optional<std::optional<MediaType>> current_override;

    // --- record ---
    std::vector<MediaType> set_calls;     // every set_current_type, accepted or not
    std::vector<Selection> selections;
    std::uint32_t fetches = 0;

    TypeLookup native_type(std::uint32_t index) override {
        ++fetches;
        Hresult code = hr_ok;
        std::optional<MediaType> type;
        if (failed(fetch_hr)) {
            code = fetch_hr;
        } else if (index < types_.size()) {
            type = types_[index];
        } else if (endless && !types_.empty()) {
            type = types_.back();
        } else {
            code = end_hr;
        }
        if (type) type->origin = std::make_shared<const std::uint32_t>(index < types_.size() ? index : 0u);
        return {code, type};
    }

    TypeSet set_current_type(const MediaType& type) override {
        set_calls.push_back(type);
        if (!type.origin && failed(build_hr)) return {build_hr, false};
        if (type.origin) {
            const auto index = *static_cast<const std::uint32_t*>(type.origin.get());
            const MediaType& native = types_.at(index);
            if (std::find(refused_native.begin(), refused_native.end(), type.subtype.value_or(Guid{})) !=
                refused_native.end()) {
                return {invalid_type, true};
            }
            if (refuse_modified && (type.frame_size != native.frame_size || type.frame_rate != native.frame_rate)) {
                return {invalid_type, true};
            }
            current_ = type;
            return {};
        }
        // A conversion request: the output keeps the native colour description.
        if (!current_ || !type.subtype ||
            std::find(conversions.begin(), conversions.end(), *type.subtype) == conversions.end()) {
            return {invalid_type, true};
        }
        MediaType output = *current_;
        output.subtype = type.subtype;
        output.frame_size = type.frame_size;
        output.origin.reset();
        current_ = output;
        return {};
    }

    std::optional<MediaType> current_type() override {
        if (current_override) return *current_override;
        return current_;
    }

    Hresult select_stream(StreamId stream, bool selected) override {
        selections.push_back({stream, selected});
        return hr_ok;
    }
    Hresult read_sample() override { return hr_ok; }
    Hresult flush() override { return hr_ok; }

    static constexpr Hresult invalid_type = hresult(0xC00D36B4); // MF_E_INVALIDMEDIATYPE

private:
    std::vector<MediaType> types_;
    std::optional<MediaType> current_;
};

} // namespace ls::test
