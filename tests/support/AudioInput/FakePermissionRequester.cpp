/*
 * Answers permission requests with the decisions the test set. A held microphone request waits on
 * a Waker that answer() or the destructor fires.
 */
#include "AudioInput/FakePermissionRequester.h"

#include "Foundation/Waker.h"

namespace solvane {

FakePermissionRequester::~FakePermissionRequester()
{
    if (m_waker)
        m_waker->fire(false);
}

void FakePermissionRequester::answer()
{
    // exchange clears m_waker first, so isWaiting() turns false and a second answer() does
    // nothing.
    if (auto waker = std::exchange(m_waker, nullptr))
        waker->fire(true);
}

QCoro::Task<bool> FakePermissionRequester::requestMicrophone()
{
    ++m_microphoneRequests;
    // Read before waiting, so a change made while held does not alter this answer.
    const bool granted = m_microphone;
    if (m_hold) {
        auto waker = std::make_shared<Waker>();
        m_waker = waker;
        WakerAwaiter awaiter(waker);
        co_await awaiter;
    }
    co_return granted;
}

QCoro::Task<SpeechAuthStatus> FakePermissionRequester::requestSpeechAuthorization()
{
    co_return m_speech;
}

} // namespace solvane
