#pragma once

#include "DesignSystem/DynamicColor.h"
#include "Popup/PillSurface.h"

#include <optional>

namespace solvane {

// One sentence, with an optional symbol before it, on a capsule. A text of
// up to 48 characters stays on one line at its natural width; a longer one
// wraps within 340 px and shows at most three lines. The text is plain text,
// never markup.
class MessageCapsule : public PillSurface
{
    Q_OBJECT
public:
    static constexpr int longTextThreshold = 48;
    static constexpr qreal wrapWidth = 340;
    static constexpr int maxLines = 3;
    static constexpr qreal horizontalPadding = 14;
    static constexpr qreal verticalPadding = 6;
    static constexpr qreal minimumHeight = 28;
    static constexpr qreal iconSpacing = 7;
    static constexpr qreal iconPointSize = 11;

    MessageCapsule(std::optional<QString> icon, DynamicColor tint, const QString &text, QWidget *parent = nullptr);

    std::optional<QString> icon() const { return m_icon; }
    QString text() const { return m_text; }
    // The lines as laid out (for a long text, at most three).
    QStringList lines() const;
    // Characters as the user counts them (grapheme clusters).
    static int characterCount(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Layout
    {
        QStringList lines;
        qreal textWidth = 0;
        qreal lineHeight = 0;
        qreal ascent = 0;
    };
    Layout layoutText() const;
    qreal iconAdvance() const;

    std::optional<QString> m_icon;
    DynamicColor m_tint;
    QString m_text;
};

} // namespace solvane
