// Measures the name tagger: precision and recall by kind on labelled sets, and
// names found per 10,000 words of English prose that holds few real names
// (package READMEs, licences). Run by bench/Masking/tagger-eval.
//
//   NameTaggerEval [--labelled FILE]... [--prose-list FILE] [--real-names FILE] [--list]
//
// --prose-list names the prose files, one path a line. --real-names lists, one
// a line, the names in that prose that are real ones (authors, the bodies that
// publish a licence); every other tagged name counts as a false hit. --list
// prints each false hit with its count, and each miss on the labelled sets.

#include "LabelledNames.h"

#include "Platform/NaturalLanguage/GazetteerNameTagger.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <map>
#include <memory>

using namespace solvane;

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList readLines(const QString &path)
{
    QStringList lines;
    for (const QString &line : readText(path).split(u'\n')) {
        if (!line.trimmed().isEmpty() && !line.startsWith(u'#'))
            lines << line.trimmed();
    }
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList labelledFiles;
    QString proseList;
    QString realNames;
    bool list = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--labelled" && i + 1 < args.size())
            labelledFiles << args[++i];
        else if (args[i] == u"--prose-list" && i + 1 < args.size())
            proseList = args[++i];
        else if (args[i] == u"--real-names" && i + 1 < args.size())
            realNames = args[++i];
        else if (args[i] == u"--list")
            list = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(args[i]));
            return 2;
        }
    }

    for (const QString &path : std::as_const(labelledFiles)) {
        const std::vector<labelled::Sentence> sentences = labelled::read(path);
        const labelled::Scores scores =
            labelled::score(sentences, [] { return std::make_unique<GazetteerNameTagger>(); });
        scores.print(qPrintable(QStringLiteral("%1 (%2 sentences)").arg(path.section(u'/', -1)).arg(sentences.size())));
        if (list) {
            for (const QString &miss : scores.misses)
                std::printf("    %s\n", qPrintable(miss));
        }
    }

    if (!proseList.isEmpty()) {
        QSet<QString> real;
        if (!realNames.isEmpty()) {
            for (const QString &name : readLines(realNames))
                real.insert(name);
        }
        static const QRegularExpression wordPattern(QStringLiteral(R"(\p{L}[\p{L}\p{M}'’-]*)"));
        qint64 words = 0;
        qint64 hits = 0;
        qint64 falseHits = 0;
        std::map<QString, int> falseByText;
        const QStringList files = readLines(proseList);
        for (const QString &path : files) {
            const QString text = readText(path);
            for (auto it = wordPattern.globalMatch(text); it.hasNext(); it.next())
                ++words;
            GazetteerNameTagger tagger;
            for (const TaggedName &name : tagger.names(text)) {
                ++hits;
                QString spelling = text.mid(name.start, name.length).simplified();
                if (real.contains(spelling))
                    continue;
                ++falseHits;
                const char *kind = name.tag == NameTag::personalName       ? "P"
                                   : name.tag == NameTag::organizationName ? "O"
                                                                           : "L";
                ++falseByText[QStringLiteral("%1:%2").arg(QLatin1String(kind), spelling)];
            }
        }
        std::printf("prose: %lld files, %lld words; %lld names found, %lld false hits: %.1f per 10,000 words\n",
                    qlonglong(files.size()), qlonglong(words), qlonglong(hits), qlonglong(falseHits),
                    words ? falseHits * 10000.0 / double(words) : 0.0);
        if (list) {
            for (const auto &[text, count] : falseByText)
                std::printf("    %4d %s\n", count, qPrintable(text));
        }
    }
    return 0;
}
