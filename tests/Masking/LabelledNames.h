#pragma once

// Labelled sentences for the name tagger and the score of a tagger on them.
// A file holds one sentence a line, names marked {P:person}, {O:organisation}
// or {L:place}; lines starting with # are comments; "\n" is a line break.

#include "Platform/NaturalLanguage/NameTagger.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace solvane::labelled {

struct Entity
{
    NameTag tag;
    qsizetype start;
    qsizetype end;
};

struct Sentence
{
    QString text;
    std::vector<Entity> entities;
};

// "{P:Anna} met {O:Acme Corp}" -> the plain text and its marked names.
inline Sentence parse(QString line)
{
    line.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    static const QRegularExpression mark(QStringLiteral(R"(\{([POL]):([^}]*)\})"));
    Sentence sentence;
    qsizetype cursor = 0;
    auto it = mark.globalMatch(line);
    while (it.hasNext()) {
        const auto match = it.next();
        sentence.text += line.mid(cursor, match.capturedStart() - cursor);
        const QChar kind = match.captured(1).at(0);
        const NameTag tag = kind == u'P'   ? NameTag::personalName
                            : kind == u'O' ? NameTag::organizationName
                                           : NameTag::placeName;
        const qsizetype start = sentence.text.size();
        sentence.text += match.captured(2);
        sentence.entities.push_back({tag, start, sentence.text.size()});
        cursor = match.capturedEnd();
    }
    sentence.text += line.mid(cursor);
    return sentence;
}

inline std::vector<Sentence> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    std::vector<Sentence> sentences;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.trimmed().isEmpty() && !line.startsWith(u'#'))
            sentences.push_back(parse(line));
    }
    return sentences;
}

struct Score
{
    int found = 0;     // labelled names fully covered by a tagged name of their kind
    int labelled = 0;
    int correct = 0;   // tagged names that overlap a labelled name of their kind
    int tagged = 0;
    double recall() const { return labelled ? double(found) / labelled : 1.0; }
    double precision() const { return tagged ? double(correct) / tagged : 1.0; }
};

// Person, organisation, place, and all kinds together.
struct Scores
{
    std::array<Score, 4> kinds;
    QStringList misses;
    const Score &person() const { return kinds[0]; }
    const Score &all() const { return kinds[3]; }

    void print(const char *title) const
    {
        static const char *labels[] = {"person", "organisation", "place", "all"};
        std::printf("%s\n", title);
        for (size_t i = 0; i < kinds.size(); ++i)
            std::printf("  %-13s precision %.3f (%d/%d)  recall %.3f (%d/%d)\n", labels[i], kinds[i].precision(),
                        kinds[i].correct, kinds[i].tagged, kinds[i].recall(), kinds[i].found, kinds[i].labelled);
    }
};

// A name counts as found when the tagger's ranges of its kind cover it whole
// (a half-masked name still leaks); a tagged range counts as correct when it
// overlaps a labelled name of its kind. "all" ignores the kind.
template<typename MakeTagger>
Scores score(const std::vector<Sentence> &sentences, MakeTagger makeTagger)
{
    auto overlaps = [](qsizetype aStart, qsizetype aEnd, qsizetype bStart, qsizetype bEnd) {
        return aStart < bEnd && bStart < aEnd;
    };
    Scores scores;
    for (const Sentence &sentence : sentences) {
        auto tagger = makeTagger();
        const std::vector<TaggedName> tagged = tagger->names(sentence.text);
        auto covered = [&](const Entity &entity, bool anyKind) {
            for (qsizetype at = entity.start; at < entity.end; ++at) {
                if (sentence.text.at(at).isSpace())
                    continue;
                const bool inside = std::any_of(tagged.begin(), tagged.end(), [&](const TaggedName &name) {
                    return (anyKind || name.tag == entity.tag) && name.start <= at && at < name.start + name.length;
                });
                if (!inside)
                    return false;
            }
            return true;
        };
        for (const Entity &entity : sentence.entities) {
            Score &score = scores.kinds[size_t(entity.tag)];
            ++score.labelled;
            ++scores.kinds[3].labelled;
            if (covered(entity, false))
                ++score.found;
            else
                scores.misses << QStringLiteral("missed %1 in: %2")
                                     .arg(sentence.text.mid(entity.start, entity.end - entity.start), sentence.text);
            if (covered(entity, true))
                ++scores.kinds[3].found;
        }
        for (const TaggedName &name : tagged) {
            Score &score = scores.kinds[size_t(name.tag)];
            ++score.tagged;
            ++scores.kinds[3].tagged;
            const qsizetype end = name.start + name.length;
            const bool sameKind = std::any_of(sentence.entities.begin(), sentence.entities.end(), [&](const Entity &e) {
                return e.tag == name.tag && overlaps(e.start, e.end, name.start, end);
            });
            const bool anyKind = std::any_of(sentence.entities.begin(), sentence.entities.end(), [&](const Entity &e) {
                return overlaps(e.start, e.end, name.start, end);
            });
            if (sameKind)
                ++score.correct;
            else
                scores.misses << QStringLiteral("wrong %1 in: %2").arg(sentence.text.mid(name.start, name.length), sentence.text);
            if (anyKind)
                ++scores.kinds[3].correct;
        }
    }
    return scores;
}

} // namespace solvane::labelled
