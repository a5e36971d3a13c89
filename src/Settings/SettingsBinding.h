#pragma once

#include <functional>
#include <memory>

namespace solvane {

// A two-way reference to a value the caller owns (usually a field of a pane
// model): controls read it when they draw and write it on every change.
template<typename T>
struct SettingsBinding
{
    std::function<T()> get;
    std::function<void(const T &)> set;

    T value() const { return get ? get() : T{}; }
    void write(const T &v) const
    {
        if (set)
            set(v);
    }

    // A binding over a value it keeps itself, for callers that only observe.
    static SettingsBinding stored(T initial = T{})
    {
        auto box = std::make_shared<T>(std::move(initial));
        return {[box] { return *box; }, [box](const T &v) { *box = v; }};
    }
};

} // namespace solvane
