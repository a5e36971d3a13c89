/*
 * Decides microphone and speech permission from whether an input device is listed and whether a
 * speech model is installed, with no consent prompt.
 */
#include "AudioInput/PermissionRequesting.h"

#include "Foundation/Worker.h"
#include "Platform/Audio/AudioDeviceEnumerating.h"

namespace solvane {

LivePermissionRequester::LivePermissionRequester(std::shared_ptr<const AudioDeviceEnumerating> devices,
                                                 std::function<bool()> speechModelInstalled,
                                                 std::function<QCoro::Task<bool>()> deviceListKnown)
    : m_devices(std::move(devices))
    , m_speechModelInstalled(std::move(speechModelInstalled))
    , m_deviceListKnown(std::move(deviceListKnown))
{
}

QCoro::Task<bool> LivePermissionRequester::requestMicrophone()
{
    if (!m_devices)
        co_return true;
    if (m_deviceListKnown) {
        // The callable is copied so that it stays alive while this coroutine is suspended.
        const auto known = m_deviceListKnown;
        co_await known();
    }
    // Asking the sound server can take a while; not on the caller's thread.
    auto hasInput = [devices = m_devices] { return !devices->inputDevices().empty(); };
    // The answer only reflects whether an input device is listed at this moment.
    co_return co_await runOnWorker(std::move(hasInput));
}

QCoro::Task<SpeechAuthStatus> LivePermissionRequester::requestSpeechAuthorization()
{
    if (m_speechModelInstalled && !m_speechModelInstalled())
        co_return SpeechAuthStatus::denied;
    co_return SpeechAuthStatus::granted;
}

} // namespace solvane
