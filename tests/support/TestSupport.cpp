#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGlyphRun>
#include <QMutex>
#include <QTest>
#include <QTextLayout>
#include <QThread>
#include <QWidget>

#include <optional>

namespace platform::testing {

namespace {
QMutex consoleMutex;
std::optional<QStringList> consoleLines;
QtMessageHandler consolePrevious = nullptr;

void collectConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&consoleMutex);
        if (consoleLines && type != QtCriticalMsg && type != QtFatalMsg)
            consoleLines->append(message);
    }
    if (consolePrevious)
        consolePrevious(type, context, message);
}
} // namespace

ConsoleCapture::ConsoleCapture()
{
    QMutexLocker lock(&consoleMutex);
    Q_ASSERT(!consoleLines);
    consoleLines.emplace();
    consolePrevious = qInstallMessageHandler(collectConsole);
}

ConsoleCapture::~ConsoleCapture()
{
    qInstallMessageHandler(consolePrevious);
    QMutexLocker lock(&consoleMutex);
    consoleLines.reset();
}

QStringList ConsoleCapture::lines() const
{
    QMutexLocker lock(&consoleMutex);
    return *consoleLines;
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

void drainEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void tap(QWidget *widget, QPoint pos)
{
    if (!widget)
        return;
    const QPoint at = pos == QPoint(-1, -1) ? widget->rect().center() : pos;
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

bool drawnAfter(const QString &line, qsizetype at, const QFont &font)
{
    QTextLayout layout(line, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto extent = [&layout](qsizetype from, qsizetype length) {
        QRectF box;
        for (const QGlyphRun &run : layout.glyphRuns(int(from), int(length)))
            box = box.united(run.boundingRect());
        return box;
    };
    const QRectF before = extent(0, at);
    const QRectF after = extent(at, line.size() - at);
    return !before.isEmpty() && !after.isEmpty() && after.left() >= before.right() - 0.5;
}

} // namespace platform::testing
