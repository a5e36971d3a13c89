#include "TextBridge/PasswordFieldFocus.h"

#include "Foundation/CancellationToken.h"
#include "Foundation/Deadline.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Workspace/TerminalEmulators.h"
#include "Platform/Workspace/TerminalProcesses.h"
#include "Platform/Workspace/Workspace.h"
#include "TextBridge/FocusRoles.h"
#include "TextBridge/FocusedField.h"

#include <algorithm>

namespace solvane {

using Kind = PasswordFieldFocus::Kind;

struct PasswordFieldFocus::Shared
{
    Sources sources;
    CancellationSource following;
    bool started = false;

    // The focus as followed: moves with each focus change, so a late read
    // of an element that lost the focus meanwhile is dropped.
    quint64 focusSerial = 0;
    bool focusIsPassword = false;
    std::optional<qint32> focusOwner;
    // The application in front, other than us.
    std::optional<qint32> front;
    quint64 frontSerial = 0;
    // One of our own windows is in front.
    bool ownInFront = false;
    // The application in front is an editor of command keys (Emacs).
    bool frontEditsWithCommandKeys = false;

    bool ownFieldHidesText() const { return sources.ownFieldHidesText && sources.ownFieldHidesText(); }
};

namespace {

using Shared = PasswordFieldFocus::Shared;

// What toolkits draw in place of each hidden character.
bool isMaskCharacter(QChar c)
{
    switch (c.unicode()) {
    case u'*':
    case 0x2022: // bullet
    case 0x2217: // asterisk operator
    case 0x25CF: // black circle
    case 0x26AB: // medium black circle
    case 0x2731: // heavy asterisk
    case 0x273A: // sixteen pointed asterisk
    case 0x2B24: // black large circle
        return true;
    default:
        return false;
    }
}

// One character repeated, neither a letter nor a digit: what a field that
// draws a mask character of its application's choosing shows.
bool isOneMaskLikeCharacter(const QString &text)
{
    const QList<uint> characters = text.toUcs4();
    if (characters.isEmpty())
        return false;
    const uint first = characters.front();
    if (QChar::isLetterOrNumber(first))
        return false;
    return std::all_of(characters.cbegin(), characters.cend(), [first](uint c) { return c == first; });
}

// Roles a field that hides its text may take besides the password role:
// GTK 4 keeps an entry's role whatever its visibility.
bool mayHideText(AccessibleRole role)
{
    switch (role) {
    case AccessibleRole::text:
    case AccessibleRole::entry:
    case AccessibleRole::editBar:
    case AccessibleRole::autocomplete:
    case AccessibleRole::spinButton:
        return true;
    default:
        return false;
    }
}

// The kind of one element: by its role, else by what it draws (read as
// drawn, never the text itself).
QCoro::Task<Kind> kindOf(std::shared_ptr<Accessibility> accessibility, AccessibleElement element, Deadline deadline)
{
    const auto role = co_await accessibility->role(element, FocusedField::callBound(deadline));
    if (!role.ok())
        co_return Kind::unknown;
    if (FocusRoles::isSecureRole(role.value()))
        co_return Kind::password;
    if (!mayHideText(role.value()))
        co_return Kind::other;
    const auto shown = co_await accessibility->shownText(element, FocusedField::callBound(deadline));
    if (!shown.ok())
        co_return shown.error() == AccessibilityError::notSupported ? Kind::other : Kind::unknown;
    const QString &text = shown.value();
    if (!text.isEmpty()) {
        if (std::all_of(text.cbegin(), text.cend(), isMaskCharacter))
            co_return Kind::password;
        if (!isOneMaskLikeCharacter(text))
            co_return Kind::other;
        // GTK lets an application draw any character in place of hidden
        // ones (`·`, say): a line holding one such character over and over
        // is taken for hidden text; a document holding it is not.
        const auto states = co_await accessibility->states(element, FocusedField::callBound(deadline));
        if (!states.ok())
            co_return Kind::unknown;
        co_return states.value().has(AccessibleState::multiLine) ? Kind::other : Kind::password;
    }
    // Empty, a field that hides its text draws nothing either. GTK 4's
    // entries (and libadwaita's rows) say "text" whether they hide their text
    // or not, and nothing else tells: such an entry is of a kind not known
    // until it holds a character. GTK 4 marks no element showing, where the
    // other toolkits mark the focused field so.
    if (role.value() != AccessibleRole::text)
        co_return Kind::other;
    const auto states = co_await accessibility->states(element, FocusedField::callBound(deadline));
    if (!states.ok())
        co_return Kind::unknown;
    const AccessibleStates &set = states.value();
    const bool gtk4Entry = set.has(AccessibleState::editable) && !set.has(AccessibleState::multiLine)
                           && !set.has(AccessibleState::showing);
    co_return gtk4Entry ? Kind::unknown : Kind::other;
}

// Whether an application that shows no focused element may still have one
// the bus is not shown. GTK 4 marks the element of the widget that has the
// focus, but not where that widget keeps it in a part it leaves off the bus:
// libadwaita's password row takes the focus in its inner text, and then no
// element is focused (the row itself is a text element, neither focused nor
// showing). Elsewhere no focus shown is the rule, not a sign (a web page
// whose tree is closed, a WebKit view in GTK 3, an application drawing its
// own text): nothing tells there. Asked only where no focus was found.
QCoro::Task<bool> mayHideItsFocus(std::shared_ptr<Accessibility> accessibility, AccessibleElement application, Deadline deadline)
{
    const auto toolkit = co_await accessibility->toolkit(application, FocusedField::callBound(deadline));
    if (!toolkit.ok()) {
        const AccessibilityError error = toolkit.error();
        co_return error != AccessibilityError::notSupported && error != AccessibilityError::invalidElement;
    }
    const AccessibleToolkit &found = toolkit.value();
    co_return found.name.compare(QLatin1String("GTK"), Qt::CaseInsensitive) == 0 && found.version.section(u'.', 0, 0).toInt() >= 4;
}

// The focused element of the application `pid` (of the desktop without
// one). Empty when it cannot be told; holding empty when there is none, the
// application not being on the bus at all (a terminal, a toolkit without a
// bridge), or the bus off.
QCoro::Task<std::optional<std::optional<AccessibleElement>>> focusOf(std::shared_ptr<Accessibility> accessibility,
                                                                     std::optional<qint32> pid, Deadline deadline)
{
    using Found = std::optional<std::optional<AccessibleElement>>;
    const Found none{std::optional<AccessibleElement>()};
    const auto desktop = co_await accessibility->focusedElement(FocusedField::callBound(deadline));
    if (desktop.ok() && desktop.value()) {
        const AccessibleElement element = *desktop.value();
        if (!pid)
            co_return Found(element);
        const auto owner = co_await accessibility->processId(element, FocusedField::callBound(deadline));
        // An owner that cannot be read may be the application in front.
        if (!owner.ok() || owner.value() == *pid)
            co_return Found(element);
    }
    if (!desktop.ok() && desktop.error() == AccessibilityError::notEnabled)
        co_return none;
    if (!pid)
        co_return desktop.ok() ? none : Found();
    const auto application = co_await accessibility->applicationElement(*pid, FocusedField::callBound(deadline));
    if (!application.ok()) {
        const AccessibilityError error = application.error();
        co_return error == AccessibilityError::invalidElement || error == AccessibilityError::notEnabled ? none : Found();
    }
    // Without a focus event to go by, the application's window is searched:
    // that may take longer than one call, and the probe waits for it.
    const auto focus = co_await accessibility->focusedElement(application.value(), deadline.remaining());
    if (!focus.ok())
        co_return Found();
    if (!focus.value() && co_await mayHideItsFocus(accessibility, application.value(), deadline))
        co_return Found();
    co_return Found(focus.value());
}

QCoro::Task<void> readFocused(std::shared_ptr<Shared> s, AccessibleElement element, quint64 serial)
{
    auto accessibility = s->sources.accessibility;
    const Kind kind = co_await kindOf(accessibility, element, Deadline(s->sources.clock, PasswordFieldFocus::readTimeout));
    if (s->focusSerial != serial || s->following.token().isCancelled())
        co_return;
    // Not known to be one stays "not one" here: the tap takes the keyboard,
    // and the fresh probe decides whether a pill may open.
    const bool password = kind == Kind::password;
    std::optional<qint32> owner;
    if (password) {
        const auto pid = co_await accessibility->processId(element, PasswordFieldFocus::readTimeout);
        if (s->focusSerial != serial)
            co_return;
        if (pid.ok())
            owner = pid.value();
    }
    s->focusIsPassword = password;
    s->focusOwner = owner;
}

QCoro::Task<void> followFocus(std::shared_ptr<Shared> s)
{
    auto changes = s->sources.accessibility->focusChanges();
    const CancellationToken token = s->following.token();
    for (;;) {
        std::optional<AccessibleElement> element = co_await changes.next(token);
        if (!element || token.isCancelled())
            co_return;
        // Not known to be a password field until its kind is read.
        const quint64 serial = ++s->focusSerial;
        s->focusIsPassword = false;
        s->focusOwner.reset();
        readFocused(s, *element, serial);
    }
}

// The focus of an application that came to the front, read from it: its
// focus may have been set before we followed (we started after it), or
// been given back without a new report (the bus reports a change only).
QCoro::Task<void> readFocusOf(std::shared_ptr<Shared> s, qint32 pid, quint64 serial)
{
    auto accessibility = s->sources.accessibility;
    const Deadline deadline(s->sources.clock, PasswordFieldFocus::probeDeadline);
    const auto element = co_await FocusedField::focusOfFrontmost(accessibility, pid, deadline);
    if (!element || s->focusSerial != serial || s->following.token().isCancelled())
        co_return;
    co_await readFocused(s, *element, serial);
}

void frontIs(const std::shared_ptr<Shared> &s, const RunningApplication &application)
{
    const qint32 pid = application.pid;
    s->ownInFront = pid == s->sources.workspace->ownProcessId();
    s->frontEditsWithCommandKeys = CommandKeyEditors::isCommandKeyEditor(application);
    if (s->ownInFront)
        return;
    ++s->frontSerial;
    if (s->front == pid)
        return;
    s->front = pid;
    const quint64 serial = ++s->focusSerial;
    s->focusIsPassword = false;
    s->focusOwner.reset();
    readFocusOf(s, pid, serial);
}

QCoro::Task<void> followFront(std::shared_ptr<Shared> s)
{
    auto workspace = s->sources.workspace;
    auto activations = workspace->activations();
    const CancellationToken token = s->following.token();
    const quint64 before = s->frontSerial;
    const auto front = co_await workspace->frontmostApplication();
    if (token.isCancelled())
        co_return;
    // An activation reported meanwhile is newer.
    if (front && s->frontSerial == before)
        frontIs(s, *front);
    for (;;) {
        std::optional<RunningApplication> application = co_await activations.next(token);
        if (!application || token.isCancelled())
            co_return;
        frontIs(s, *application);
    }
}

} // namespace

PasswordFieldFocus::PasswordFieldFocus(Sources sources)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->sources = std::move(sources);
    Q_ASSERT(m_shared->sources.accessibility && m_shared->sources.workspace && m_shared->sources.clock);
}

