// The render check the window and panel tests use: each fault it should
// find in a small window, and the look-alikes it should let pass.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

#include "RenderCheck.h"

using namespace solvane;

namespace {

// Draws its words itself, as the custom buttons do.
class SelfPaintedWords final : public QWidget
{
public:
    // Keeps the text and colour so that every paintEvent can draw them again.
    SelfPaintedWords(QString words, QColor color, QWidget *parent)
        : QWidget(parent)
        , m_words(std::move(words))
        , m_color(color)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // This fixed dark fill, not the window's white, is the background the render check must
        // compare the pen against.
        p.fillRect(rect(), QColor(0x20, 0x20, 0x20));
        p.setPen(m_color);
        // The text starts 8 px in from the left and is centred vertically; the drawnTexts test
        // checks exactly these positions.
        p.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_words);
    }

private:
    QString m_words;
    QColor m_color;
};

// A white button that shows the keyboard focus as a ring of its own colour.
class RingButton final : public QAbstractButton
{
public:
    RingButton(QColor ring, QWidget *parent)
        : QAbstractButton(parent)
        , m_ring(ring)
    {
        // Tab focus only, because the focus check is about what keyboard users can reach.
        setFocusPolicy(Qt::TabFocus);
        // The accessible name appears in the fault message, as in "#faint \"Continue\"".
        setAccessibleName(QStringLiteral("Continue"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // When focused, a frame 2 px in takes the ring colour, and the next fill repaints the
        // inside white, so only a 2 px band changes.
        if (hasFocus())
            p.fillRect(rect().adjusted(2, 2, -2, -2), m_ring);
        p.fillRect(rect().adjusted(4, 4, -4, -4), Qt::white);
    }

private:
    QColor m_ring;
};

// Creates a label with its own text colour at a fixed place, 20,20 and 200×24 unless a geometry is
// given, and returns it so a case can change it further.
QLabel *placedLabel(QWidget *parent, const QString &text, const QColor &color, QRect geometry = QRect(20, 20, 200, 24))
{
    auto *l = new QLabel(text, parent);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setGeometry(geometry);
    return l;
}

const QColor faintGrey(0xC8, 0xC8, 0xC8);  // 1.7 : 1 on white
const QColor readableGrey(0x59, 0x59, 0x59); // 7 : 1 on white

} // namespace

TEST(RenderCheckTest, FindsWhatAUserWouldSeeWrongAndPassesItsLookAlikes)
{
    // Each case builds children into a fresh window and names the single fault it expects, matched
    // as a substring; the passing look-alikes are disabled, transparent or covered words, symbols,
    // light words on a dark fill, and text scrolled within a line edit or a scroll area.
    const struct
    {
        const char *name;
        std::function<void(QWidget &)> build;
        QString fault; // a part of the one fault expected; empty for none
    } cases[] = {
        {"readable words", [](QWidget &w) { placedLabel(&w, "Your plan", readableGrey); }, {}},
        {"faint words", [](QWidget &w) { placedLabel(&w, "Your plan", faintGrey); }, "QLabel \"Your plan\": 1.6"},
        {"faint words a control draws itself",
         [](QWidget &w) { (new SelfPaintedWords("Add app", QColor(0x50, 0x50, 0x50), &w))->setGeometry(20, 20, 160, 32); },
         "\"Add app\": 2.0"},
        {"light words a control draws itself",
         [](QWidget &w) { (new SelfPaintedWords("Add app", Qt::white, &w))->setGeometry(20, 20, 160, 32); }, {}},
        {"faint words, disabled", [](QWidget &w) { placedLabel(&w, "Your plan", faintGrey)->setEnabled(false); }, {}},
        {"words drawn transparent, a redacted placeholder",
         [](QWidget &w) { placedLabel(&w, "Your plan", QColor(0, 0, 0, 0)); }, {}},
        {"a faint checkmark", [](QWidget &w) { placedLabel(&w, QStringLiteral("✓ →"), faintGrey); }, {}},
        {"words under a cover",
         [](QWidget &w) {
             // On its own, this faint label would be reported.
             placedLabel(&w, "Your plan", faintGrey);
             auto *cover = new QWidget(&w);
             cover->setAutoFillBackground(true);
             // An opaque sibling created later sits above the label and covers the whole window,
             // so the faint words cannot be seen and no fault is expected.
             cover->setGeometry(w.rect());
         },
         {}},
        {"a visible child of zero size",
         [](QWidget &w) {
             auto *column = new QVBoxLayout(&w);
             column->addWidget(new QLabel("Learn more"));
             // A plain QWidget has no size hint, so the column gives it zero height; its width is
             // the window's 300 less the layout's side margins, which gives the 278×0 in the
             // expected message.
             column->addWidget(new QWidget);
             // The stretch takes the spare height, so the empty widget stays at zero.
             column->addStretch();
         },
         "QWidget is shown at 278×0"},
        {"words past the window's edge",
         [](QWidget &w) { placedLabel(&w, "Your plan", readableGrey, QRect(220, 20, 200, 24)); }, "lies outside the window"},
        {"words past their card's edge",
         [](QWidget &w) {
             auto *card = new QWidget(&w);
             card->setObjectName("card");
             // In its own coordinates the card ends at x 100.
             card->setGeometry(10, 10, 100, 60);
             // The label runs from 10 to 130 inside the card, 30 past the card's right edge, while
             // staying inside the window.
             placedLabel(card, "Your plan", readableGrey, QRect(10, 10, 120, 24));
         },
         "sticks out of QWidget#card"},
        {"words past the bottom of their own label",
         [](QWidget &w) {
             QLabel *label = placedLabel(&w, "Not sent yet\nReturn sends it\nEscape drops it", readableGrey);
             label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
             // Two line spacings hold only the first two of the three lines, so the third, "Escape
             // drops it", is cut off and named in the fault.
             label->setFixedHeight(label->fontMetrics().lineSpacing() * 2);
         },
         "\"Escape drops it\" is cut off"},
        {"a line edit scrolled along a long line",
         [](QWidget &w) { (new QLineEdit(QString("make it more formal ").repeated(5), &w))->setGeometry(20, 20, 160, 28); },
         {}},
        {"words scrolled half out of view",
         [](QWidget &w) {
             auto *area = new QScrollArea(&w);
             // The area is at most 100 tall while its content is 400 tall, so only the top of the
             // content is in view.
             area->setGeometry(0, 0, 300, 100);
             auto *content = new QWidget;
             content->resize(280, 400);
             // At y 80 to 104 this label straddles the lower edge of the view and is still
             // expected to pass.
             placedLabel(content, "Your plan", readableGrey, QRect(10, 80, 200, 24));
             // The faint label lies far below the view, and it is expected to pass although its
             // colour alone fails elsewhere.
             placedLabel(content, "Limit resets", faintGrey, QRect(10, 300, 200, 24));
             area->setWidget(content);
         },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case keeps one case's children out of the next.
        QWidget window;
        window.resize(300, 200);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        // Auto-fill makes the window paint the white set in its palette, which is the background
        // the labels are judged against.
        window.setAutoFillBackground(true);
        c.build(window);
        window.show();
        // Returns one message for each fault found in the shown window.
        const QStringList faults = test::renderFaults(window);
        if (c.fault.isEmpty()) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        } else {
            // ASSERT ends the whole test on a wrong count, so the remaining cases are skipped; the
            // message lists every fault that was found.
            ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
            EXPECT_TRUE(faults[0].contains(c.fault)) << faults[0].toStdString();
        }
    }
}

TEST(RenderCheckTest, ReadsTheWordsOfStockAndPaintedWidgetsWhereTheyAreDrawn)
{
    QWidget window;
    window.resize(300, 100);
    auto *painted = new SelfPaintedWords("Add app", Qt::white, &window);
    painted->setGeometry(20, 20, 160, 32);
    window.show();
    // Reads only the painted widget, so the box is in that widget's own coordinates.
    const QList<test::DrawnText> texts = test::drawnTexts(*painted);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0].text, "Add app");
    EXPECT_EQ(texts[0].pen, QColor(Qt::white));
    // Left-aligned after the 8 px inset, centred in the height.
    EXPECT_NEAR(texts[0].box.left(), 8, 1);
    // The widget is 32 tall, so the vertically centred text's middle lies near y 16.
    EXPECT_NEAR(texts[0].box.center().y(), 16, 2);
    // A width well above zero shows that the box covers the drawn words rather than a single
    // point.
    EXPECT_GT(texts[0].box.width(), 20);
}

