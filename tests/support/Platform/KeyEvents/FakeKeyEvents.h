#pragma once

#include "Platform/KeyEvents/KeyEvents.h"

#include <QList>
#include <functional>
#include <optional>

namespace solvane {

// Records the chords posted and lets a test play the target application:
// `onPost` runs for each chord before post() returns.
class FakeKeyEvents final : public KeyEvents
{
public:
    QCoro::Task<Result<Unit, KeyEventError>> post(KeyChord chord, CancellationToken token = {}) override;

    // Every later post fails with `error` (without recording the chord).
    void failWith(std::optional<KeyEventError> error) { m_failure = error; }
    void setOnPost(std::function<void(const KeyChord &)> handler) { m_onPost = std::move(handler); }

    const QList<KeyChord> &posted() const { return m_posted; }
    void clear() { m_posted.clear(); }

private:
    QList<KeyChord> m_posted;
    std::optional<KeyEventError> m_failure;
    std::function<void(const KeyChord &)> m_onPost;
};

} // namespace solvane
