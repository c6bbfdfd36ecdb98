#include "PdfPageView.h"

#include "TouchScroll.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

namespace platform {

namespace {
constexpr int kGap = 12;
} // namespace

// Paints the shown pages, each scaled to fit the view, centred, one under the other.
class PdfPageView::Sheet : public QWidget
{
public:
    explicit Sheet(PdfPageView *view) : QWidget(view), m_view(view) {}

    QRect pageRect(const QImage &page, int y) const
    {
        const QSize box(std::max(1, width() - 2 * kGap),
                        std::max(1, m_view->viewport()->height() - 2 * kGap));
        const QSize fitted = page.size().scaled(box, Qt::KeepAspectRatio);
        return QRect(QPoint((width() - fitted.width()) / 2, y), fitted);
    }

    int contentHeight() const
    {
        int y = kGap;
        for (const QImage &page : m_view->m_shown)
            y += pageRect(page, y).height() + kGap;
        return y;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        int y = kGap;
        for (const QImage &page : m_view->m_shown) {
            const QRect rect = pageRect(page, y);
            if (rect.intersects(event->rect()))
                painter.drawImage(rect, page);
            y += rect.height() + kGap;
        }
    }

private:
    PdfPageView *m_view;
};

PdfPageView::PdfPageView(QWidget *parent)
    : QScrollArea(parent), m_pages(new PdfPages(this)), m_sheet(new Sheet(this))
{
    setObjectName(QStringLiteral("pdfPages"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_sheet);
    setWidgetResizable(false);
    enableTouchScroll(this);
    connect(m_pages, &PdfPages::pageReady, this,
            [this](int, const QImage &page) { m_arriving.append(page); });
    connect(m_pages, &PdfPages::finished, this, [this](const QString &error) {
        QList<QImage> arrived = std::move(m_arriving);
        m_arriving.clear();
        if (!error.isEmpty() || arrived.isEmpty()) {
            emit failed(error.isEmpty() ? tr("it has no pages that can be drawn.") : error);
            return;
        }
        m_shown = std::move(arrived);
        m_shownOf = m_pages->documentPages();
        layoutPages();
        verticalScrollBar()->setValue(0);
        emit loaded();
    });
}

void PdfPageView::load(const QByteArray &pdf)
{
    m_arriving.clear();
    PdfPages::Request request;
    request.width = kPageWidth;
    request.maxBytes = kMaxShownBytes;
    m_pages->start(pdf, request);
}

void PdfPageView::cancel()
{
    m_pages->cancel();
    m_arriving.clear();
}

void PdfPageView::clear()
{
    cancel();
    m_shown.clear();
    m_shownOf = 0;
    layoutPages();
}

void PdfPageView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    layoutPages();
}

void PdfPageView::layoutPages()
{
    m_sheet->resize(viewport()->width(), std::max(m_sheet->contentHeight(), 1));
    m_sheet->update();
}

} // namespace platform
