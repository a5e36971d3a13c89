#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

namespace solvane {

class UrlOpener;

// The how-to-use pane: the looping clip with rounded corners, as wide as the
// pane is given and as high as the clip's aspect asks (the whole picture,
// nothing cropped), and over its lower right corner the "Learn more" capsule
// (123 × 38, 48 in from the right and bottom edges) that opens the
// how-to-use page. The capsule is drawn by the pane, so it shows whatever
// the clip shows (a frame, its still, or its poster when it cannot play).
class HowToUsePane : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize learnMoreSize{123, 38};
    static constexpr int learnMoreInset = 48;
    // The clip's picture when the clip view does not give its own size.
    static constexpr QSize defaultClipSize{640, 400};

    // `clip` is the clip's view (the design system's settings clip in the
    // application), taken over by the pane.
    HowToUsePane(QWidget *clip, std::shared_ptr<UrlOpener> urlOpener, QWidget *parent = nullptr);

    static QUrl learnMoreURL();
    static const QString &introduction();

    QWidget *clip() const { return m_clip; }
    QWidget *learnMore() const { return m_learnMore; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The size of the clip's picture, for its aspect.
    QSize clipSize() const;

    QWidget *m_clip;
    QWidget *m_learnMore;
    std::shared_ptr<UrlOpener> m_urlOpener;
};

} // namespace solvane
