#include "Popup/FloatingPanel.h"

#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "Platform/DesktopEffects/FloatingWindowHints.h"
#include "Popup/PillShadow.h"
#include "Popup/PillSurface.h"

#include <QBitmap>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QTimer>
#include <QWindow>

namespace solvane {

FloatingPanel::FloatingPanel(PillServices services, Focus focus, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
    Q_ASSERT(m_services.clock);
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (focus == Focus::never) {
        // Left unmanaged by the window manager: it is never given the focus,
        // is on every desktop, and is not put inside a frame window, whose
        // own input area would catch the clicks meant to pass through.
        flags |= Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    }
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Translucency must be chosen before the native window exists.
    m_translucent = m_services.isCompositing();
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    if (!m_translucent)
        setAttribute(Qt::WA_NoSystemBackground);
}

FloatingPanel::~FloatingPanel() = default;

QMargins FloatingPanel::pillMargins() const
{
    const int m = m_translucent ? PillShadow::margin : 0;
    return QMargins(m, m, m, m);
}

void FloatingPanel::hostPill(QWidget *pill, std::function<void(QSize)> onSize)
{
    if (m_pill && m_pill != pill) {
        m_pill->removeEventFilter(this);
        delete m_pill;
    }
    m_pill = pill;
    m_onSize = std::move(onSize);
    m_pillSize = QSize();
    if (!pill)
        return;
    pill->setParent(this);
    pill->installEventFilter(this);
    pill->move(pillMargins().left(), pillMargins().top());
    pill->show();
    refreshPillSize();
    surfacesChanged();
}

void FloatingPanel::refreshPillSize()
{
    if (!m_pill)
        return;
    const QSize ideal = m_pill->sizeHint().expandedTo(m_pill->minimumSize()).expandedTo(QSize(0, 0));
    if (m_pill->size() != ideal)
        m_pill->resize(ideal);
    // Lay the pill's children out now, so their outlines are right before
    // the window is first shown.
    if (QLayout *layout = m_pill->layout())
        layout->setGeometry(m_pill->rect());
    if (ideal == m_pillSize)
        return;
    m_pillSize = ideal;
    applyInputRegion();
    if (m_onSize)
        m_onSize(ideal);
}

void FloatingPanel::setPillGeometry(const QRect &globalPillRect)
{
    const QRect frame = globalPillRect.marginsAdded(pillMargins());
    if (geometry() == frame)
        return;
    // The shape of a pill that changed goes first: a window that moved with
    // the shape it had before could leave the pointer outside it, which the
    // pill would take for the pointer leaving it.
    if (m_surfacesPending && isVisible())
        collectSurfaces();
    setGeometry(frame);
}

QRect FloatingPanel::pillGeometry() const
{
    return geometry().marginsRemoved(pillMargins());
}

void FloatingPanel::ensureNative()
{
    if (m_native)
        return;
    m_native = true;
    winId();
    if (m_services.windows)
        m_services.windows->keepOnEveryDesktop(windowHandle());
    applyInputRegion();
}

void FloatingPanel::applyInputRegion()
{
    if (!m_native || !m_services.windows)
        return;
    std::optional<QRegion> region;
    if (m_passThrough)
        region = QRegion();
    else if (m_translucent)
        region = QRegion(QRect(QPoint(pillMargins().left(), pillMargins().top()), m_pillSize));
    // Without a compositor the window's own shape already bounds its input.
    m_services.windows->setInputRegion(windowHandle(), region);
}

void FloatingPanel::orderFront()
{
    ensureNative();
    refreshPillSize();
    // The shape (without a compositor) must be in place before the window maps.
    if (m_surfacesPending)
        collectSurfaces();
    if (!isVisible())
        show();
    raise();
}

void FloatingPanel::orderOut()
{
    m_fade.cancel();
    hide();
    if (m_translucent)
        setOpacity(1.0);
}

bool FloatingPanel::isSeen() const
{
    return isVisible() && (!m_translucent || windowOpacity() >= seenOpacity);
}

void FloatingPanel::setOpacity(qreal opacity)
{
    const bool wasSeen = !m_translucent || windowOpacity() >= seenOpacity;
    setWindowOpacity(opacity);
    const bool seen = !m_translucent || windowOpacity() >= seenOpacity;
    if (seen != wasSeen)
        emit seenChanged(seen && isVisible());
}

void FloatingPanel::fadeIn()
{
    if (!m_translucent) {
        m_fade.cancel();
        return;
    }
    setOpacity(0.0);
    ClockAnimation::run(m_services.clock, fadeDuration, ClockAnimation::easeOut(),
                        [this](qreal t) { setOpacity(t); }, m_fade.restart());
}

QCoro::Task<void> FloatingPanel::fadeOut()
{
    if (!m_translucent) {
        orderOut();
        co_return;
    }
    const qreal from = windowOpacity();
    co_await ClockAnimation::run(m_services.clock, fadeDuration, ClockAnimation::easeIn(),
                                 [this, from](qreal t) { setOpacity(from * (1.0 - t)); }, m_fade.restart());
}

void FloatingPanel::setInputPassThrough(bool passThrough)
{
    if (passThrough == m_passThrough)
        return;
    m_passThrough = passThrough;
    applyInputRegion();
}

void FloatingPanel::surfacesChanged()
{
    // Several surfaces move at once during a layout: collect them once.
    if (m_surfacesPending)
        return;
    m_surfacesPending = true;
    QTimer::singleShot(0, this, [this] { collectSurfaces(); });
}

void FloatingPanel::collectSurfaces()
{
    m_surfacesPending = false;
    QList<QPainterPath> outlines = PillSurfaces::outlines(m_pill);
    if (outlines == m_surfaces)
        return;
    m_surfaces = std::move(outlines);
    const QPoint offset(pillMargins().left(), pillMargins().top());
    if (m_translucent) {
        QRegion region;
        for (const QPainterPath &path : std::as_const(m_surfaces))
            region += QRegion(path.translated(offset).toFillPolygon().toPolygon());
        if (m_native && m_services.windows)
            m_services.windows->setBlurBehind(windowHandle(), region);
    } else {
        // Without a compositor the window itself takes the pill's shape:
        // the pixels its painting covers at least half. A shape cut from
        // the outline's polygon rounds one end flatter than the other.
        const QRegion region = paintedRegion(offset);
        if (region.isEmpty())
            clearMask();
        else
            setMask(region);
    }
    update();
}

QRegion FloatingPanel::paintedRegion(QPoint offset) const
{
    // As large as the surfaces reach: the window may still have the size
    // of the pill before, the shape going first when the pill changes.
    QRect reach;
    for (const QPainterPath &path : m_surfaces)
        reach |= path.translated(offset).boundingRect().toAlignedRect();
    reach &= QRect(0, 0, 1 << 14, 1 << 14);
    if (reach.isEmpty())
        return {};
    QImage coverage(reach.right() + 1, reach.bottom() + 1, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const QPainterPath &path : m_surfaces)
        painter.drawPath(path.translated(offset));
    painter.end();
    return QRegion(QBitmap::fromImage(coverage.createAlphaMask(Qt::ThresholdAlphaDither)));
}

const QImage &FloatingPanel::shadowImage()
{
    const int appearance = int(DSAppearance::of(this));
    const qreal ratio = devicePixelRatioF();
    if (m_shadowOutlines != m_surfaces || m_shadowSize != m_pillSize || m_shadowAppearance != appearance
        || !qFuzzyCompare(m_shadow.devicePixelRatio(), ratio)) {
        m_shadowOutlines = m_surfaces;
        m_shadowSize = m_pillSize;
        m_shadowAppearance = appearance;
        m_shadow = PillShadow::render(m_surfaces, m_pillSize, Appearance(appearance), ratio);
    }
    return m_shadow;
}

bool FloatingPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        refreshPillSize();
        break;
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool FloatingPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pill && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { refreshPillSize(); });
    return QWidget::eventFilter(watched, event);
}

void FloatingPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_translucent) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!m_pillSize.isEmpty())
            p.drawImage(QPointF(0, 0), shadowImage());
        return;
    }
    // The pill's translucent fill needs an opaque ground here, on every
    // pixel the window's shape keeps: an antialiased outline would leave the
    // edge pixels of the rounded ends half painted, and they show dark.
    p.fillRect(rect(), DSColor::neutral0.resolve(this));
}

} // namespace solvane
