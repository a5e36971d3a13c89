// Build-time tool: turns the word lists of data/ and the ISO 3166 tables of
// the iso-codes package into one compact table compiled into the tagger.
//
//   GazetteerGenerator <data-dir> <iso-codes-json-dir> <output.cpp>
//
// Output lines are "<kind>\t<phrase>", kinds as in GazetteerKind.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <map>

namespace {

QStringList readWords(const QString &path, bool oneEntryPerLine)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    QStringList result;
    const auto lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (oneEntryPerLine)
            result << line.simplified();
        else
            result << line.split(u' ', Qt::SkipEmptyParts);
    }
    return result;
}

QJsonArray readIso(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s (install the iso-codes package)\n", qPrintable(path));
        std::exit(1);
    }
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toArray();
}

// Subdivision names that are plain words would tag ordinary prose.
bool usablePlaceName(const QString &name)
{
    static const QSet<QString> plainWords{"Centre", "Center", "Central", "North", "South", "East", "West",
                                          "Northern", "Southern", "Eastern", "Western", "Capital", "Coast",
                                          "Islands", "Lakes", "Upper", "Lower", "Mountain", "Valley",
                                          "Interior", "Littoral", "Plateau", "Sud", "Nord", "Est", "Ouest",
                                          "Centro", "Norte", "Sur", "Oriental", "Occidental", "Mid", "Midlands"};
    if (name.size() < 4 || name.contains(u',') || name.contains(u'(') || name.contains(u'['))
        return false;
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    if (words.size() > 4)
        return false;
    for (const QString &word : words) {
        if (!word.at(0).isUpper() && words.size() == 1)
            return false;
    }
    return !(words.size() == 1 && plainWords.contains(name));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: GazetteerGenerator <data-dir> <iso-codes-json-dir> <output.cpp>\n");
        return 2;
    }
    const QDir data(QString::fromLocal8Bit(argv[1]));
    const QDir iso(QString::fromLocal8Bit(argv[2]));

    std::map<QString, QSet<QString>> entries; // kind letter -> phrases
    auto add = [&](const char *kind, const QStringList &phrases) {
        for (const QString &phrase : phrases)
            entries[QString::fromLatin1(kind)].insert(phrase);
    };
    add("F", readWords(data.filePath("first-names.txt"), false));
    add("A", readWords(data.filePath("ambiguous-first-names.txt"), false));
    add("S", readWords(data.filePath("surnames.txt"), false));
    add("P", readWords(data.filePath("cities.txt"), true));
    add("C", readWords(data.filePath("companies.txt"), true));
    add("X", readWords(data.filePath("org-suffixes.txt"), false));
    add("K", readWords(data.filePath("org-keywords.txt"), false));
    add("T", readWords(data.filePath("person-titles.txt"), false));

    for (const QJsonValue &value : readIso(iso.filePath("iso_3166-1.json"), "3166-1")) {
        const QJsonObject country = value.toObject();
        for (const char *field : {"name", "common_name"}) {
            const QString name = country.value(QLatin1String(field)).toString();
            if (usablePlaceName(name))
                entries["P"].insert(name);
        }
    }
    static const QSet<QString> regionTypes{"State", "Province", "Region", "Land", "Autonomous community",
                                           "Canton", "Country", "Nation", "Territory", "Autonomous region",
                                           "Federal district", "Prefecture", "Department", "Metropolitan department",
                                           "Emirate", "County", "Governorate", "Voivodship", "Voivodeship"};
    for (const QJsonValue &value : readIso(iso.filePath("iso_3166-2.json"), "3166-2")) {
        const QJsonObject subdivision = value.toObject();
        const QString name = subdivision.value("name").toString();
        if (regionTypes.contains(subdivision.value("type").toString()) && usablePlaceName(name))
            entries["P"].insert(name);
    }

    QByteArray table;
    for (const auto &[kind, phrases] : entries) {
        QStringList sorted(phrases.begin(), phrases.end());
        sorted.sort();
        for (const QString &phrase : sorted)
            table += kind.toUtf8() + '\t' + phrase.toUtf8() + '\n';
    }

    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    QByteArray source = "// Generated at build time; do not edit.\n#include <cstddef>\n"
                        "namespace solvane {\nextern const char gazetteerTable[];\nextern const std::size_t "
                        "gazetteerTableSize;\nconst char gazetteerTable[] = {\n";
    int column = 0;
    for (char c : table) {
        source += QByteArray::number(int(c)) + ',';
        if (++column % 24 == 0)
            source += '\n';
    }
    source += "0};\nconst std::size_t gazetteerTableSize = " + QByteArray::number(table.size()) + ";\n}\n";
    out.write(source);
    return 0;
}
