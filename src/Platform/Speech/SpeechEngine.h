#pragma once

#include "Foundation/Result.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace solvane {

// Why the engine failed: a technical description, never shown to users.
struct SpeechEngineError
{
    QString description;
    bool operator==(const SpeechEngineError &) const = default;
};

// An on-device speech recogniser over 16 kHz mono signed 16-bit samples.
// Every call but installedLocales() may block for a long time (loading the
// model takes about a second) and must come from one thread at a time: the
// decoder thread that owns the engine.
class SpeechEngine
{
public:
    static constexpr int sampleRate = 16000;

    virtual ~SpeechEngine() = default;

    // The locales whose model is installed, as BCP 47 tags ("en-US"). Cheap,
    // callable from any thread.
    virtual QStringList installedLocales() const = 0;

    // Loads the model; does nothing when it is loaded. Fails with a
    // technical description.
    virtual Result<Unit, SpeechEngineError> load() = 0;
    virtual bool isLoaded() const = 0;
    // Frees the model and its memory; an utterance in progress is dropped.
    virtual void unload() = 0;

    // Begins an utterance on the loaded model.
    virtual Result<Unit, SpeechEngineError> startUtterance() = 0;
    // Decodes the next samples of the utterance.
    virtual Result<Unit, SpeechEngineError> process(const qint16 *samples, qsizetype count) = 0;
    // The best transcript of the utterance so far; empty before any word.
    virtual QString hypothesis() const = 0;
    // Ends the utterance and gives its final transcript.
    virtual Result<QString, SpeechEngineError> endUtterance() = 0;
};

} // namespace solvane
