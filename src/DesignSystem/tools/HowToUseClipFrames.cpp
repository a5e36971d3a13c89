// Renders the frames of the two how-to-use clips as PNG files; the script
// scripts/make-design-assets encodes them into the clips the design system
// ships. Everything is drawn here from the design tokens: a document window,
// the key being pressed, the status chip and the floating pill.
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>
#include <cstdio>

using namespace solvane;

namespace {

constexpr int W = 640;
constexpr int H = 400;
constexpr int fps = 12;
// Every token is resolved for the light appearance, through c() below.
const Appearance look = Appearance::Light;

QColor c(const DynamicColor &token) { return token.resolve(look); }

// Clamped linear progress of t from `from` to `to`. For example, ramp(1.5, 1, 2) = 0.5. An empty
// or reversed interval becomes a step to 1 at `to`.
qreal ramp(qreal t, qreal from, qreal to)
{
    if (to <= from)
        return t >= to ? 1 : 0;
    return qBound<qreal>(0, (t - from) / (to - from), 1);
}

// Smoothstep, which keeps 0, 0.5 and 1 fixed but starts and ends gently. Used for the selection
// sweep.
qreal ease(qreal x) { return x * x * (3 - 2 * x); }

// All times are seconds from the start of the clip and are compared against the frame time t in
// render().
struct Scene
{
    QString before;      // the document's text at first
    // render() only starts rewriting when this is non-empty.
    QString after;       // after the rewrite (empty: no rewrite)
    qreal selectFrom = 0, selectTo = 0;   // selection sweep
    qreal rewriteAt = 0, rewriteDone = 0; // chip "Rewriting" and the new text typed
    QString key;                          // the key caption
    QList<QPair<qreal, qreal>> presses;   // key down intervals
    QString keyHint;
    qreal hintFrom = 0, hintTo = 0;
    QString keyHint2;
    qreal hint2From = 0, hint2To = 0;
    qreal pillIn = 0, pillOut = 0;        // the pill's life
    QString request;                      // typed or spoken into the pill
    qreal requestFrom = 0, requestTo = 0;
    bool spoken = false;
    qreal speakAt = 0;                    // "Speak instead" clicked (spoken scenes)
    QString reply;                        // inserted at the end of the text
    qreal replyFrom = 0, replyTo = 0;
    qreal length = 0;
};

void drawWindow(QPainter &p, const QRectF &r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 18));
    // The shadow is offset 4 px down and grown 3 px on each side. It is painted before the body so
    // the body covers all but its edges.
    p.drawRoundedRect(r.translated(0, 4).adjusted(-3, -3, 3, 3), 14, 14);
    p.setBrush(c(DSColor::neutral0));
    p.setPen(QPen(c(DSColor::neutral200), 1));
    p.drawRoundedRect(r, 12, 12);
    // The window buttons at the top right: minimise, maximise, close.
    p.setPen(QPen(c(DSColor::neutral700), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The buttons sit 22 px apart, leftward from a close button 20 px in from the right edge and
    // 18 px down.
    const QPointF close(r.right() - 20, r.top() + 18);
    const QPointF maximize = close - QPointF(22, 0);
    const QPointF minimize = maximize - QPointF(22, 0);
    p.drawLine(close + QPointF(-4, -4), close + QPointF(4, 4));
    p.drawLine(close + QPointF(-4, 4), close + QPointF(4, -4));
    p.drawRect(QRectF(maximize - QPointF(4, 4), QSizeF(8, 8)));
    p.drawLine(minimize + QPointF(-4, 4), minimize + QPointF(4, 4));
    p.setPen(c(DSColor::neutral500));
    p.setFont(DSFont::sf(12, QFont::Medium));
    p.drawText(QRectF(r.left(), r.top() + 6, r.width(), 24), Qt::AlignCenter, QStringLiteral("Notes"));
    p.setPen(QPen(c(DSColor::neutral100), 1));
    // This divider at 36 px lies above the text box, which render() starts 52 px below the window
    // top.
    p.drawLine(QPointF(r.left(), r.top() + 36), QPointF(r.right(), r.top() + 36));
}

// Lays `text` out in `box`; the first `selected` characters get a highlight,
// and a caret is drawn after `caretAt` characters when it is not negative.
void drawText(QPainter &p, const QRectF &box, const QString &text, int selected, int caretAt, qreal *bottom)
{
    QTextLayout layout(text, DSFont::sf(16, QFont::Normal));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // Each line takes the full box width plus a 6 px gap below it. The final y is the text's total
    // height, reported through `bottom`.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += line.height() + 6;
    }
    layout.endLayout();
    QList<QTextLayout::FormatRange> ranges;
    // The highlight always starts at the first character, so only a prefix can look selected.
    if (selected > 0) {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = selected;
        range.format.setBackground(QColor(0xB4, 0xD5, 0xFE));
        ranges << range;
    }
    p.setPen(c(DSColor::neutral950));
    layout.draw(&p, box.topLeft(), ranges);
    if (caretAt >= 0)
        layout.drawCursor(&p, box.topLeft(), qMin(caretAt, int(text.size())), 2);
    if (bottom)
        *bottom = box.top() + y;
}

