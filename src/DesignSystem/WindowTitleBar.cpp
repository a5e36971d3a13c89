#include "DesignSystem/WindowTitleBar.h"

#include "DesignSystem/DSMetric.h"
#include "DesignSystem/WindowButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>

namespace solvane {

WindowTitleBar::WindowTitleBar(QWidget *window) : QWidget(window)
{
    setObjectName(QString::fromLatin1(identifier));
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedHeight(int(DSMetric::titlebarHeight));

    m_buttons = new QWidget(this);
    m_buttons->setAttribute(Qt::WA_Hover);
    m_buttons->installEventFilter(this);
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(buttonSpacing);
    m_close = new WindowButton(WindowButton::Kind::Close, m_buttons);
    m_minimize = new WindowButton(WindowButton::Kind::Minimize, m_buttons);
    m_expand = new WindowButton(WindowButton::Kind::Expand, m_buttons);
    row->addWidget(m_close);
    row->addWidget(m_minimize);
    row->addWidget(m_expand);

    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(leadingInset, 0, 0, 0);
    bar->addWidget(m_buttons, 0, Qt::AlignVCenter);
    bar->addStretch(1);

    connect(m_close, &QAbstractButton::clicked, window, &QWidget::close);
    connect(m_minimize, &QAbstractButton::clicked, window, &QWidget::showMinimized);
    connect(m_expand, &QAbstractButton::clicked, this, [window] { toggleZoom(window); });
    refresh();
}

bool WindowTitleBar::isResizable(const QWidget *window)
{
    return window && window->minimumSize() != window->maximumSize();
}

void WindowTitleBar::toggleZoom(QWidget *window)
{
    if (!isResizable(window))
        return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

void WindowTitleBar::refresh()
{
    m_expand->setEnabled(isResizable(window()));
    m_close->update();
    m_minimize->update();
    m_expand->update();
}

bool WindowTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_buttons) {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            const bool over = event->type() == QEvent::HoverEnter;
            for (WindowButton *button : {m_close, m_minimize, m_expand})
                button->setGlyphVisible(over);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WindowTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Clicks outside the buttons fall through to the body beneath.
    layout()->activate();
    setMask(QRegion(m_buttons->geometry()));
}

} // namespace solvane
