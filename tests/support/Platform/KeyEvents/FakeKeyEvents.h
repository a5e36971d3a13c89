#pragma once

#include "Platform/KeyEvents/KeyEvents.h"
#include "Platform/KeyEvents/KeyboardHold.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

namespace solvane {

// Records the chords posted and lets a test play the target application:
// `onPost` runs for each chord before post() returns. With a keyboard hold
// it lets go of the hold around each chord, as the real one does.
class FakeKeyEvents final : public KeyEvents
{
public:
    QCoro::Task<Result<Unit, KeyEventError>> post(KeyChord chord, CancellationToken token = {}) override;

    // Every later post fails with `error` (without recording the chord).
    void failWith(std::optional<KeyEventError> error) { m_failure = error; }
    void setOnPost(std::function<void(const KeyChord &)> handler) { m_onPost = std::move(handler); }
    void setHold(std::shared_ptr<KeyboardHold> hold) { m_hold = std::move(hold); }
    // Whether the hold still held the keyboard when each chord went out.
    const QList<bool> &heldWhilePosting() const { return m_heldWhilePosting; }

    const QList<KeyChord> &posted() const { return m_posted; }
    void clear() { m_posted.clear(); }

private:
    QList<KeyChord> m_posted;
    QList<bool> m_heldWhilePosting;
    std::shared_ptr<KeyboardHold> m_hold;
    std::optional<KeyEventError> m_failure;
    std::function<void(const KeyChord &)> m_onPost;
};

} // namespace solvane
