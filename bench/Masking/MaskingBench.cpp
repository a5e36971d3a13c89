// Masking a long mixed text under the balanced policy, and restoring a long
// streamed reply that arrives in small pieces.

#include "Foundation/ProcessTuning.h"
#include "Masking/MaskingPolicy.h"
#include "Masking/NLMasker.h"
#include "Platform/NaturalLanguage/Cld2LanguageRecognizer.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"
#include "Masking/StreamRestorer.h"
#include "Platform/NaturalLanguage/Gazetteer.h"
#include "Platform/NaturalLanguage/GazetteerNameTagger.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <QStringList>

using namespace solvane;

namespace {

// About 15,000 characters of prose with names, organisations, places, e-mail
// addresses and phone numbers, one card number and two credentials.
QString mixedText()
{
    const QStringList paragraphs{
        QStringLiteral("Hi Maria, thanks for the notes from Tuesday. John Smith from Acme Corp will join the call "
                       "from Berlin; you can reach him at john.smith@acme.example or on +49 30 1234 5678. "),
        QStringLiteral("The quarterly review with Deutsche Bank moved to next week, and Sarah Johnson asked whether "
                       "the figures for London and Paris are final. Please send them to sarah@example.org. "),
        QStringLiteral("We still owe the University of Toronto the signed agreement; David Miller said the legal "
                       "team at Globex Ltd would review it by Friday. Call (416) 555-0199 if anything is unclear. "),
        QStringLiteral("For the travel booking, Emma Brown suggested flying through Madrid and staying two nights "
                       "in Lisbon. The agency's address is bookings@travel.example, phone 020 7946 0958. "),
        QStringLiteral("Meanwhile the support queue grew again: customers in Chicago and Sydney report slow "
                       "exports, and the team at Initech GmbH is looking into it with Peter Wilson. "),
    };
    QString text;
    int i = 0;
    while (text.size() < 15000) {
        text += paragraphs[i % paragraphs.size()];
        if (i == 7)
            text += QStringLiteral("The card on file is 4111 1111 1111 1111, expiring next year. ");
        if (i == 20)
            text += QStringLiteral("Deploy with OPENAI_KEY=sk-abcdefghijklmnopqrstuvwxyz0123 for now. ");
        if (i == 40)
            text += QStringLiteral("The CI token is ghp_abcdefghijklmnopqrstuvwxyz0123456789 and expires soon. ");
        ++i;
    }
    text.truncate(15000);
    return text;
}

void BM_MaskBalanced15k(benchmark::State &state)
{
    const NLMasker masker([] { return std::make_unique<GazetteerNameTagger>(); }, std::make_shared<Cld2LanguageRecognizer>());
    const QString text = mixedText();
    const MaskingPolicy &policy = MaskingPolicy::balanced();
    // The expressions are compiled on first use, once per process.
    MaskResult warm = masker.mask(text, policy);
    state.counters["tokens"] = double(warm.tokenMap.count());
    state.counters["dropped"] = double(warm.droppedCount);
    for (auto _ : state) {
        MaskResult result = masker.mask(text, policy);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::to_string(text.size()) + " chars");
}
BENCHMARK(BM_MaskBalanced15k)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The two halves of the balanced policy apart: the four expressions, and the
// name tagger with the language recogniser.
void BM_MaskPart(benchmark::State &state, MaskingPolicy policy)
{
    const NLMasker masker([] { return std::make_unique<GazetteerNameTagger>(); }, std::make_shared<Cld2LanguageRecognizer>());
    const QString text = mixedText();
    benchmark::DoNotOptimize(masker.mask(text, policy));
    for (auto _ : state) {
        MaskResult result = masker.mask(text, policy);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK_CAPTURE(BM_MaskPart, patterns_only,
                  MaskingPolicy({MaskCategory::email, MaskCategory::phone}, {MaskCategory::secret, MaskCategory::card}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MaskPart, names_only, MaskingPolicy({MaskCategory::personName, MaskCategory::organization}, {}))
    ->Unit(benchmark::kMillisecond);

// One unbroken run of capitalised words (a title-cased export, a list of names
// with no punctuation) of the given length: the time must grow with the length,
// not with its square.
QString capitalisedRun(qsizetype length)
{
    const QStringList words{QStringLiteral("Anna"),   QStringLiteral("Schmidt"), QStringLiteral("Quarterly"),
                            QStringLiteral("Review"), QStringLiteral("Berlin"),  QStringLiteral("Deutsche"),
                            QStringLiteral("Bank"),   QStringLiteral("Project"), QStringLiteral("Peter"),
                            QStringLiteral("Miller"), QStringLiteral("Zephyrine"), QStringLiteral("Okonkwo"),
                            QStringLiteral("Foundation"), QStringLiteral("Budget"), QStringLiteral("Lisbon")};
    QString text;
    text.reserve(length + 16);
    for (int i = 0; text.size() < length; ++i)
        text += words[i % words.size()] + u' ';
    text.truncate(length);
    return text;
}

void BM_MaskCapitalisedRun(benchmark::State &state)
{
    const NLMasker masker([] { return std::make_unique<GazetteerNameTagger>(); }, std::make_shared<Cld2LanguageRecognizer>());
    const QString text = capitalisedRun(state.range(0));
    const MaskingPolicy &policy = MaskingPolicy::balanced();
    benchmark::DoNotOptimize(masker.mask(text, policy));
    for (auto _ : state) {
        MaskResult result = masker.mask(text, policy);
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MaskCapitalisedRun)->Arg(15000)->Arg(60000)->Unit(benchmark::kMillisecond)->Complexity();

// Resident memory of the name tagger's word lists after tagging the long text:
// the kilobytes of the mapping that holds the table that are in memory (the
// table is read in place; the tagger builds nothing from it).
double residentKilobytesAround(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const auto target = quintptr(address);
    bool inside = false;
    // A /proc file reports no size, so it is read whole rather than line by line.
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash && line.indexOf(':') > space) {
            bool okStart = false;
            bool okEnd = false;
            const quintptr start = line.left(dash).toULongLong(&okStart, 16);
            const quintptr end = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
            if (okStart && okEnd)
                inside = start <= target && target < end;
        } else if (inside && line.startsWith("Rss:")) {
            return line.mid(4).trimmed().split(' ').first().toDouble();
        }
    }
    return -1;
}

void BM_NameListsResident(benchmark::State &state)
{
    const Gazetteer &gazetteer = Gazetteer::shared();
    const QString text = mixedText();
    for (auto _ : state) {
        GazetteerNameTagger tagger;
        benchmark::DoNotOptimize(tagger.names(text));
    }
    state.counters["table_kB"] = double(gazetteer.table().size()) / 1024;
    state.counters["resident_kB"] = residentKilobytesAround(gazetteer.table().data());
}
BENCHMARK(BM_NameListsResident)->Unit(benchmark::kMillisecond);

// 50 tokens over the categories, each used several times in a 20,000-character
// reply that arrives in 5-character pieces.
void BM_Restore20kIn5CharPieces(benchmark::State &state)
{
    const QStringList tags{QStringLiteral("PERSON"), QStringLiteral("ORG"), QStringLiteral("EMAIL"),
                           QStringLiteral("PHONE"), QStringLiteral("SECRET")};
    TokenMap map;
    QStringList tokens;
    for (int i = 0; i < 50; ++i) {
        const QString token = QStringLiteral("[%1_%2]").arg(tags[i % tags.size()]).arg(i / tags.size() + 1);
        map.record(token, QStringLiteral("value number %1").arg(i));
        tokens.append(token);
    }
    QString reply;
    int n = 0;
    while (reply.size() < 20000) {
        reply += QStringLiteral("Some words of the reply [bracketed aside] and then ");
        reply += tokens[n++ % tokens.size()];
        reply += QStringLiteral(", more text follows. ");
    }
    reply.truncate(20000);
    QStringList pieces;
    for (qsizetype i = 0; i < reply.size(); i += 5)
        pieces.append(reply.mid(i, 5));

    qsizetype restoredSize = 0;
    for (auto _ : state) {
        StreamRestorer restorer(map);
        restoredSize = 0;
        for (const QString &piece : std::as_const(pieces))
            restoredSize += restorer.restore(piece).size();
        restoredSize += restorer.flush().size();
        benchmark::DoNotOptimize(restoredSize);
    }
    state.counters["pieces"] = double(pieces.size());
    state.counters["restored_chars"] = double(restoredSize);
}
BENCHMARK(BM_Restore20kIn5CharPieces)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

// Measured with the allocator set up as the application sets it at start.
int main(int argc, char **argv)
{
    solvane::tuneProcessAllocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
