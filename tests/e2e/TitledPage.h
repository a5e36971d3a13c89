#pragma once

// A local web page whose one field tells its text through the page's title,
// so a test reads what the field holds from the browser window's name
// (another X client asking the window's name moves no focus and touches no
// key). The title is "<label>: [<text>]", the text percent-encoded (window
// titles fold white space and lose it at their ends, brackets included);
// the browser adds its own name after it.

#include "E2eSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

namespace solvane::test {

// Writes the page `label` into `dir`; its body holds `field`, an element
// with id "field" (a textarea, an input) that the user types into. The
// field sits low on the page, far from where a display without a field
// would go (the top centre of the screen). The page's path, or empty.
inline QString writeTitledPage(const QTemporaryDir &dir, const QString &label, const QString &field)
{
    const QString path = dir.filePath(label + QStringLiteral(".html"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("<!doctype html><html><head><title>%1: []</title></head>"
                              "<body style=\"margin:0;padding:260px 0 0 120px\">%2"
                              "<script>const field = document.getElementById('field');"
                              "field.addEventListener('input', () => { document.title = '%1: [' + encodeURIComponent(field.value) + ']'; });"
                              "</script></body></html>")
                   .arg(label, field)
                   .toUtf8());
    return path;
}

// The visible window showing the page `label`.
inline std::optional<quint32> titledPageWindow(const QString &label)
{
    const ToolRun run = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--name"), QStringLiteral("^%1: ").arg(label)});
    const QByteArray first = run.output.trimmed().split('\n').value(0);
    if (run.exitCode != 0 || first.isEmpty())
        return std::nullopt;
    return first.toUInt();
}

// The field's text, from the title of `window` showing the page `label`.
inline QString titledPageText(quint32 window, const QString &label)
{
    const ToolRun run = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});
    QString title = QString::fromUtf8(run.output);
    if (title.endsWith(u'\n'))
        title.chop(1);
    const QString prefix = label + QStringLiteral(": [");
    const qsizetype end = title.indexOf(u']', prefix.size());
    if (!title.startsWith(prefix) || end < 0)
        return {};
    return QUrl::fromPercentEncoding(title.mid(prefix.size(), end - prefix.size()).toUtf8());
}

} // namespace solvane::test
