/*
 * Builds a fixed-height banner with two white lines of text on the left and a pill-shaped tag
 * pushed to the right edge, painted over the same background that UsageBox draws.
 */
#include "Settings/BetaUsageBox.h"

#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "Settings/SettingsText.h"
#include "Settings/UsageBox.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

namespace {

constexpr DynamicColor white{{0xFFFFFF, 1.0}, {0xFFFFFF, 1.0}};

// White text on a faint white capsule; never takes a click.
class BetaTag final : public QWidget
{
public:
    explicit BetaTag(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFont(DSFont::sf(13, QFont::Medium));
        // The font is set first so the width fits the text, with 16 px of padding on each side: a
        // 90 px title gives a 122×38 tag.
        setFixedSize(fontMetrics().horizontalAdvance(text()) + 32, 38);
        setAccessibleName(text());
    }
    static QString text() { return QStringLiteral("Beta Access"); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // White at alpha 38 of 255, roughly 15 percent.
        p.setBrush(QColor(255, 255, 255, 38));
        p.drawPath(DSShape::capsule().path(QRectF(rect())));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

BetaUsageBox::BetaUsageBox(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new SettingsText(QStringLiteral("You're in the Beta Program"), DSFont::sf(13, QFont::Bold), white));
    texts->addWidget(new SettingsText(QStringLiteral("Enjoy unlimited usage while Solvane is in beta."),
                                      DSFont::sf(12), white));
    row->addLayout(texts);
    // The stretch takes all the free width, which keeps the tag at the right end.
    row->addStretch(1);
    m_tag = new BetaTag;
    row->addWidget(m_tag);
}

void BetaUsageBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Sharing UsageBox's background keeps this banner drawn like the usage box.
    UsageBox::paintBackground(p, this);
}

} // namespace solvane
