/*
 * Wraps a pocketsphinx decoder behind the SpeechEngine calls. load builds the decoder from three
 * files under the model directory, and unload frees it. startUtterance, process, hypothesis and
 * endUtterance drive one utterance at a time. A null m_decoder means the model is not loaded.
 * m_inUtterance records a ps_start_utt that has no matching ps_end_utt yet, and every utterance
 * call checks both before it touches the decoder.
 */
#include "Platform/Speech/PocketSphinxEngine.h"

#include <QDir>
#include <QFileInfo>

#include <pocketsphinx.h>

#include <malloc.h>

namespace solvane {

namespace {

// The three model paths are built under the given directory: the acoustic model folder, the binary
// language model and the pronouncing dictionary.
QString acousticModel(const QString &directory) { return QDir(directory).filePath(QStringLiteral("en-us")); }
QString languageModel(const QString &directory) { return QDir(directory).filePath(QStringLiteral("en-us.lm.bin")); }
QString dictionary(const QString &directory) { return QDir(directory).filePath(QStringLiteral("cmudict-en-us.dict")); }

Result<Unit, SpeechEngineError> failure(const char *what)
{
    return Result<Unit, SpeechEngineError>(SpeechEngineError{QString::fromUtf8(what)});
}

} // namespace

// An empty directory falls back to the default model folder.
PocketSphinxEngine::PocketSphinxEngine(QString modelDirectory)
    : m_modelDirectory(modelDirectory.isEmpty() ? defaultModelDirectory() : std::move(modelDirectory))
{
}

PocketSphinxEngine::~PocketSphinxEngine()
{
    // Destruction unloads the model, ending any open utterance first.
    unload();
}

QString PocketSphinxEngine::defaultModelDirectory()
{
    // The folder is the string that the SOLVANE_SPEECH_MODEL_DIR macro expands to.
    return QStringLiteral(SOLVANE_SPEECH_MODEL_DIR);
}

bool PocketSphinxEngine::isModelInstalled(const QString &modelDirectory)
{
    // The acoustic model's mdef file stands for that folder. All three files must exist as regular
    // files.
    return QFileInfo(QDir(acousticModel(modelDirectory)).filePath(QStringLiteral("mdef"))).isFile()
        && QFileInfo(languageModel(modelDirectory)).isFile() && QFileInfo(dictionary(modelDirectory)).isFile();
}

QStringList PocketSphinxEngine::installedLocales() const
{
    // Only US English is offered, and only while its model files are present.
    if (!isModelInstalled(m_modelDirectory))
        return {};
    return {QStringLiteral("en-US")};
}

Result<Unit, SpeechEngineError> PocketSphinxEngine::load()
{
    if (m_decoder)
        return Unit{};
    if (!isModelInstalled(m_modelDirectory))
        return failure("the speech model is not installed");
    // The paths are encoded with the platform's file-name encoding, because they are handed to a C
    // API.
    const QByteArray hmm = QFile::encodeName(acousticModel(m_modelDirectory));
    const QByteArray lm = QFile::encodeName(languageModel(m_modelDirectory));
    const QByteArray dict = QFile::encodeName(dictionary(m_modelDirectory));
    // The decoder's own diagnostics would go to standard error; they are
    // dropped, since they can hold what was said. One decoding pass only: the
    // second passes rescore the whole utterance when it ends, which takes
    // longer the longer the user spoke and can turn words the user already
    // saw in the partial transcript into others.
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                   "-dict", dict.constData(), "-fwdflat", "no", "-bestpath", "no", "-logfn",
                                   "/dev/null", nullptr);
    if (!config)
        return failure("the speech decoder's settings were refused");
    m_decoder = ps_init(config);
    // ps_init keeps its own reference to the config, so this call releases only ours.
    cmd_ln_free_r(config);
    if (!m_decoder)
        return failure("the speech model could not be loaded");
    return Unit{};
}

bool PocketSphinxEngine::isLoaded() const
{
    return m_decoder != nullptr;
}

void PocketSphinxEngine::unload()
{
    if (!m_decoder)
        return;
    // An open utterance is ended before the decoder is freed, and its result is dropped.
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    m_inUtterance = false;
    ps_free(m_decoder);
    m_decoder = nullptr;
    // The model is many small allocations; hand the freed pages back so the
    // process shrinks to what it was before the model came.
    malloc_trim(0);
}

Result<Unit, SpeechEngineError> PocketSphinxEngine::startUtterance()
{
    if (!m_decoder)
        return failure("the speech model is not loaded");
    // Starting again while an utterance is open ends and discards that utterance.
    if (m_inUtterance) {
        ps_end_utt(m_decoder);
        m_inUtterance = false;
    }
    if (ps_start_utt(m_decoder) < 0)
        return failure("the utterance could not start");
    m_inUtterance = true;
    return Unit{};
}

Result<Unit, SpeechEngineError> PocketSphinxEngine::process(const qint16 *samples, qsizetype count)
{
    if (!m_decoder || !m_inUtterance)
        return failure("no utterance is in progress");
    // An empty or negative count is accepted as nothing to decode.
    if (count <= 0)
        return Unit{};
    // Each chunk is searched as it arrives rather than held back for a whole-utterance search,
    // which lets hypothesis() report partial text.
    if (ps_process_raw(m_decoder, samples, size_t(count), FALSE, FALSE) < 0)
        return failure("the samples could not be decoded");
    return Unit{};
}

QString PocketSphinxEngine::hypothesis() const
{
    if (!m_decoder || !m_inUtterance)
        return {};
    int32 score = 0;
    const char *text = ps_get_hyp(m_decoder, &score);
    // A null hypothesis becomes an empty string, and surrounding spaces are trimmed.
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

Result<QString, SpeechEngineError> PocketSphinxEngine::endUtterance()
{
    using R = Result<QString, SpeechEngineError>;
    if (!m_decoder || !m_inUtterance)
        return R(SpeechEngineError{QStringLiteral("no utterance is in progress")});
    // The flag is cleared before ps_end_utt, so the utterance counts as over even when ending it
    // fails.
    m_inUtterance = false;
    if (ps_end_utt(m_decoder) < 0)
        return R(SpeechEngineError{QStringLiteral("the utterance could not end")});
    int32 score = 0;
    const char *text = ps_get_hyp(m_decoder, &score);
    return R(text ? QString::fromUtf8(text).trimmed() : QString());
}

} // namespace solvane
