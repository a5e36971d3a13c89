#pragma once

#include "AIClient/AIReplyStream.h"
#include "AIClient/ProxyMode.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace solvane {

// One request to the AI proxy.
struct CompletionRequest
{
    CompletionRequest(ProxyMode mode = ProxyMode::askText, QString intent = {},
                      std::optional<QString> selection = std::nullopt,
                      std::optional<QByteArray> screenshot = std::nullopt,
                      std::optional<QString> screenshotApp = std::nullopt,
                      std::optional<QString> screenshotTitle = std::nullopt,
                      std::optional<QString> targetPersonID = std::nullopt, bool editInPlace = false)
        : mode(mode)
        , intent(std::move(intent))
        , selection(std::move(selection))
        , screenshot(std::move(screenshot))
        , screenshotApp(std::move(screenshotApp))
        , screenshotTitle(std::move(screenshotTitle))
        , targetPersonID(std::move(targetPersonID))
        , editInPlace(editInPlace)
    {
    }

    ProxyMode mode = ProxyMode::askText;
    // The request text; for a quick rewrite the selected text itself.
    QString intent;
    // The text the request refers to; absent and empty are different.
    std::optional<QString> selection;
    // JPEG bytes of the front window, with its application name and title.
    std::optional<QByteArray> screenshot;
    std::optional<QString> screenshotApp;
    std::optional<QString> screenshotTitle;
    std::optional<QString> targetPersonID;
    // The reply will replace the text it was made from: secrets and card
    // numbers travel as tokens so they can come back.
    bool editInPlace = false;
    // The request text is a secret as a whole (one word shaped like a
    // password): it travels as a secret's token and comes back restored.
    bool intentIsSecret = false;

    bool operator==(const CompletionRequest &) const = default;
};

// Streams completions from the AI proxy.
class AIStreaming
{
public:
    virtual ~AIStreaming() = default;

    // Starts the request at once and returns its reply stream without
    // waiting; never fails itself. Pieces arrive restored and in order and
    // wait in the stream until read; the stream ends normally at the end of
    // the reply or with one AIClientError. Dropping the stream cancels the
    // request. Call on the main thread.
    virtual AIReplyStream complete(const CompletionRequest &request) = 0;
};

} // namespace solvane