// The key cap at the bottom with what to do with it beside it.
void drawKey(QPainter &p, const QString &key, const QString &hint, bool down, qreal opacity)
{
    if (opacity <= 0)
        return;
    p.save();
    p.setOpacity(opacity);
    const QFont hintFont = DSFont::title(18, QFont::Normal);
    const qreal hintWidth = QFontMetricsF(hintFont).horizontalAdvance(hint);
    // The 84 px cap, a 16 px gap and the hint are centred as one group across the frame.
    const qreal group = 84 + 16 + hintWidth;
    QRectF cap((W - group) / 2, H - 70, 84, 52);
    // The face sits 5 px above its base when up and 1 px when down, so a press sinks it by 4 px.
    const qreal depth = down ? 1 : 5;
    p.setPen(Qt::NoPen);
    p.setBrush(c(DSColor::neutral300));
    p.drawRoundedRect(cap.translated(0, 5), 10, 10);
    p.setBrush(down ? c(DSColor::neutral200) : c(DSColor::neutral50));
    p.setPen(QPen(c(DSColor::neutral300), 1));
    p.drawRoundedRect(cap.translated(0, 5 - depth), 10, 10);
    p.setPen(c(DSColor::neutral800));
    p.setFont(DSFont::sf(17, QFont::DemiBold));
    p.drawText(cap.translated(0, 5 - depth), Qt::AlignCenter, key);
    p.setFont(hintFont);
    p.setPen(c(DSColor::neutral700));
    p.drawText(QRectF(cap.right() + 16, cap.top(), hintWidth + 4, cap.height() + 4),
               Qt::AlignVCenter | Qt::AlignLeft, hint);
    p.restore();
}

