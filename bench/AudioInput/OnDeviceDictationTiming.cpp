// Times on-device dictation end to end in a headless session: the real
// capture hears a virtual microphone fed with a spoken phrase, the installed
// model recognises it. Prints one "name value" line per figure:
//   capture_start_cold_ms   start() until recording runs, first dictation (model not loaded)
//   first_partial_ms        first start() in the process until the first partial transcript (the
//                           phrase starts playing with start(), after a 0.3 s lead-in)
//   capture_start_warm_ms   start() until recording runs, model loaded (median)
//   stop_to_final_ms        stop() until the final transcript, model loaded (median, min, max)
//   rss_before_kb / rss_after_kb   resident memory before the first dictation and 70 s after the last
//
//   OnDeviceDictationTiming [RUNS]

#include "AudioInput/OnDeviceDictationFactory.h"
#include "AudioInput/SpeechDecoder.h"
#include "Foundation/UserDefaults.h"
#include "Platform/Audio/PulseAudioDevices.h"
#include "Platform/Audio/QtAudioCapture.h"
#include "Platform/Speech/PocketSphinxEngine.h"
#include "Preferences/AudioInputPreferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace solvane;

namespace {

const QString micName = QStringLiteral("solvane_virtual_mic");
const QString phrase = QStringLiteral("please call me tomorrow morning");

QString script() { return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone"); }

long residentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Run
{
    double startMs = -1;
    double firstPartialMs = -1;
    double stopToFinalMs = -1;
    QString final;
};

// The phrase spoken by espeak-ng, with a lead-in of `lead` seconds, ready to
// be played into the virtual microphone at once.
QString renderPhrase(const QTemporaryDir &dir, double lead)
{
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    const QString padded = dir.filePath(QStringLiteral("phrase.wav"));
    QProcess::execute(QStringLiteral("espeak-ng"), {"-v", "en-us", "-s", "130", "-w", spoken, phrase});
    QProcess::execute(QStringLiteral("sox"), {spoken, padded, "pad", QString::number(lead), "0.2"});
    return padded;
}

// One dictation: start, play the phrase into the microphone, stop once it
// has been played.
Run dictate(const DictationFactory &factory, const QString &wav, bool untilPartial = false)
{
    Run run;
    auto dictator = factory(false);
    QElapsedTimer clock;
    clock.start();
    std::optional<DictationStartResult> started;
    auto starting = [](std::shared_ptr<SpeechDictating> d, std::optional<DictationStartResult> *out) -> QCoro::Task<void> {
        out->emplace(co_await d->start());
    }(dictator, &started);
    // The speaker starts at once: the phrase begins after its lead-in.
    QProcess say;
    say.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + micName + QStringLiteral("_feed"), wav});
    waitFor([&] { return started.has_value(); }, 10000);
    run.startMs = clock.nsecsElapsed() / 1e6;
    if (!started || !started->ok()) {
        std::fprintf(stderr, "start failed\n");
        say.waitForFinished(20000);
        return run;
    }
    bool finalSeen = false;
    auto drain = [&] {
        while (auto event = dictator->events().tryNext()) {
            if (event->kind == DictationEvent::Kind::partial && !event->text.isEmpty() && run.firstPartialMs < 0)
                run.firstPartialMs = clock.nsecsElapsed() / 1e6;
            if (event->isTerminal()) {
                finalSeen = true;
                run.final = event->text;
            }
        }
    };
    waitFor([&] {
        drain();
        return say.state() == QProcess::NotRunning;
    }, 20000);
    pause(200);
    drain();
    // Cold, the model may still be loading when the phrase ends: wait for
    // the first words rather than stop before them.
    if (untilPartial)
        waitFor([&] {
            drain();
            return run.firstPartialMs >= 0;
        }, 20000);
    QElapsedTimer sinceStop;
    sinceStop.start();
    dictator->stop();
    waitFor([&] {
        drain();
        return finalSeen;
    }, 20000);
    run.stopToFinalMs = finalSeen ? sinceStop.nsecsElapsed() / 1e6 : -1;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QProcess::execute(script(), {QStringLiteral("add")});
    auto devices = std::make_shared<PulseAudioDevices>();
    waitFor([&] { return devices->deviceID(micName).has_value(); }, 5000);

    QTemporaryDir settingsDir;
    auto defaults = std::make_shared<SettingsUserDefaults>(settingsDir.filePath(QStringLiteral("defaults.json")));
    AudioInputPreferences(defaults).setLocaleIdentifier(QStringLiteral("en-US"));
    AudioInputPreferences(defaults).setSelectedInputUID(micName);

    OnDeviceDictationServices services;
    services.permissions = std::make_shared<LivePermissionRequester>(devices);
    services.capture = std::make_shared<QtAudioCapture>(devices);
    services.devices = devices;
    services.deviceChanges = devices;
    services.clock = Clock::system();
    services.decoder = std::make_shared<SpeechDecoder>(std::make_unique<PocketSphinxEngine>(), services.clock);
    services.defaults = defaults;
    const DictationFactory factory = onDeviceDictationFactory(services);

    pause(500);
    const long rssBefore = residentKB();

    QTemporaryDir audioDir;
    const double lead = 0.3;
    const QString wav = renderPhrase(audioDir, lead);
    const Run first = dictate(factory, wav, true);
    std::printf("capture_start_cold_ms %.1f\n", first.startMs);
    std::printf("first_partial_ms %.1f (speech starts %.0f ms after start, its first word ends about 400 ms later)\n",
                first.firstPartialMs, lead * 1000);
    std::printf("first_final \"%s\"\n", qPrintable(first.final));

    std::vector<double> starts;
    std::vector<double> stops;
    int recognised = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = dictate(factory, wav);
        starts.push_back(run.startMs);
        if (run.stopToFinalMs >= 0)
            stops.push_back(run.stopToFinalMs);
        if (run.final.contains(QStringLiteral("tomorrow morning")))
            ++recognised;
    }
    std::printf("capture_start_warm_ms %.1f (median of %zu)\n", median(starts), starts.size());
    std::sort(stops.begin(), stops.end());
    if (!stops.empty()) {
        std::printf("stop_to_final_ms %.1f (median of %zu, min %.1f, max %.1f)\n", median(stops), stops.size(),
                    stops.front(), stops.back());
    }
    std::printf("recognised %d of %d\n", recognised, runs);
    std::fflush(stdout);

    // The model is freed 60 s after the last dictation.
    pause(70000);
    const long rssAfter = residentKB();
    std::printf("rss_before_kb %ld\nrss_after_kb %ld\nrss_delta_kb %ld\n", rssBefore, rssAfter, rssAfter - rssBefore);
    std::printf("model_loaded_after %s\n", services.decoder->isLoaded() ? "yes" : "no");

    QProcess::execute(script(), {QStringLiteral("remove")});
    // The capture object is kept to the end of the process; the process ends
    // without tearing the audio backend down right after a capture.
    std::fflush(stdout);
    std::_Exit(0);
}
