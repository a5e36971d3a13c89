#pragma once

#include <functional>

#include <QCoro/QCoroTask>

#include <memory>

namespace solvane {

enum class SpeechAuthStatus { granted, denied, restricted, notDetermined };

// Asks for the right to record and to recognise speech before a dictation.
class PermissionRequesting
{
public:
    virtual ~PermissionRequesting() = default;
    // True when microphone access is granted.
    virtual QCoro::Task<bool> requestMicrophone() = 0;
    virtual QCoro::Task<SpeechAuthStatus> requestSpeechAuthorization() = 0;
};

class AudioDeviceEnumerating;

// This desktop has no per-application consent for the microphone or speech
// recognition. The microphone is granted while the sound server lists an
// input device (with no `devices` to ask, always; a microphone that fails to
// open shows up when recording starts); `deviceListKnown`, when given, is
// awaited first, so that the empty list of the first moments after start
// does not count. Speech recognition is granted while the speech model is
// installed (with no `speechModelInstalled`, always).
class LivePermissionRequester final : public PermissionRequesting
{
public:
    explicit LivePermissionRequester(std::shared_ptr<const AudioDeviceEnumerating> devices = {},
                                     std::function<bool()> speechModelInstalled = {},
                                     std::function<QCoro::Task<bool>()> deviceListKnown = {});
    QCoro::Task<bool> requestMicrophone() override;
    QCoro::Task<SpeechAuthStatus> requestSpeechAuthorization() override;

private:
    std::shared_ptr<const AudioDeviceEnumerating> m_devices;
    std::function<bool()> m_speechModelInstalled;
    std::function<QCoro::Task<bool>()> m_deviceListKnown;
};

} // namespace solvane
