#pragma once

// Stored PDFs are opened and drawn by a separate program, velmora-pdf-pages, never in the desk:
// a PDF can loop (a page tree that lists itself) or expand without end (filter chains,
// RunLength, images), and no check of the bytes catches every way. The program runs under an
// address-space limit, a CPU limit and no core files, is killed when it takes longer than
// `timeLimitMs` without delivering a page, and dies with the desk. Its answer is read within
// bounds: the page count, each page's pixel size and the pixels in all are capped.
//
// Protocol on the program's standard output (integers little-endian, 32 bits): "VPP1", the
// document's page count; then per page its index, width and height and width * height RGB32
// pixels; then 0xFFFFFFFF. The PDF comes on its standard input. Exit status 0 after the end
// mark; kUnreadable when the PDF does not open; kBadInput for input it does not take.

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
    static constexpr int kCpuSeconds = 30;
    // What one answer may hold.
    static constexpr int kMaxPages = 200;
    static constexpr qint64 kMaxPagePixels = 12'000'000; // A4 at 300 dpi is 8.7 million
    static constexpr int kMaxSide = 12'000;
    // How long the program may go without delivering a page (the first one included).
    static constexpr int kTimeLimitMs = 8000;
    // Exit statuses of the program.
    static constexpr int kUnreadable = 2;
    static constexpr int kBadInput = 3;
    static constexpr int kNoPages = 4;
    static constexpr char kMagic[] = "VPP1";
    static constexpr quint32 kEndMark = 0xFFFFFFFFu;

    // What to draw: pages `width` pixels wide, or at `dpi` when width is 0; pages while their
    // pixels together stay within `maxBytes` (4 bytes a pixel), at most `maxPages`.
    struct Request
    {
        int width = 0;
        int dpi = 0;
        int maxPages = kMaxPages;
        qint64 maxBytes = 160 * 1024 * 1024;
    };

    explicit PdfPages(QObject *parent = nullptr);
    ~PdfPages() override;

    // Starts drawing `pdf` (a previous run is dropped). Signals follow on the main thread.
    void start(const QByteArray &pdf, const Request &request);
    // Ends a run at once; no signal follows.
    void cancel();
    bool isRunning() const;
    // The document's pages, once the program has opened it; -1 before.
    int documentPages() const { return m_documentPages; }
    // The running program's process id, 0 when none.
    qint64 processId() const;

    void setTimeLimitMs(int ms) { m_timeLimitMs = ms; }

    // The program: $VELMORA_PDF_PAGES when set, else velmora-pdf-pages beside the desk.
    static QString program();

signals:
    void pageReady(int index, const QImage &page);
    // The run ended: every page asked for was delivered (empty `error`), or why not.
    void finished(const QString &error);

private:
    void readOutput();
    bool parse();
    void processEnded();
    void fail(const QString &error);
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
    bool m_ended = false;
    bool m_timedOut = false;
    int m_timeLimitMs = kTimeLimitMs;
};

} // namespace platform
