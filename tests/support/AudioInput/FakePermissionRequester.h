/*
 * Declares a permission requester whose answers the test sets, with a request counter and a
 * waiting flag the test can check.
 */
#pragma once

#include "AudioInput/PermissionRequesting.h"

#include <memory>

namespace solvane {

class Waker;

// Answers with a set decision; hold() keeps the microphone request waiting
// until answer().
class FakePermissionRequester final : public PermissionRequesting
{
public:
    // Fires any held waker with false, so a pending request is resumed.
    ~FakePermissionRequester() override;

    void setMicrophoneGranted(bool granted) { m_microphone = granted; }
    void setSpeechStatus(SpeechAuthStatus status) { m_speech = status; }
    // The hold stays on, so every later microphone request waits too.
    void hold() { m_hold = true; }
    void answer();

    QCoro::Task<bool> requestMicrophone() override;
    QCoro::Task<SpeechAuthStatus> requestSpeechAuthorization() override;

    int microphoneRequests() const { return m_microphoneRequests; }
    // True from the moment a held request starts waiting until answer() clears the waker.
    bool isWaiting() const { return bool(m_waker); }

private:
    // By default, both permissions are granted.
    bool m_microphone = true;
    SpeechAuthStatus m_speech = SpeechAuthStatus::granted;
    bool m_hold = false;
    std::shared_ptr<Waker> m_waker;
    int m_microphoneRequests = 0;
};

} // namespace solvane