PasswordFieldFocus::PasswordFieldFocus(std::shared_ptr<Accessibility> accessibility, std::shared_ptr<Workspace> workspace,
                                       std::shared_ptr<Clock> clock)
    : PasswordFieldFocus(Sources{std::move(accessibility), std::move(workspace), std::move(clock), nullptr, nullptr})
{
}

PasswordFieldFocus::~PasswordFieldFocus()
{
    m_shared->following.cancel();
}

void PasswordFieldFocus::start()
{
    if (m_shared->started)
        return;
    m_shared->started = true;
    followFocus(m_shared);
    followFront(m_shared);
}

bool PasswordFieldFocus::isFocused() const
{
    const Shared &s = *m_shared;
    if (s.ownFieldHidesText())
        return true;
    if (s.ownInFront)
        return false;
    if (s.front && !s.frontEditsWithCommandKeys && s.sources.terminals && s.sources.terminals->typingMayBeSecret(*s.front))
        return true;
    if (!s.focusIsPassword)
        return false;
    // An owner or a front that could not be read may be the same.
    return !s.focusOwner || !s.front || *s.focusOwner == *s.front;
}

QCoro::Task<PasswordFieldFocus::Kind> PasswordFieldFocus::probe()
{
    auto s = m_shared;
    if (s->ownFieldHidesText())
        co_return Kind::password;
    auto workspace = s->sources.workspace;
    auto accessibility = s->sources.accessibility;
    const Deadline deadline(s->sources.clock, probeDeadline);
    const auto front = co_await workspace->frontmostApplication();
    std::optional<qint32> pid;
    if (front) {
        // Ours, without a field of ours that hides its text.
        if (front->pid == workspace->ownProcessId())
            co_return Kind::other;
        // An editor of command keys (Emacs) shows its buffer and its
        // minibuffer, a password prompt among them, as one drawing whichever
        // has the focus: the bus can never tell there, and is not waited for.
        // Nor can its terminals: it sets every terminal it runs a program in
        // (a shell buffer, a compilation) to read lines without echo, as
        // it echoes them itself, and reads the passwords they ask for in its
        // minibuffer.
        if (CommandKeyEditors::isCommandKeyEditor(*front))
            co_return Kind::other;
        if (const auto terminals = s->sources.terminals;
            terminals && co_await terminals->typingMayBeSecretSearched(front->pid, deadline))
            co_return Kind::password;
        pid = front->pid;
    }
    // Without a front application the desktop's focus is asked: a password
    // field there is one whichever application it belongs to.
    const auto focus = co_await focusOf(accessibility, pid, deadline);
    if (!focus)
        co_return Kind::unknown;
    if (!*focus)
        co_return Kind::other;
    co_return co_await kindOf(accessibility, **focus, deadline);
}

} // namespace solvane
