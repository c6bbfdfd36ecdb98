/*
 * Draws a list of text runs, each with its own pixel size and weight, as one centred, wrapping
 * paragraph. `layOut` builds a single `QTextLayout` from all the runs. Sizing, painting and
 * `linesOfRun` all go through it, so sizes and drawing agree. Runs read from the store are shown
 * isolated and made displayable. When the last run would start partway through a line and then
 * wrap, it is moved to a line of its own.
 */
#include "RunsLabel.h"

#include "platform/StoreText.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace dayboard {

RunsLabel::RunsLabel(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With height-for-width set, layouts ask `heightForWidth` for the width they offer instead of
    // trusting one fixed hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RunsLabel::setRuns(const QList<Run> &runs)
{
    m_runs = runs;
    // The size hints depend on the runs, so the geometry is invalidated as well as repainted.
    updateGeometry();
    update();
}

QString RunsLabel::shownText(int index) const
{
    const Run &run = m_runs.at(index);
    // The shown text, not `run.text`, is what gets laid out and measured, so every offset in
    // `starts` counts shown characters.
    return run.fromStore ? platform::isolated(platform::displayableStoreText(run.text)) : run.text;
}

QString RunsLabel::text() const
{
    QString all;
    for (int i = 0; i < m_runs.size(); ++i)
        all += shownText(i);
    return all;
}

QFont RunsLabel::fontOfRun(int index) const
{
    QFont f = font();
    if (index < 0 || index >= m_runs.size())
        return f;
    f.setPixelSize(m_runs.at(index).pixelSize);
    f.setBold(m_runs.at(index).bold);
    return f;
}

qreal RunsLabel::layOut(QTextLayout &layout, qreal width, QList<int> *starts) const
{
    auto build = [&](bool breakBeforeLast) {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        QList<int> begins;
        for (int i = 0; i < m_runs.size(); ++i) {
            QString piece = shownText(i);
            // Each run's begin is recorded after this separator, so `starts` still points at the
            // run's own first character.
            if (breakBeforeLast && i == m_runs.size() - 1 && i > 0)
                text += QChar(QChar::LineSeparator); // a trailing blank is not drawn
            QTextCharFormat format;
            format.setFont(fontOfRun(i), QTextCharFormat::FontPropertiesAll);
            format.setForeground(QColor(Qt::black));
            begins.append(int(text.size()));
            formats.append({int(text.size()), int(piece.size()), format});
            text += piece;
        }
        layout.clearLayout();
        layout.setText(text);
        layout.setFont(font());
        layout.setFormats(formats);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        qreal y = 0;
        layout.beginLayout();
        // Every line gets the full width and sits below the one before it. The summed heights are
        // the height returned.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        if (starts)
            *starts = begins;
        return y;
    };
    qreal height = build(false);
    if (m_runs.size() < 2)
        return height;
    const QString name = shownText(int(m_runs.size()) - 1);
    // For example, with runs "Room 2: " and "Notes", the text has 13 characters, the last run has
    // 5, and it starts at 8.
    const int start = int(layout.text().size() - name.size());
    // An empty last run, or one that fills the whole text, has nothing to keep together.
    if (name.isEmpty() || start == 0)
        return height;
    const QTextLine first = layout.lineForTextPosition(start);
    const QTextLine last = layout.lineForTextPosition(int(layout.text().size()) - 1);
    if (first.isValid() && last.isValid() && first.lineNumber() != last.lineNumber() &&
        first.textStart() != start)
        height = build(true);
    return height;
}

int RunsLabel::linesOfRun(int index) const
{
    if (index < 0 || index >= m_runs.size())
        return 0;
    QTextLayout layout;
    QList<int> starts;
    layOut(layout, contentsRect().width(), &starts);
    const int length = int(shownText(index).size());
    if (length == 0)
        return 0;
    const QTextLine first = layout.lineForTextPosition(starts.at(index));
    const QTextLine last = layout.lineForTextPosition(starts.at(index) + length - 1);
    if (!first.isValid() || !last.isValid())
        return 0;
    return last.lineNumber() - first.lineNumber() + 1;
}

int RunsLabel::heightForWidth(int width) const
{
    QTextLayout layout;
    const QMargins m = contentsMargins();
    // The layout width is the contents width. The height is rounded up before the margins are
    // added back.
    return int(std::ceil(layOut(layout, width - m.left() - m.right()))) + m.top() + m.bottom();
}

QSize RunsLabel::sizeHint() const
{
    // One line as wide as the message asks, the width the card offers permitting.
    QTextLayout layout;
    // With an unbounded width, only the inserted separator can break a line, so the widest line is
    // the one-line width.
    layOut(layout, QWIDGETSIZE_MAX);
    const QMargins m = contentsMargins();
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    const int w = int(std::ceil(widest)) + m.left() + m.right();
    return {w, heightForWidth(w)};
}

QSize RunsLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets the label shrink. The height uses the current width, or
    // `sizeHint`'s width before the label has one.
    return {0, heightForWidth(width() > 0 ? width() : sizeHint().width())};
}

void RunsLabel::paintEvent(QPaintEvent *)
{
    QTextLayout layout;
    const QRect area = contentsRect();
    const qreal height = layOut(layout, area.width());
    QPainter painter(this);
    // The text is centred vertically when the area is taller than the text, and it never starts
    // above the top of the contents.
    const qreal top = area.top() + std::max<qreal>(0, (area.height() - height) / 2);
    layout.draw(&painter, QPointF(area.left(), top));
}

} // namespace dayboard
