/*
 * Resolves the title font face: the first isAvailable() or font() call registers every file
 * through the registrar exactly once, and later calls reuse that outcome. If the first-listed file
 * fails to register, or there are no files, font() returns the system general font at the same
 * size and weight.
 */
#include "DesignSystem/TitleFace.h"

#include <QFontDatabase>
#include <QtMath>

namespace solvane {

namespace {
// Rounds to whole pixels and never goes below one: 0.4 gives 1, and 13.5 gives 14.
void applySize(QFont &font, qreal pixelSize)
{
    font.setPixelSize(qMax(1, qRound(pixelSize)));
}
} // namespace

TitleFace::TitleFace(QString family, QStringList files, Registrar registrar)
    : m_family(std::move(family)), m_files(std::move(files)), m_registrar(std::move(registrar))
{
}

bool TitleFace::isAvailable()
{
    std::call_once(m_once, [this] {
        ++m_attempts;
        bool regular = false;
        for (const QString &file : m_files) {
            const int id = m_registrar(file);
            // The first file is the regular style; the others only add styles.
            if (file == m_files.constFirst())
                regular = id >= 0;
        }
        // An empty file list gives false without reaching constFirst(), because the loop never
        // runs.
        m_available = regular && !m_files.isEmpty();
    });
    return m_available;
}

QFont TitleFace::font(qreal pixelSize, QFont::Weight weight)
{
    if (!isAvailable())
        return systemFont(pixelSize, weight);
    QFont f(m_family);
    applySize(f, pixelSize);
    f.setWeight(weight);
    f.setStyleHint(QFont::Serif);
    return f;
}

TitleFace::Registrar TitleFace::defaultRegistrar()
{
    return [](const QString &file) { return QFontDatabase::addApplicationFont(file); };
}

QFont TitleFace::systemFont(qreal pixelSize, QFont::Weight weight)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    applySize(f, pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace solvane
