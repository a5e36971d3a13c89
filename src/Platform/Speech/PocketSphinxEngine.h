#pragma once

#include "Platform/Speech/SpeechEngine.h"

struct ps_decoder_s;

namespace solvane {

// Recognises US English with pocketsphinx and the model the distribution
// installs (acoustic model, language model and pronouncing dictionary).
// Holds about 100 MB while loaded.
class PocketSphinxEngine final : public SpeechEngine
{
public:
    // `modelDirectory` empty: the system's US-English model folder.
    explicit PocketSphinxEngine(QString modelDirectory = {});
    ~PocketSphinxEngine() override;

    PocketSphinxEngine(const PocketSphinxEngine &) = delete;
    PocketSphinxEngine &operator=(const PocketSphinxEngine &) = delete;

    // The system's model folder.
    static QString defaultModelDirectory();
    // Whether every file of the model in `modelDirectory` is there.
    static bool isModelInstalled(const QString &modelDirectory);

    QStringList installedLocales() const override;
    Result<Unit, SpeechEngineError> load() override;
    bool isLoaded() const override;
    void unload() override;
    Result<Unit, SpeechEngineError> startUtterance() override;
    Result<Unit, SpeechEngineError> process(const qint16 *samples, qsizetype count) override;
    QString hypothesis() const override;
    Result<QString, SpeechEngineError> endUtterance() override;

private:
    QString m_modelDirectory;
    ps_decoder_s *m_decoder = nullptr;
    bool m_inUtterance = false;
};

} // namespace solvane
