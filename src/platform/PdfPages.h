#pragma once

// Stored PDFs are opened and drawn by a separate program, velmora-pdf-pages, never in the desk:
// a PDF can loop (a page tree that lists itself) or expand without end (filter chains,
// RunLength, images), and no check of the bytes catches every way. The program runs under an
// address-space limit, a CPU limit for each page and no core files, is killed when a page takes
// longer than `timeLimitMs`, and dies with the desk. Its answer is read within bounds: the page
// count, each page's pixel size and the pixels in all are capped.
//
// Protocol on the program's standard output (integers little-endian, 32 bits): "VPP1", the
// document's page count; then per page its index, width and height and width * height RGB32
// pixels, the page preceded by kNoteMark and a note (kImageNotDrawn...) when it came out blank
// for a reason; then kEndMark, after which the run is over whatever the program does. The PDF
// comes on its standard input, `--input-bytes` long; a paced run (`--paced 1`) then waits for
// one byte on the input before each page. Exit status kUnreadable when the PDF does not open,
// kNeedsPassword when it is locked, kBadInput for input it does not take.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

class QProcess;
class QTimer;

namespace platform {

class PdfPages : public QObject
{
    Q_OBJECT
public:
    // The program's limits, set in the program before it reads the PDF.
    static constexpr qint64 kAddressSpaceBytes = qint64(1) << 30;
    // CPU time to open the document, and then for each page; and for a whole run.
    static constexpr int kCpuSeconds = 30;
    // What one answer may hold.
    static constexpr int kMaxPages = 200;
    static constexpr qint64 kMaxPagePixels = 12'000'000; // A4 at 300 dpi is 8.7 million
    static constexpr int kMaxSide = 12'000;
    static constexpr int kCpuSecondsInAll = kCpuSeconds * (kMaxPages + 1);
    // How long a page may take once asked for (the first one, opening included).
    static constexpr int kTimeLimitMs = 8000;
    // Exit statuses of the program.
    static constexpr int kUnreadable = 2;
    static constexpr int kBadInput = 3;
    static constexpr int kNoPages = 4;
    static constexpr int kNeedsPassword = 5;
    static constexpr char kMagic[] = "VPP1";
    static constexpr quint32 kEndMark = 0xFFFFFFFFu;
    static constexpr quint32 kNoteMark = 0xFFFFFFFEu;
    // Why a page came out blank.
    static constexpr quint32 kNoNote = 0;
    static constexpr quint32 kImageNotDrawn = 1; // the PDF holds an image that cannot be drawn
    static constexpr quint32 kPageNotDrawn = 2;  // the page itself could not be drawn

    // What to draw: pages `width` pixels wide, or at `dpi` when width is 0; pages while their
    // pixels together stay within `maxBytes` (4 bytes a pixel), at most `maxPages`. A paced run
    // draws one page and then waits for next(): the caller decides how many pages it holds,
    // however long the document, and the time of a page runs only once it is asked for.
    struct Request
    {
        int width = 0;
        int dpi = 0;
        int maxPages = kMaxPages;
        qint64 maxBytes = 160 * 1024 * 1024;
        bool paced = false;
    };

    explicit PdfPages(QObject *parent = nullptr);
    ~PdfPages() override;

    // Starts drawing `pdf` (a previous run is dropped). Signals follow on the main thread.
    void start(const QByteArray &pdf, const Request &request);
    // A paced run: asks for the page after the last one delivered.
    void next();
    // Ends a run at once; no signal follows.
    void cancel();
    bool isRunning() const;
    // The document's pages, once the program has opened it; -1 before.
    int documentPages() const { return m_documentPages; }
    // The running program's process id, 0 when none.
    qint64 processId() const;

    void setTimeLimitMs(int ms) { m_timeLimitMs = ms; }

    // The program: velmora-pdf-pages beside the desk. A weak definition: the test support
    // library's takes its place in test programs, and the desk has no other.
    static QString program();
    // The words for a page's note ("An image on this page could not be drawn."); empty for none.
    static QString noteText(quint32 note);

signals:
    // `note` says why the page came out blank, when it did for a reason the program knows.
    void pageReady(int index, const QImage &page, const QString &note);
    // The run ended: every page asked for was delivered (empty `error`), or why not.
    void finished(const QString &error);

private:
    void readOutput();
    bool parse();
    void processEnded();
    void fail(const QString &error);
    void endMarked();
    void complete();
    void stopProcess();

    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
    Request m_request;
    QByteArray m_head;
    QImage m_page;
    int m_pageIndex = -1;
    qint64 m_pageFilled = 0;
    qint64 m_received = 0;
    int m_documentPages = -1;
    int m_delivered = 0;
    int m_lastIndex = -1;
    quint32 m_note = kNoNote;
    bool m_noteComing = false;
    bool m_ended = false;
    bool m_timedOut = false;
    int m_timeLimitMs = kTimeLimitMs;
};

} // namespace platform