// A focus ring that barely differs from the button is found; one that stands
// out 3 : 1 is not, nor a button Tab never reaches.
TEST(RenderCheckTest, FindsAKeyboardFocusThatHardlyShows)
{
    QWidget window;
    window.resize(300, 100);
    auto *faint = new RingButton(QColor(0xE0, 0xE0, 0xE0), &window); // 1.3 : 1 on white
    faint->setObjectName("faint");
    faint->setGeometry(10, 10, 120, 36);
    auto *strong = new RingButton(QColor(0x70, 0x70, 0x70), &window); // 4.9 : 1
    strong->setObjectName("strong");
    strong->setGeometry(150, 10, 120, 36);
    auto *mouseOnly = new RingButton(QColor(0xE0, 0xE0, 0xE0), &window);
    // Click focus keeps this faint-ringed button out of the Tab order, so it must not be reported.
    mouseOnly->setFocusPolicy(Qt::ClickFocus);
    mouseOnly->setGeometry(10, 56, 120, 36);
    window.show();
    // Makes the window active so the buttons can hold keyboard focus and paint their rings.
    QApplication::setActiveWindow(&window);

    QList<QImage> shots;
    // The shots list receives the images that were compared, one for each button that Tab reaches.
    const QStringList faults = test::focusFaults(window, window, &shots);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].contains("#faint \"Continue\": 0 pixels change by 3 : 1")) << faults[0].toStdString();
    // Two shots, for the faint and the strong button; the click-focus button is never captured.
    ASSERT_EQ(shots.size(), 2);
    // 120×36 plus 6 pixels on each side gives 132×48.
    EXPECT_EQ(shots[0].size(), QSize(132, 48)) << "the button with 6 pixels around";

    const test::FocusIndicator ring = test::focusIndicator(window, *strong);
    // The ring is the 116×32 frame minus the 112×28 white inside: 3712 − 3136 = 576 pixels.
    EXPECT_EQ(ring.changed, 116 * 32 - 112 * 28) << "the 2 pixel ring";
    // Every changed pixel must pass the contrast threshold.
    EXPECT_EQ(ring.contrasting, ring.changed);
    EXPECT_NEAR(ring.contrast, 4.95, 0.05);
}
