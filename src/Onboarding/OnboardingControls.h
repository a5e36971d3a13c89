#pragma once

#include "DesignSystem/ShapeButton.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace solvane {

class WindowShell;

// The scaffold of an onboarding step: a title block over the step's
// content, and a bottom bar with an optional back button on the left and the
// step's actions on the right. No scrolling of its own.
class OnboardingScreen : public QWidget
{
    Q_OBJECT
public:
    OnboardingScreen(const QString &title, const std::optional<QString> &subtitle, qreal titleSize,
                     std::function<void()> onBack, QWidget *parent = nullptr);

    // The column under the title (spacing 44 from the title).
    void addContent(QWidget *widget, Qt::Alignment alignment = Qt::AlignHCenter);
    // Appended at the right end of the bottom bar.
    void addAction(QWidget *widget);
    bool hasBackButton() const { return m_hasBack; }
    WindowShell *shell() const { return m_shell; }

private:
    WindowShell *m_shell;
    QVBoxLayout *m_column;
    QHBoxLayout *m_bar;
    bool m_hasBack;
};

// A drop-down field whose options open in the design system's option list.
// The selection is the caller's: the field shows what it is given and reports choices.
class SelectField : public QWidget
{
    Q_OBJECT
public:
    SelectField(const std::optional<QString> &label, const QString &placeholder, QStringList options,
                QWidget *parent = nullptr);
    ~SelectField() override;

    void setSelection(const std::optional<QString> &selection);
    std::optional<QString> selection() const { return m_selection; }
    void setOptions(const QStringList &options);
    const QStringList &options() const { return m_options; }
    bool isOpen() const { return m_popup != nullptr; }
    QWidget *face() const;
    QWidget *popup() const { return m_popup; }

    void open();
    void close();
    // As a click on the option's row.
    void choose(const QString &option);

signals:
    // The user chose an option (possibly the one already selected).
    void chosen(const QString &option);

private:
    class Face;
    void updateFace();

    std::optional<QString> m_label;
    QString m_placeholder;
    QStringList m_options;
    std::optional<QString> m_selection;
    Face *m_face;
    QPointer<QWidget> m_popup;
};

// A labelled row of option chips; the selected chip has a dark outline.
// A chip is never deselected by a click.
class SegmentedRow : public QWidget
{
    Q_OBJECT
public:
    SegmentedRow(const QString &label, QStringList options, QWidget *parent = nullptr);

    void setSelection(const std::optional<QString> &selection);
    std::optional<QString> selection() const { return m_selection; }
    QAbstractButton *chip(const QString &option) const;

signals:
    void chosen(const QString &option);

private:
    QStringList m_options;
    std::optional<QString> m_selection;
    QList<QAbstractButton *> m_chips;
};

// One permission: a heading and a line of explanation, then "Allow" or the
// "Allowed" badge.
class PermissionRow : public QWidget
{
    Q_OBJECT
public:
    PermissionRow(const QString &heading, const QString &sub, std::function<void()> onAllow,
                  QWidget *parent = nullptr);

    void setGranted(bool granted);
    bool isGranted() const { return m_granted; }
    // A short word in place of "Allow" when there is nothing to allow (no
    // microphone); empty shows the row as usual.
    void setNote(const QString &note);
    QAbstractButton *allowButton() const { return m_allow; }
    QWidget *badge() const { return m_badge; }
    QLabel *note() const { return m_note; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyVisibility();

    bool m_granted = false;
    QAbstractButton *m_allow;
    QWidget *m_badge;
    QLabel *m_note;
};

} // namespace solvane
