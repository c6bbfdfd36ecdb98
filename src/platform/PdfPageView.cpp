/*
 * Shows a PDF as page images produced by PdfPages, stacked in a scroll area at the viewport's
 * width. Pages arrive one by one into m_arriving and m_arrivingNotes; only finished() swaps them
 * into m_shown and m_notes, so a failed or cancelled load leaves the pages already shown in place.
 * layoutPages() turns m_shown into m_rects and sizes the Sheet, which paints from those parallel
 * lists by index.
 */
#include "PdfPageView.h"

#include "TouchScroll.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace platform {

namespace {
constexpr int kGap = 12;
constexpr int kNoteMargin = 16;
constexpr int kNotePadding = 14;
constexpr int kNoteTextPx = 18;
} // namespace

// Paints the shown pages where layoutPages() put them, and a page's note across its top.
class PdfPageView::Sheet : public QWidget
{
public:
    explicit Sheet(PdfPageView *view) : QWidget(view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Index i is the same page in m_rects, m_shown and m_notes; layoutPages() builds m_rects
        // from m_shown, and m_notes is set alongside it.
        for (qsizetype i = 0; i < m_view->m_rects.size(); ++i) {
            const QRect rect = m_view->m_rects.at(i);
            // Only pages that touch the repainted area are drawn, so scrolling redraws just the
            // pages in view.
            if (!rect.intersects(event->rect()))
                continue;
            painter.drawImage(rect, m_view->m_shown.at(i));
            if (const QString &note = m_view->m_notes.at(i); !note.isEmpty())
                paintNote(painter, rect, note);
        }
    }

private:
    static void paintNote(QPainter &painter, const QRect &page, const QString &note)
    {
        QFont font = painter.font();
        font.setPixelSize(kNoteTextPx);
        painter.setFont(font);
        // The text area is inset by margin plus padding on the left, top and right of the page.
        const QRect room = page.adjusted(kNoteMargin + kNotePadding, kNoteMargin + kNotePadding,
                                         -kNoteMargin - kNotePadding, 0);
        const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
        // Measured against a 10000-pixel-tall box so word wrap sets the height; that height is
        // then used to draw.
        QRect text =
            painter.boundingRect(QRect(room.topLeft(), QSize(room.width(), 10000)), flags, note);
        // United with a 1-pixel strip across the padded width, so the note box spans the full page
        // width even for a short note.
        const QRect box = text.adjusted(-kNotePadding, -kNotePadding, kNotePadding, kNotePadding)
                              .united(QRect(room.topLeft() - QPoint(kNotePadding, kNotePadding),
                                            QSize(room.width() + 2 * kNotePadding, 1)));
        painter.setPen(QColor(0xC9, 0xA2, 0x27));
        painter.setBrush(QColor(0xFF, 0xF4, 0xCE));
        painter.drawRoundedRect(box, 6, 6);
        painter.setPen(QColor(0x1F, 0x2D, 0x3D));
        painter.drawText(QRect(room.topLeft(), QSize(room.width(), text.height())), flags, note);
    }

    PdfPageView *m_view;
};

PdfPageView::PdfPageView(QWidget *parent)
    : QScrollArea(parent), m_pages(new PdfPages(this)), m_sheet(new Sheet(this))
{
    setObjectName(QStringLiteral("pdfPages"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there: pages fitted to the width would otherwise change size as it comes and goes.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidget(m_sheet);
    setWidgetResizable(false);
    enableTouchScroll(this);
    connect(m_pages, &PdfPages::pageReady, this,
            [this](int, const QImage &page, const QString &note) {
                m_arriving.append(page);
                m_arrivingNotes.append(note);
            });
    connect(m_pages, &PdfPages::finished, this, [this](const QString &error) {
        QList<QImage> arrived = std::exchange(m_arriving, {});
        QList<QString> notes = std::exchange(m_arrivingNotes, {});
        // An empty error with no pages still fails, with a reason worded as the rest of a
        // sentence; the pages shown before stay.
        if (!error.isEmpty() || arrived.isEmpty()) {
            emit failed(error.isEmpty() ? tr("it has no pages that can be drawn.") : error);
            return;
        }
        m_shown = std::move(arrived);
        m_notes = std::move(notes);
        // Records the document's own page count next to the pages that arrived, which may be
        // fewer.
        m_shownOf = m_pages->documentPages();
        layoutPages();
        // A new document starts at its first page.
        verticalScrollBar()->setValue(0);
        emit loaded();
    });
}

void PdfPageView::load(const QByteArray &pdf)
{
    // Pages still arriving from an earlier load are dropped before the new request starts.
    m_arriving.clear();
    m_arrivingNotes.clear();
    PdfPages::Request request;
    request.width = kPageWidth;
    request.maxBytes = kMaxShownBytes;
    m_pages->start(pdf, request);
}

void PdfPageView::cancel()
{
    m_pages->cancel();
    m_arriving.clear();
    m_arrivingNotes.clear();
}

void PdfPageView::clear()
{
    cancel();
    m_shown.clear();
    m_notes.clear();
    m_shownOf = 0;
    // With no pages the sheet shrinks to 1 pixel and is repainted empty.
    layoutPages();
}

bool PdfPageView::viewportEvent(QEvent *event)
{
    // The viewport, not the view: it changes size when the view is laid out while hidden, when
    // it is first shown and when the window is, whether or not the view itself gets an event.
    if (event->type() == QEvent::Resize)
        layoutPages();
    return QScrollArea::viewportEvent(event);
}

// Each page fitted to the viewport's width, one under the other; the sheet as tall as they are.
void PdfPageView::layoutPages()
{
    // Example: an 800-wide viewport gives pages 776 wide; a 1000x1414 image gets height
    // 1414*776/1000 = 1097, rect (12, 12, 776, 1097), and the next page starts at y = 1121. The
    // 64-bit product keeps large images from overflowing, and the max(1, ...) guards keep widths
    // and heights non-zero.
    const int width = std::max(1, viewport()->width());
    const int pageWidth = std::max(1, width - 2 * kGap);
    m_rects.clear();
    int y = kGap;
    for (const QImage &page : std::as_const(m_shown)) {
        const int height =
            std::max(1, int(qint64(page.height()) * pageWidth / std::max(1, page.width())));
        m_rects.append(QRect(kGap, y, pageWidth, height));
        y += height + kGap;
    }
    // The sheet ends one gap below the last page; it is at least 1 pixel tall so it never has a
    // zero height.
    m_sheet->resize(width, m_shown.isEmpty() ? 1 : y);
    m_sheet->update();
}

} // namespace platform
