#pragma once

#include "DesignSystem/DynamicColor.h"
#include "Onboarding/AuthRoute.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

namespace solvane {

// Small controls shared by the sign-in screens.

// A hairline, a label, a hairline; 350 wide.
class OrDivider final : public QWidget
{
    Q_OBJECT
public:
    explicit OrDivider(const QString &label, QWidget *parent = nullptr);
};

// A text button without chrome. The title is shown literally, drawn by the
// button itself in the token's colour for the appearance it is shown in,
// whatever the widget style or the desktop's palette would make of it.
class LinkButton final : public QPushButton
{
    Q_OBJECT
public:
    LinkButton(const QString &title, qreal size, DynamicColor color, std::function<void()> action,
               QWidget *parent = nullptr);

    // The title's colour; a disabled link is drawn dimmer.
    QColor inkColor() const;
    void setTitle(const QString &title);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString title() const;
    DynamicColor m_color;
};

// The request's error under the form: centred, wrapping, at most 350 wide;
// nothing (and no space) for idle and submitting.
class AuthErrorText final : public QLabel
{
    Q_OBJECT
public:
    explicit AuthErrorText(QWidget *parent = nullptr);
    void setPhase(const AuthPhase &phase);
    // Wrapped to the form's width, however the layout places it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// Puts a back button in the bottom-left corner of a window page's content
// area, over the content.
void bottomLeftBack(class WindowShell *page, std::function<void()> action);

// Keeps `role` of the widget's palette at the token's colour for the
// appearance the widget inherits, also after it moves or the appearance
// changes.
void tint(QWidget *widget, DynamicColor color, QPalette::ColorRole role = QPalette::WindowText);

} // namespace solvane
