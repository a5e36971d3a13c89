#pragma once

#include <QCoro/QCoroTask>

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

// This desktop has no per-application consent for the microphone or speech
// recognition: both are granted. A missing or failing microphone shows up
// when recording starts.
class LivePermissionRequester final : public PermissionRequesting
{
public:
    QCoro::Task<bool> requestMicrophone() override;
    QCoro::Task<SpeechAuthStatus> requestSpeechAuthorization() override;
};

} // namespace solvane
