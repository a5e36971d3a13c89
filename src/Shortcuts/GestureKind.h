#pragma once

#include <cstdint>
#include <initializer_list>

namespace solvane {

// What the gesture watcher can be told to recognise.
enum class GestureKind : uint8_t {
    quickRewrite, // the double tap; also whether a first release may wait for a second tap
    audio,        // the hold (and so audioBegin)
    text,         // the single tap
};

// A set of gesture kinds.
class GestureKinds
{
public:
    constexpr GestureKinds() = default;
    constexpr GestureKinds(std::initializer_list<GestureKind> kinds)
    {
        for (GestureKind kind : kinds)
            insert(kind);
    }

    static constexpr GestureKinds all() { return {GestureKind::quickRewrite, GestureKind::audio, GestureKind::text}; }

    constexpr bool contains(GestureKind kind) const { return (m_bits & bit(kind)) != 0; }
    constexpr void insert(GestureKind kind) { m_bits |= bit(kind); }
    constexpr void remove(GestureKind kind) { m_bits &= uint8_t(~bit(kind)); }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr bool operator==(const GestureKinds &) const = default;

private:
    static constexpr uint8_t bit(GestureKind kind) { return uint8_t(1u << uint8_t(kind)); }
    uint8_t m_bits = 0;
};

} // namespace solvane
