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

namespace {

enum class Editor { none, emacs, vim };

Editor commandKeyEditor(const RunningApplication &application)
{
    for (const QString &name : candidates(application)) {
        // "emacs", and its builds: "emacs-gtk", "emacs-lucid", "emacs-29.1"...
        if (name == QLatin1String("emacs") || name == QLatin1String("xemacs") || name.startsWith(QLatin1String("emacs-")))
            return Editor::emacs;
        // "vim", "gvim" and Debian's builds ("vim.gtk3", "vim.basic"); Neovim
        // and its graphical front ends ("nvim-qt", "neovim-qt", "neovide").
        if (name == QLatin1String("vim") || name == QLatin1String("gvim") || name.startsWith(QLatin1String("vim."))
            || name == QLatin1String("nvim") || name.startsWith(QLatin1String("nvim-")) || name.startsWith(QLatin1String("neovim"))
            || name == QLatin1String("neovide"))
            return Editor::vim;
    }
    return Editor::none;
}

} // namespace

bool CommandKeyEditors::isCommandKeyEditor(const RunningApplication &application)
{
    return commandKeyEditor(application) != Editor::none;
}

std::optional<OwnPasteKey> CommandKeyEditors::ownPasteKey(const RunningApplication &application, Toolkit toolkit)
{
    switch (commandKeyEditor(application)) {
    // Emacs yanks the clipboard's text when it is newer than its kill ring.
    case Editor::emacs: return OwnPasteKey{QStringLiteral("Ctrl+Y"), false};
    // vim's register of the clipboard, put over a Visual selection or after
    // the cursor; in Insert mode its register is inserted with Ctrl+R.
    case Editor::vim: return OwnPasteKey{QStringLiteral("\"+p, or Ctrl+R + in Insert mode"), false};
    case Editor::none: break;
    }
    if (ApplicationToolkit::takesClipboardChords(toolkit))
        return std::nullopt;
    // The Athena text widget inserts the primary selection with Shift+Insert.
    if (toolkit == Toolkit::athena)
        return OwnPasteKey{QStringLiteral("Shift+Insert"), true};
    return OwnPasteKey{};
}

} // namespace solvane
