#pragma once

#include <QStringView>
#include <memory>

namespace solvane {

// Tells whether a UTF-16 offset of a text falls between two user-perceived
// characters (extended grapheme clusters). The text must outlive the object.
class CharacterBoundaries
{
public:
    explicit CharacterBoundaries(QStringView text);
    ~CharacterBoundaries();

    bool isBoundary(qsizetype offset) const;
    // True when both ends of [start, end) are boundaries.
    bool isCharacterRange(qsizetype start, qsizetype end) const { return isBoundary(start) && isBoundary(end); }

private:
    struct Impl;
    QStringView m_text;
    std::unique_ptr<Impl> m_impl;
};

} // namespace solvane
