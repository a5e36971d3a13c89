#pragma once

#include "Platform/Speech/SpeechEngine.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace solvane {

// A speech engine that "hears" a script: once an utterance has decoded a given
// number of samples, its hypothesis becomes the scripted text. Records which
// threads called it. Safe to inspect from the test while a decoder thread
// drives it.
class FakeSpeechEngine final : public SpeechEngine
{
public:
    FakeSpeechEngine();

    // After `samples` samples of an utterance, the hypothesis is `text`.
    void hear(qsizetype samples, QString text);
    // The final transcript; by default the last hypothesis.
    void setFinal(QString text);
    void setInstalledLocales(QStringList locales);
    void setLoadFailure(QString description);
    void setProcessFailure(QString description);
    // load() waits until releaseLoad().
    void holdLoad();
    void releaseLoad();

    QStringList installedLocales() const override;
    Result<Unit, SpeechEngineError> load() override;
    bool isLoaded() const override;
    void unload() override;
    Result<Unit, SpeechEngineError> startUtterance() override;
    Result<Unit, SpeechEngineError> process(const qint16 *samples, qsizetype count) override;
    QString hypothesis() const override;
    Result<QString, SpeechEngineError> endUtterance() override;

    int loadCalls() const;
    int unloadCalls() const;
    int utterancesStarted() const;
    int utterancesEnded() const;
    bool isLoading() const;
    // Samples decoded in all utterances, and the sizes of the process() calls.
    qsizetype processedSamples() const;
    std::vector<qsizetype> processSizes() const;
    // Every thread that loaded or decoded.
    std::vector<std::thread::id> workThreads() const;

private:
    QString hypothesisLocked() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_loadReleased;
    std::vector<std::pair<qsizetype, QString>> m_script;
    std::optional<QString> m_final;
    QStringList m_locales{QStringLiteral("en-US")};
    std::optional<QString> m_loadFailure;
    std::optional<QString> m_processFailure;
    bool m_holdLoad = false;
    bool m_loading = false;
    bool m_loaded = false;
    bool m_inUtterance = false;
    qsizetype m_utteranceSamples = 0;
    qsizetype m_processedSamples = 0;
    std::vector<qsizetype> m_processSizes;
    int m_loadCalls = 0;
    int m_unloadCalls = 0;
    int m_started = 0;
    int m_ended = 0;
    std::vector<std::thread::id> m_threads;
};

} // namespace solvane
