#include "Platform/Workspace/TerminalEmulators.h"

#include <QFileInfo>
#include <QStringList>

namespace solvane {

namespace {

struct Known
{
    const char *name;
    bool shiftInsertPrimary; // pastes with Shift+Insert from the primary selection
};

// Names as they appear in desktop-entry ids, WM_CLASS and executables.
const Known kTerminals[] = {
    {"xterm", true},
    {"uxterm", true},
    {"urxvt", true},
    {"rxvt", true},
    {"rxvt-unicode", true},
    {"gnome-terminal", false},
    {"gnome-terminal-server", false},
    {"kgx", false},
    {"gnome-console", false},
    {"konsole", false},
    {"xfce4-terminal", false},
    {"mate-terminal", false},
    {"lxterminal", false},
    {"qterminal", false},
    {"terminator", false},
    {"tilix", false},
    {"alacritty", false},
    {"kitty", false},
    {"st", false},
    {"st-256color", false},
    {"terminology", false},
    {"sakura", false},
    {"guake", false},
    {"tilda", false},
    {"yakuake", false},
    {"wezterm", false},
    {"wezterm-gui", false},
    {"foot", false},
    {"cool-retro-term", false},
    {"deepin-terminal", false},
    {"terminal", false},
    {"blackbox", false},
    {"contour", false},
    {"eterm", false},
};

QStringList candidates(const RunningApplication &app)
{
    QStringList names;
    auto add = [&names](QString value) {
        value = value.trimmed().toLower();
        if (value.endsWith(QLatin1String(".desktop")))
            value.chop(8);
        if (value.isEmpty())
            return;
        names << value;
        // Reverse-domain ids: "org.gnome.Terminal" also matches "terminal".
        const int dot = value.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && dot + 1 < value.size())
            names << value.mid(dot + 1);
    };
    add(app.identifier);
    add(app.wmClass);
    add(app.wmClassInstance);
    if (!app.executable.isEmpty())
        add(QFileInfo(app.executable).fileName());
    return names;
}

} // namespace

std::optional<TerminalProfile> TerminalEmulators::profileFor(const RunningApplication &application)
{
    const auto names = candidates(application);
    for (const auto &known : kTerminals) {
        const QString name = QString::fromLatin1(known.name);
        if (!names.contains(name))
            continue;
        // "terminal" alone is too common a word for a WM_CLASS or executable;
        // only reverse-domain ids (org.gnome.Terminal, io.elementary.terminal) use it.
        if (name == QLatin1String("terminal") && !application.identifier.contains(QLatin1Char('.')))
            continue;
        TerminalProfile profile;
        profile.name = name;
        profile.pasteChord = known.shiftInsertPrimary ? KeyChord::shiftInsert() : KeyChord::terminalPaste();
        profile.pasteReadsPrimary = known.shiftInsertPrimary;
        return profile;
    }
    return std::nullopt;
}

bool CommandKeyEditors::isCommandKeyEditor(const RunningApplication &application)
{
    // "emacs", and its builds: "emacs-gtk", "emacs-lucid", "emacs-29.1"...
    for (const QString &name : candidates(application)) {
        if (name == QLatin1String("emacs") || name == QLatin1String("xemacs") || name.startsWith(QLatin1String("emacs-")))
            return true;
    }
    return false;
}

} // namespace solvane
