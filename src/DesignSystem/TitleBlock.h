#pragma once

#include <QWidget>
#include <optional>

class QTextDocument;

namespace solvane {

// The heading of a screen: a serif title over an optional subtitle, centred
// in a column of the form width; both wrap and are never cut off.
class TitleBlock : public QWidget
{
    Q_OBJECT
public:
    TitleBlock(const QString &title, const std::optional<QString> &subtitle, qreal titleSize,
               qreal subtitleSize, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    std::optional<QString> subtitle() const { return m_subtitle; }

    QFont titleFont() const;
    QFont subtitleFont() const;
    // Extra space between the subtitle's lines.
    qreal subtitleLineSpacing() const;

    // Heights of the two parts as laid out in the column.
    qreal titleHeight() const;
    qreal subtitleHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr qreal spacing = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutTitle(QTextDocument &doc) const;
    void layoutSubtitle(QTextDocument &doc) const;

    QString m_title;
    std::optional<QString> m_subtitle;
    qreal m_titleSize;
    qreal m_subtitleSize;
};

} // namespace solvane
