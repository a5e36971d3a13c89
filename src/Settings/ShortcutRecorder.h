#pragma once

#include "Shortcuts/KeyCombo.h"

#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;

namespace solvane {

class KeyboardLayout;

// Takes the keyboard focus when shown and turns the next key press into a
// key combination: Super is the stored command bit, Alt option, Ctrl
// control. Escape reports nothing (a cancel). Every key is its own, Tab and
// the application's shortcuts included; a press of a modifier alone, or of a
// key no combination can hold, reports nothing and waits for the next.
class ShortcutRecorder : public QWidget
{
    Q_OBJECT
public:
    // `layout` reads which key was pressed regardless of Shift; without one
    // the key is taken from Qt's key value.
    explicit ShortcutRecorder(const KeyboardLayout *layout = nullptr, QWidget *parent = nullptr);

    std::function<void(std::optional<KeyCombo>)> onCaptured;

    enum class Outcome { cancelled, captured, ignored };
    struct Conversion
    {
        Outcome outcome = Outcome::ignored;
        KeyCombo combo;
    };
    static Conversion convert(const QKeyEvent &event, const KeyboardLayout *layout);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;

private:
    const KeyboardLayout *m_layout;
};

} // namespace solvane