void drawChip(QPainter &p, const QPointF &at, const QString &text, bool done, qreal t)
{
    QFont font = DSFont::sf(13, QFont::Medium);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    QRectF chip(at, QSizeF(textWidth + 46, 30));
    p.setPen(QPen(c(DSColor::neutral200), 1));
    p.setBrush(c(DSColor::neutral950));
    p.drawPath(DSShape::capsule().path(chip));
    const QPointF mark(chip.left() + 17, chip.center().y());
    if (done) {
        p.setPen(QPen(c(DSColor::neutral50), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(mark + QPointF(-5, 0));
        tick.lineTo(mark + QPointF(-1.5, 3.5));
        tick.lineTo(mark + QPointF(5, -4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(c(DSColor::neutral50), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt angles are in sixteenths of a degree. The 270° arc's start turns clockwise by 540°
        // per second of t, making a spinner.
        p.drawArc(QRectF(mark - QPointF(6, 6), QSizeF(12, 12)), int(-t * 360 * 16 * 1.5), 270 * 16);
    }
    p.setPen(c(DSColor::neutral50));
    p.setFont(font);
    p.drawText(chip.adjusted(32, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void drawPill(QPainter &p, const QRectF &pill, const QString &text, bool spoken, bool offerSpeech, qreal t,
              qreal opacity)
{
    if (opacity <= 0)
        return;
    p.save();
    p.setOpacity(opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 22));
    p.drawPath(DSShape::capsule().path(pill.translated(0, 3).adjusted(-2, -2, 2, 2)));
    p.setBrush(c(DSColor::neutral50));
    p.setPen(QPen(c(DSColor::pillDivider), 1));
    p.drawPath(DSShape::capsule().path(pill));
    qreal left = pill.left() + 18;
    if (spoken) {
        // A small live waveform.
        p.setPen(Qt::NoPen);
        p.setBrush(c(DSColor::neutral950));
        for (int i = 0; i < 5; ++i) {
            // Each bar's height swings between 6 and 16 px, with the bars 1.3 radians apart in
            // phase.
            const qreal h = 6 + 10 * qAbs(qSin(t * 9 + i * 1.3));
            p.drawRoundedRect(QRectF(left + i * 5, pill.center().y() - h / 2, 3, h), 1.5, 1.5);
        }
        // Five bars at a 5 px pitch, plus a gap, push the text right.
        left += 34;
    }
    p.setFont(DSFont::sf(14, QFont::Normal));
    const bool empty = text.isEmpty();
    p.setPen(empty ? c(DSColor::neutral500) : c(DSColor::neutral950));
    const QString shown = empty ? (spoken ? QStringLiteral("Listening…") : QStringLiteral("Ask anything…")) : text;
    // The last 44 px are kept for the send button.
    p.drawText(QRectF(left, pill.top(), pill.right() - left - 44, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
               shown);
    if (offerSpeech) {
        // The way to dictate instead of typing.
        const QString speak = QStringLiteral("Speak instead");
        p.setFont(DSFont::sf(13, QFont::Medium));
        const qreal w = QFontMetricsF(p.font()).horizontalAdvance(speak) + 20;
        // The chip ends just left of that 44 px send area.
        const QRectF chip(pill.right() - 44 - w, pill.center().y() - 13, w, 26);
        p.setPen(Qt::NoPen);
        p.setBrush(c(DSColor::neutral200));
        p.drawPath(DSShape::capsule().path(chip));
        p.setPen(c(DSColor::neutral950));
        p.drawText(chip, Qt::AlignCenter, speak);
    }
    // The send button.
    const QRectF send(pill.right() - 36, pill.center().y() - 14, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(c(DSColor::neutral950));
    p.drawEllipse(send);
    p.setPen(QPen(c(DSColor::neutral50), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF m = send.center();
    p.drawLine(m + QPointF(0, 6), m + QPointF(0, -6));
    p.drawLine(m + QPointF(-5, -1), m + QPointF(0, -6));
    p.drawLine(m + QPointF(5, -1), m + QPointF(0, -6));
    p.restore();
}

QString typed(const QString &text, qreal t, qreal from, qreal to)
{
    // Shows a prefix that grows with ramp(). For example, at the midpoint of a 23-character
    // request, qRound(11.5) = 12 characters show.
    return text.left(qRound(text.size() * ramp(t, from, to)));
}

QImage render(const Scene &s, qreal t)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(c(DSColor::neutral100));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF window(60, 24, W - 120, 230);
    drawWindow(p, window);
    const QRectF textBox = window.adjusted(28, 52, -28, -16);

    // Before rewriteAt, or in a scene with no rewrite, the original text is shown with the
    // sweeping selection.
    const bool rewriting = !s.after.isEmpty() && t >= s.rewriteAt;
    QString text = s.before;
    int selected = 0;
    if (!rewriting) {
        if (s.selectTo > s.selectFrom)
            selected = qRound(s.before.size() * ease(ramp(t, s.selectFrom, s.selectTo)));
    } else {
        // For 1.2 s after rewriteAt the whole original stays selected. Then `after` is typed out
        // until rewriteDone.
        const qreal typing = ramp(t, s.rewriteAt + 1.2, s.rewriteDone);
        text = typing > 0 ? typed(s.after, t, s.rewriteAt + 1.2, s.rewriteDone) : s.before;
        selected = typing > 0 ? 0 : s.before.size();
    }
    const QString reply = typed(s.reply, t, s.replyFrom, s.replyTo);
    // The caret shows from 1 s before the pill appears until the closing fade begins.
    const bool caret = t >= s.pillIn - 1.0 && t < s.length - 0.6;
    qreal bottom = 0;
    drawText(p, textBox, text + reply, selected, caret ? int((text + reply).size()) : -1, &bottom);

    // The chip stays for 1.6 s after rewriteDone, showing "Done". Its top is clamped to 36 px
    // above the window bottom so it stays inside.
    if (rewriting && t < s.rewriteDone + 1.6) {
        const bool done = t >= s.rewriteDone;
        drawChip(p, QPointF(textBox.left(), qMin(bottom + 4, window.bottom() - 36)),
                 done ? QStringLiteral("Done") : QStringLiteral("Rewriting"), done, t);
    }

    bool down = false;
    // The key counts as down whenever t falls inside any half-open press interval.
    for (const auto &press : s.presses)
        down = down || (t >= press.first && t < press.second);
    // Each hint fades in over the 0.3 s before its start and out over the 0.3 s after its end, as
    // a product of a rising and a falling ramp.
    const qreal first = ramp(t, s.hintFrom - 0.3, s.hintFrom) * (1 - ramp(t, s.hintTo, s.hintTo + 0.3));
    const qreal second = ramp(t, s.hint2From - 0.3, s.hint2From) * (1 - ramp(t, s.hint2To, s.hint2To + 0.3));
    // The first hint wins while it is visible at all. Otherwise the second is drawn, and drawKey
    // skips it at zero opacity.
    if (first > 0)
        drawKey(p, s.key, s.keyHint, down, first);
    else
        drawKey(p, s.key, s.keyHint2, down, second);

    // The pill fades in and out over 0.2 s each.
    const qreal pillOpacity = ramp(t, s.pillIn, s.pillIn + 0.2) * (1 - ramp(t, s.pillOut, s.pillOut + 0.2));
    // The waveform shows only in spoken scenes, from speakAt until 0.3 s after the request is
    // complete. "Speak instead" is offered only before speakAt.
    drawPill(p, QRectF(W / 2.0 - 190, window.bottom() + 16, 380, 44),
             typed(s.request, t, s.requestFrom, s.requestTo), s.spoken && t >= s.speakAt && t < s.requestTo + 0.3,
             s.spoken && t < s.speakAt, t, pillOpacity);

    // Fade to the first frame so the loop joins smoothly.
    const qreal fade = ramp(t, s.length - 0.6, s.length);
    // Over the last 0.6 s the first frame is painted on top with rising opacity.
    if (fade > 0) {
        p.setOpacity(fade);
        // The inner scene's length is raised by 100 so its own fade never starts, which stops the
        // recursion after one level. pillIn and pillOut at −10 keep its pill hidden.
        p.drawImage(0, 0, render(Scene{s.before, {}, 0, 0, 0, 0, {}, {}, {}, 0, 0, {}, 0, 0, -10, -10,
                                       {}, 0, 0, false, 0, {}, 0, 0, s.length + 100},
                                 0));
    }
    return image;
}

Scene settingsScene()
{
    Scene s;
    s.before = QStringLiteral("hey team so i think we should maybe push the launch to next week "
                              "because the tests arent really done yet and stuff");
    s.after = QStringLiteral("Hi team, I suggest we move the launch to next week: testing isn't "
                             "finished yet.");
    s.selectFrom = 0.8;
    s.selectTo = 2.2;
    s.key = QStringLiteral("Ctrl");
    // Two quick taps make the double tap, and the third tap is the single tap that opens the pill
    // at 10.0.
    s.presses = {{3.0, 3.25}, {3.45, 3.7}, {9.6, 9.85}};
    s.keyHint = QStringLiteral("Double-tap Ctrl to rewrite");
    s.hintFrom = 2.6;
    s.hintTo = 4.4;
    // The rewrite starts 0.1 s after the second tap is released. Its new text is typed from 5.0 to
    // 7.2.
    s.rewriteAt = 3.8;
    s.rewriteDone = 7.2;
    s.keyHint2 = QStringLiteral("Tap Ctrl to ask");
    s.hint2From = 9.2;
    s.hint2To = 10.6;
    s.pillIn = 10.0;
    s.pillOut = 16.6;
    s.request = QStringLiteral("Add a friendly sign-off");
    s.requestFrom = 10.8;
    s.requestTo = 12.6;
    s.reply = QStringLiteral(" Thanks for your patience! Maya");
    s.replyFrom = 13.4;
    s.replyTo = 14.6;
    s.length = 18;
    return s;
}

// The three gestures that work: a double tap rewrites the selection, a
// single tap opens the pill, and "Speak instead" dictates the request. The
// text is on the page from the first frame.
Scene onboardingScene()
{
    Scene s;
    s.before = QStringLiteral("hey team so i think we should maybe push the launch to next week "
                              "because the tests arent really done yet");
    s.after = QStringLiteral("Hi team, I suggest we move the launch to next week: testing isn't "
                             "finished yet.");
    s.selectFrom = 0.4;
    s.selectTo = 1.4;
    s.key = QStringLiteral("Ctrl");
    // Two quick taps make the double tap, and the third tap is the single tap that opens the pill
    // at 7.8.
    s.presses = {{2.0, 2.25}, {2.45, 2.7}, {7.4, 7.65}};
    s.keyHint = QStringLiteral("Double-tap Ctrl to rewrite");
    s.hintFrom = 1.6;
    s.hintTo = 3.6;
    // The rewrite starts 0.1 s after the second tap is released. Its new text is typed from 4.0 to
    // 5.6.
    s.rewriteAt = 2.8;
    s.rewriteDone = 5.6;
    s.keyHint2 = QStringLiteral("Tap Ctrl to ask, or speak instead");
    s.hint2From = 7.0;
    s.hint2To = 9.6;
    s.pillIn = 7.8;
    s.pillOut = 15.0;
    s.spoken = true;
    // Until 9.4 the pill offers "Speak instead". After that the waveform runs until 12.1, covering
    // the request's appearance from 10.2 to 11.8.
    s.speakAt = 9.4;
    s.request = QStringLiteral("Add a friendly sign-off");
    s.requestFrom = 10.2;
    s.requestTo = 11.8;
    s.reply = QStringLiteral(" Thanks for your patience! Maya");
    s.replyFrom = 12.2;
    s.replyTo = 12.9;
    s.length = 17;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s settings|onboarding OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString which = QString::fromLocal8Bit(argv[1]);
    // Any first argument other than "settings" selects the onboarding clip.
    const Scene scene = which == QLatin1String("settings") ? settingsScene() : onboardingScene();
    QDir out(QString::fromLocal8Bit(argv[2]));
    // Creates the output directory, and its parents if needed. If that fails, the program exits
    // with 1.
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    // For example, 18 s at 12 fps gives 216 frames, 0000.png to 0215.png. The last is rendered at
    // t = 215 / 12 ≈ 17.92 s, so t never reaches the length.
    const int frames = qRound(scene.length * fps);
    for (int i = 0; i < frames; ++i) {
        const QString file = out.filePath(QStringLiteral("%1.png").arg(i, 4, 10, QLatin1Char('0')));
        // The first failed save stops the run with exit code 1, leaving the frames already
        // written.
        if (!render(scene, qreal(i) / fps).save(file))
            return 1;
    }
    return 0;
}
