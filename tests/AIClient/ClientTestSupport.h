#pragma once

#include "AIClient/AIClient.h"
#include "AIClient/FakeAccessTokenProvider.h"
#include "Masking/NLMasker.h"
#include "Platform/NaturalLanguage/FakeLanguageRecognizer.h"
#include "Platform/NaturalLanguage/FakeNameTagger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

namespace solvane::test {

// The real masker with a tagger that knows one person, so tests see exactly
// which names are masked.
inline std::shared_ptr<const Masker> makeMasker()
{
    auto record = std::make_shared<FakeNameTagger::Record>();
    std::vector<std::pair<NameTag, QString>> known{{NameTag::personalName, QStringLiteral("Ann Lee")}};
    return std::make_shared<NLMasker>([record, known] { return std::make_unique<FakeNameTagger>(known, record); },
                                      std::make_shared<FakeLanguageRecognizer>(QStringLiteral("en")));
}

// One server-sent event carrying a piece of the reply.
inline std::string deltaEvent(const QString &content)
{
    QJsonObject delta{{QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("delta"), delta}};
    QJsonObject chunk{{QStringLiteral("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact).toStdString() + "\n\n";
}

inline std::string doneEvent()
{
    return "data: [DONE]\n\n";
}

// Runs a task whose result has no default value to completion.
template<typename T>
T awaitValue(QCoro::Task<T> &&task)
{
    std::optional<T> out;
    auto run = [&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); };
    QCoro::waitFor(run());
    return std::move(*out);
}

inline QJsonObject jsonObject(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

} // namespace solvane::test
