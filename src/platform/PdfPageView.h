#pragma once

// A stored PDF shown as its pages, one under the other, each fitted to the view's width so that
// its text is read at its size; the rest of a page is reached by dragging. The pages are drawn
// by PdfPages in a process of its own and shown together once all have arrived, so that a PDF
// that fails half-way shows nothing of itself. A page that came out blank for a known reason
// says so on itself.

#include "PdfPages.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QScrollArea>

namespace platform {

class PdfPageView : public QScrollArea
{
    Q_OBJECT
public:
    // The width pages are drawn at and what all of a document's pages may hold here.
    static constexpr int kPageWidth = 1100;
    static constexpr qint64 kMaxShownBytes = 96 * 1024 * 1024;

    explicit PdfPageView(QWidget *parent = nullptr);

    // Shows `pdf` once its pages are drawn; what was shown stays until then, and stays when
    // they cannot be. loaded() or failed() follows, unless another load or clear() comes first.
    void load(const QByteArray &pdf);
    // Ends a load; what is shown stays.
    void cancel();
    void clear();
    bool isLoading() const { return m_pages->isRunning(); }
    // The pages shown, and how many the document has (more than shown when they would take
    // more than kMaxShownBytes); 0 when none is shown.
    const QList<QImage> &pages() const { return m_shown; }
    int documentPages() const { return m_shownOf; }
    // What each shown page says of itself (why it is blank); empty for most.
    const QList<QString> &pageNotes() const { return m_notes; }
    // Where each shown page is drawn, in the scrolled sheet's coordinates.
    const QList<QRect> &pageRects() const { return m_rects; }
    PdfPages *renderer() const { return m_pages; }

signals:
    void loaded();
    // Why the PDF cannot be shown ("it is not a readable PDF.").
    void failed(const QString &reason);

protected:
    bool viewportEvent(QEvent *event) override;

private:
    void layoutPages();

    class Sheet;
    PdfPages *m_pages = nullptr;
    Sheet *m_sheet = nullptr;
    QList<QImage> m_arriving;
    QList<QString> m_arrivingNotes;
    QList<QImage> m_shown;
    QList<QString> m_notes;
    QList<QRect> m_rects;
    int m_shownOf = 0;
};

} // namespace platform
