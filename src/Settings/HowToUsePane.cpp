/*
 * Lays out the how-to-use pane: the clip view fills the pane and is masked to rounded corners, and
 * a "Learn more" capsule sits above it near the lower right corner. Size hints follow the clip's
 * own size hint, falling back to defaultClipSize, and the height scales with the width by the
 * clip's aspect. Geometry is reapplied on every resize; clicking the capsule opens learnMoreURL
 * through the UrlOpener when there is one.
 */
#include "Settings/HowToUsePane.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/ShapeButton.h"
#include "Settings/UrlOpener.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace solvane {

namespace {

// The "Learn more" capsule. It lies over the clip, whose picture is light in
// both appearances, so its colours are the light ones always.
class LearnMoreLink final : public ShapeButton
{
public:
    // The fixed size lets resizeEvent place the capsule from learnMoreSize alone.
    LearnMoreLink(std::function<void()> action, QWidget *parent) : ShapeButton(std::move(action), parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setText(QStringLiteral("Learn more"));
        setAccessibleName(QStringLiteral("Learn more"));
        setFont(DSFont::sf(14, QFont::Medium));
        setFixedSize(HowToUsePane::learnMoreSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::neutral950.light());
        p.drawPath(DSShape::capsule().path(QRectF(rect())));
        p.setPen(DSColor::neutral50.light());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

HowToUsePane::HowToUsePane(QWidget *clip, std::shared_ptr<UrlOpener> urlOpener, QWidget *parent)
    : QWidget(parent), m_clip(clip), m_urlOpener(std::move(urlOpener))
{
    setObjectName(QStringLiteral("pane-how-to-use"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // `clip` must be non-null; it is dereferenced unconditionally, and the pane owns it from here.
    m_clip->setParent(this);
    m_clip->setAccessibleName(introduction());
    m_learnMore = new LearnMoreLink(
        [this] {
            if (m_urlOpener)
                m_urlOpener->open(learnMoreURL());
        },
        this);
}

QUrl HowToUsePane::learnMoreURL()
{
    // Built once, on first call.
    static const QUrl url(QStringLiteral("https://solvane.app/how-to-use"));
    return url;
}

const QString &HowToUsePane::introduction()
{
    static const QString text = QStringLiteral(
        "Find the right words with Solvane. Tell Solvane what you want to say, and it will write a draft using the "
        "context on your screen and your writing preferences. Already have a draft? Ask Solvane to rewrite it or "
        "adjust the tone. 1, click a text field. 2, tap Control to open Solvane. 3, say or type your request.");
    return text;
}

QSize HowToUsePane::clipSize() const
{
    const QSize hint = m_clip->sizeHint();
    // An invalid or empty hint, such as (-1, -1), gives 640 × 400; either way the width used in
    // heightForWidth is positive.
    return hint.isValid() && !hint.isEmpty() ? hint : defaultClipSize;
}

QSize HowToUsePane::sizeHint() const
{
    return clipSize();
}

QSize HowToUsePane::minimumSizeHint() const
{
    // Room for the capsule inside its insets.
    const QSize least = learnMoreSize + QSize(2 * learnMoreInset, 2 * learnMoreInset);
    // With the default clip: least is 219 × 134, heightForWidth(219) = 219 × 400 / 640 = 136.875 →
    // 137, so the minimum is 219 × 137.
    return {least.width(), std::max(least.height(), heightForWidth(least.width()))};
}

int HowToUsePane::heightForWidth(int width) const
{
    const QSize clip = clipSize();
    // Rounded to the nearest pixel: a width of 800 with a 640 × 400 clip gives 500.
    return int(std::lround(double(width) * clip.height() / clip.width()));
}

void HowToUsePane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_clip->setGeometry(rect());
    const QPainterPath corners = DSShape::roundedRect(24).path(QRectF(rect()));
    // The mask depends on the size, so it is rebuilt on each resize.
    m_clip->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    // In a 640 × 400 pane the capsule lands at (640 − 48 − 123, 400 − 48 − 38) = (469, 314).
    m_learnMore->move(width() - learnMoreInset - learnMoreSize.width(),
                      height() - learnMoreInset - learnMoreSize.height());
    // Keeps the capsule above the clip in the stacking order.
    m_learnMore->raise();
}

} // namespace solvane
