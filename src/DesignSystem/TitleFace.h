#pragma once

#include <QFont>
#include <QStringList>
#include <functional>
#include <mutex>

namespace solvane {

// A font face registered with the application's font database on first use,
// once: a failed registration is not retried and the system face stands in.
class TitleFace
{
public:
    // Registers one file and gives its font id (-1 on failure).
    using Registrar = std::function<int(const QString &file)>;

    TitleFace(QString family, QStringList files, Registrar registrar = defaultRegistrar());

    bool isAvailable();
    int registrationAttempts() const { return m_attempts; }

    // The face at `pixelSize` and `weight`, or the system face when the face
    // is not available.
    QFont font(qreal pixelSize, QFont::Weight weight);

    static Registrar defaultRegistrar();
    static QFont systemFont(qreal pixelSize, QFont::Weight weight);

private:
    QString m_family;
    QStringList m_files;
    Registrar m_registrar;
    std::once_flag m_once;
    bool m_available = false;
    int m_attempts = 0;
};

} // namespace solvane
