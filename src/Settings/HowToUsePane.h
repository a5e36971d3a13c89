#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

namespace solvane {

class UrlOpener;

// The how-to-use pane: the looping clip with rounded corners, and over its
// lower right corner an invisible "Learn more" capsule (123 × 38, 48 in from
// the right and bottom edges) that opens the how-to-use page. The clip's
// picture shows the cue; the pane draws nothing there.
class HowToUsePane : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize learnMoreSize{123, 38};
    static constexpr int learnMoreInset = 48;

    // `clip` is the clip's view (the design system's settings clip in the
    // application), taken over by the pane.
    HowToUsePane(QWidget *clip, std::shared_ptr<UrlOpener> urlOpener, QWidget *parent = nullptr);

    static QUrl learnMoreURL();
    static const QString &introduction();

    QWidget *clip() const { return m_clip; }
    QWidget *learnMore() const { return m_learnMore; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_clip;
    QWidget *m_learnMore;
    std::shared_ptr<UrlOpener> m_urlOpener;
};

} // namespace solvane
