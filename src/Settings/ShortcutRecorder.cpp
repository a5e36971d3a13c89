/*
 * Turns a key press into a key combination. convert() takes a keysym from the keyboard layout via
 * the scan code, or else from Qt's key value, maps it to a key code and adds the held modifiers.
 * keyPressEvent hands the result to onCaptured. event() and focusNextPrevChild() keep application
 * shortcuts and Tab from being handled anywhere else.
 */
#include "Settings/ShortcutRecorder.h"

#include "Platform/HotKeys/KeyCodeTranslation.h"
#include "Platform/HotKeys/KeyboardLayout.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace solvane {

namespace {

constexpr int64_t escapeKeyCode = 53;

} // namespace

ShortcutRecorder::ShortcutRecorder(const KeyboardLayout *layout, QWidget *parent)
    : QWidget(parent), m_layout(layout)
{
    setFocusPolicy(Qt::StrongFocus);
    // With input methods off, each press arrives as a key event rather than as composed text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

ShortcutRecorder::Conversion ShortcutRecorder::convert(const QKeyEvent &event, const KeyboardLayout *layout)
{
    std::optional<uint32_t> keysym;
    // A scan code of 0 means none was given, so the Qt key is used instead.
    if (layout && event.nativeScanCode() != 0)
        keysym = layout->baseKeysym(event.nativeScanCode());
    if (!keysym)
        keysym = keysymForQtKey(event.key());
    const std::optional<int64_t> code = keysym ? keyCodeForKeysym(*keysym) : std::nullopt;
    // Escape cancels whether it is recognised by its Qt key or by its mapped code.
    if (event.key() == Qt::Key_Escape || code == escapeKeyCode)
        return {Outcome::cancelled, {}};
    // A key with no code yields the default Conversion, whose outcome is ignored.
    if (!code)
        return {};

    KeyCombo combo;
    combo.keyCode = *code;
    // Each held modifier adds its bit; Qt's Meta, which is Super, becomes command.
    const Qt::KeyboardModifiers held = event.modifiers();
    if (held & Qt::MetaModifier)
        combo.modifiers.insert(KeyCombo::Modifiers::command);
    if (held & Qt::AltModifier)
        combo.modifiers.insert(KeyCombo::Modifiers::option);
    if (held & Qt::ControlModifier)
        combo.modifiers.insert(KeyCombo::Modifiers::control);
    if (held & Qt::ShiftModifier)
        combo.modifiers.insert(KeyCombo::Modifiers::shift);
    return {Outcome::captured, combo};
}

bool ShortcutRecorder::event(QEvent *event)
{
    // A key that is also an application shortcut comes here first; taking
    // it keeps it a plain key press for the recorder.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    // Accepted even when ignored, so the press never passes on to the parent.
    event->accept();
    const Conversion conversion = convert(*event, m_layout);
    // An ignored press keeps the recorder waiting; with no callback set, nothing is reported.
    if (conversion.outcome == Outcome::ignored || !onCaptured)
        return;
    // A cancel is reported as an empty optional.
    onCaptured(conversion.outcome == Outcome::cancelled ? std::nullopt : std::optional<KeyCombo>(conversion.combo));
}

bool ShortcutRecorder::focusNextPrevChild(bool)
{
    // Tab and Shift+Tab are keys to record, not focus moves.
    return false;
}

void ShortcutRecorder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Deferred one event-loop turn and guarded by QPointer and visibility, so focus is taken only
    // once showing has settled, and not at all if the widget was deleted or hidden in the
    // meantime.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self && self->isVisible())
            self->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace solvane
