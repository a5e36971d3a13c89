/*
 * Scripted speech engine whose state sits behind one mutex, so worker threads and the test can
 * share it. Tests script hypotheses by sample count with hear(), set an optional final text and
 * failures, and can keep load() blocked on a condition variable until releaseLoad().
 * startUtterance() needs a loaded engine, and process() and endUtterance() need an open utterance.
 * The hypothesis is the scripted text with the largest threshold reached by the current
 * utterance's samples. Counters and the threads that called load() or process() are recorded for
 * assertions.
 */
#include "Platform/Speech/FakeSpeechEngine.h"

#include <algorithm>

namespace solvane {

namespace {

void noteThread(std::vector<std::thread::id> &threads)
{
    const auto id = std::this_thread::get_id();
    // Each thread id is kept once, in order of first use.
    if (std::find(threads.begin(), threads.end(), id) == threads.end())
        threads.push_back(id);
}

} // namespace

FakeSpeechEngine::FakeSpeechEngine() = default;

void FakeSpeechEngine::hear(qsizetype samples, QString text)
{
    std::lock_guard lock(m_mutex);
    m_script.emplace_back(samples, std::move(text));
    // Kept sorted by threshold so hypothesisLocked() ends on the last reached entry.
    std::sort(m_script.begin(), m_script.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

void FakeSpeechEngine::setFinal(QString text)
{
    std::lock_guard lock(m_mutex);
    m_final = std::move(text);
}

void FakeSpeechEngine::setInstalledLocales(QStringList locales)
{
    std::lock_guard lock(m_mutex);
    m_locales = std::move(locales);
}

void FakeSpeechEngine::setLoadFailure(QString description)
{
    std::lock_guard lock(m_mutex);
    m_loadFailure = std::move(description);
}

void FakeSpeechEngine::setProcessFailure(QString description)
{
    std::lock_guard lock(m_mutex);
    m_processFailure = std::move(description);
}

void FakeSpeechEngine::holdLoad()
{
    std::lock_guard lock(m_mutex);
    m_holdLoad = true;
}

void FakeSpeechEngine::releaseLoad()
{
    {
        std::lock_guard lock(m_mutex);
        m_holdLoad = false;
    }
    // Notifying after unlocking lets the woken load() take the mutex straight away.
    m_loadReleased.notify_all();
}

QStringList FakeSpeechEngine::installedLocales() const
{
    std::lock_guard lock(m_mutex);
    return m_locales;
}

Result<Unit, SpeechEngineError> FakeSpeechEngine::load()
{
    std::unique_lock lock(m_mutex);
    noteThread(m_threads);
    // A repeated load succeeds without counting, though its thread is still noted.
    if (m_loaded)
        return Unit{};
    ++m_loadCalls;
    m_loading = true;
    // The wait releases the mutex while blocked, so isLoading() and the other getters still answer
    // during a held load.
    m_loadReleased.wait(lock, [this] { return !m_holdLoad; });
    m_loading = false;
    // A failed load leaves m_loaded false, so the next load() waits again and counts again.
    if (m_loadFailure)
        return Result<Unit, SpeechEngineError>(SpeechEngineError{*m_loadFailure});
    m_loaded = true;
    return Unit{};
}

bool FakeSpeechEngine::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

void FakeSpeechEngine::unload()
{
    std::lock_guard lock(m_mutex);
    if (!m_loaded)
        return;
    ++m_unloadCalls;
    m_loaded = false;
    // Unloading also abandons an open utterance, so a later process() or endUtterance() fails.
    m_inUtterance = false;
}

Result<Unit, SpeechEngineError> FakeSpeechEngine::startUtterance()
{
    std::lock_guard lock(m_mutex);
    if (!m_loaded)
        return Result<Unit, SpeechEngineError>(SpeechEngineError{QStringLiteral("not loaded")});
    ++m_started;
    m_inUtterance = true;
    // Each utterance starts its hypothesis from zero samples, while processedSamples() keeps the
    // total across utterances.
    m_utteranceSamples = 0;
    return Unit{};
}

// Only the count matters; the sample values are ignored.
Result<Unit, SpeechEngineError> FakeSpeechEngine::process(const qint16 *, qsizetype count)
{
    std::lock_guard lock(m_mutex);
    noteThread(m_threads);
    if (!m_inUtterance)
        return Result<Unit, SpeechEngineError>(SpeechEngineError{QStringLiteral("no utterance")});
    if (m_processFailure)
        return Result<Unit, SpeechEngineError>(SpeechEngineError{*m_processFailure});
    m_utteranceSamples += count;
    m_processedSamples += count;
    m_processSizes.push_back(count);
    return Unit{};
}

// Caller holds m_mutex. With script {(100, "a"), (300, "a b")}, 250 samples give "a", 300 give "a
// b" and under 100 give an empty string.
QString FakeSpeechEngine::hypothesisLocked() const
{
    QString text;
    for (const auto &[samples, words] : m_script) {
        if (m_utteranceSamples >= samples)
            text = words;
    }
    return text;
}

QString FakeSpeechEngine::hypothesis() const
{
    std::lock_guard lock(m_mutex);
    return m_inUtterance ? hypothesisLocked() : QString();
}

Result<QString, SpeechEngineError> FakeSpeechEngine::endUtterance()
{
    std::lock_guard lock(m_mutex);
    if (!m_inUtterance)
        return Result<QString, SpeechEngineError>(SpeechEngineError{QStringLiteral("no utterance")});
    m_inUtterance = false;
    ++m_ended;
    // A set final text overrides the script for every utterance.
    return Result<QString, SpeechEngineError>(m_final ? *m_final : hypothesisLocked());
}

int FakeSpeechEngine::loadCalls() const { std::lock_guard lock(m_mutex); return m_loadCalls; }
int FakeSpeechEngine::unloadCalls() const { std::lock_guard lock(m_mutex); return m_unloadCalls; }
int FakeSpeechEngine::utterancesStarted() const { std::lock_guard lock(m_mutex); return m_started; }
int FakeSpeechEngine::utterancesEnded() const { std::lock_guard lock(m_mutex); return m_ended; }
bool FakeSpeechEngine::isLoading() const { std::lock_guard lock(m_mutex); return m_loading; }
qsizetype FakeSpeechEngine::processedSamples() const { std::lock_guard lock(m_mutex); return m_processedSamples; }
std::vector<qsizetype> FakeSpeechEngine::processSizes() const { std::lock_guard lock(m_mutex); return m_processSizes; }
std::vector<std::thread::id> FakeSpeechEngine::workThreads() const { std::lock_guard lock(m_mutex); return m_threads; }

} // namespace solvane
