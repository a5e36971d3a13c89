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
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(buttonSpacing);
    m_minimize = new WindowButton(WindowButton::Kind::Minimize, m_buttons);
    m_maximize = new WindowButton(WindowButton::Kind::Maximize, m_buttons);
    m_close = new WindowButton(WindowButton::Kind::Close, m_buttons);
    row->addWidget(m_minimize);
    row->addWidget(m_maximize);
    row->addWidget(m_close);

    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, trailingInset, 0);
    bar->addStretch(1);
    bar->addWidget(m_buttons, 0, Qt::AlignVCenter);

    // The strip takes clicks where a button shows, so it follows them as
    // they are hidden and shown.
    for (WindowButton *button : {m_minimize, m_maximize, m_close})
        button->installEventFilter(this);

    connect(m_close, &QAbstractButton::clicked, window, &QWidget::close);
    connect(m_minimize, &QAbstractButton::clicked, window, &QWidget::showMinimized);
    connect(m_maximize, &QAbstractButton::clicked, this, [window] { toggleMaximized(window); });
    refresh();
}

QList<WindowButton *> WindowTitleBar::buttons() const
{
    QList<WindowButton *> shown{m_close, m_minimize};
    if (!m_maximize->isHidden())
        shown << m_maximize;
    return shown;
}

bool WindowTitleBar::isResizable(const QWidget *window)
{
    return window && window->minimumSize() != window->maximumSize();
}

void WindowTitleBar::toggleMaximized(QWidget *window)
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
    m_maximize->setHidden(!isResizable(window()));
    m_close->update();
    m_minimize->update();
    m_maximize->update();
    updateMask();
}

void WindowTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

bool WindowTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->parent() == m_buttons)
        updateMask();
    return QWidget::eventFilter(watched, event);
}

void WindowTitleBar::updateMask()
{
    // Clicks outside the buttons fall through to the body beneath.
    m_buttons->adjustSize();
    layout()->invalidate();
    layout()->activate();
    QRegion shown;
    for (WindowButton *button : buttons()) {
        if (!button->isHidden())
            shown += QRect(button->mapTo(this, QPoint(0, 0)), button->size());
    }
    // With no button showing the strip takes no click at all. (An empty
    // mask would be no mask: the whole strip, raised over the body, would
    // swallow the clicks meant for what the body draws there.)
    setAttribute(Qt::WA_TransparentForMouseEvents, shown.isEmpty());
    if (!shown.isEmpty())
        setMask(shown);
}

} // namespace solvane
