#include "Settings/HowToUsePane.h"

#include "DesignSystem/DSShape.h"
#include "DesignSystem/ShapeButton.h"
#include "Settings/UrlOpener.h"

#include <QPainterPath>
#include <QRegion>

namespace solvane {

namespace {

// A capsule that takes clicks and draws nothing.
class InvisibleLink final : public ShapeButton
{
public:
    InvisibleLink(std::function<void()> action, QWidget *parent) : ShapeButton(std::move(action), parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("Learn more"));
        setFixedSize(HowToUsePane::learnMoreSize);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

HowToUsePane::HowToUsePane(QWidget *clip, std::shared_ptr<UrlOpener> urlOpener, QWidget *parent)
    : QWidget(parent), m_clip(clip), m_urlOpener(std::move(urlOpener))
{
    setObjectName(QStringLiteral("pane-how-to-use"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_clip->setParent(this);
    m_clip->setAccessibleName(introduction());
    m_learnMore = new InvisibleLink(
        [this] {
            if (m_urlOpener)
                m_urlOpener->open(learnMoreURL());
        },
        this);
}

QUrl HowToUsePane::learnMoreURL()
{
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

void HowToUsePane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_clip->setGeometry(rect());
    const QPainterPath corners = DSShape::roundedRect(24).path(QRectF(rect()));
    m_clip->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    m_learnMore->move(width() - learnMoreInset - learnMoreSize.width(),
                      height() - learnMoreInset - learnMoreSize.height());
    m_learnMore->raise();
}

} // namespace solvane
