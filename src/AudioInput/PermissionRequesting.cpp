#include "AudioInput/PermissionRequesting.h"

namespace solvane {

QCoro::Task<bool> LivePermissionRequester::requestMicrophone()
{
    co_return true;
}

QCoro::Task<SpeechAuthStatus> LivePermissionRequester::requestSpeechAuthorization()
{
    co_return SpeechAuthStatus::granted;
}

} // namespace solvane
