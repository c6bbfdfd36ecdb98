#include "support/TestSupport.h"

#include "platform/AlertController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScreen>
#include <QTemporaryFile>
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

void useOffscreenScreens(const QList<QSize> &sizes)
{
    const QByteArray named = qgetenv("QT_QPA_PLATFORM");
    if (!named.isEmpty() && named != "offscreen")
        return;
    QJsonArray screens;
    int x = 0;
    for (const QSize &size : sizes) {
        screens.append(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())},
            {QStringLiteral("x"), x},
            {QStringLiteral("y"), 0},
            {QStringLiteral("width"), size.width()},
            {QStringLiteral("height"), size.height()}});
        x += size.width();
    }
    const QJsonObject config{{QStringLiteral("windowFrameMargins"), false},
                             {QStringLiteral("screens"), screens}};
    // Read when the application starts; removed when the process ends.
    static QTemporaryFile file(QDir::tempPath() + QStringLiteral("/velmora-screens-XXXXXX.json"));
    const QByteArray json = QJsonDocument(config).toJson(QJsonDocument::Compact);
    if (!file.open() || !file.resize(0) || file.write(json) != json.size() || !file.flush()) {
        qWarning("The offscreen screens could not be written; Qt's default screen is used.");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file.fileName()));
}

QScreen *screenOfSize(const QSize &size)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().size() == size)
            return screen;
    return nullptr;
}

bool moveToScreen(QWidget *window, const QSize &size)
{
    QScreen *screen = screenOfSize(size);
    if (!screen || !window)
        return false;
    window->move(screen->geometry().topLeft());
    window->setScreen(screen);
    drainEvents();
    return window->screen() == screen;
}

AlertController *shownAlert(QWidget *window)
{
    AlertController *alert = nullptr;
    waitUntil([&] {
        alert = AlertController::current(window);
        return alert && alert->isVisible();
    });
    return alert && alert->isVisible() ? alert : nullptr;
}

QString alertOnTopProblem(QWidget *window)
{
    AlertController *alert = AlertController::current(window);
    if (!alert)
        return QStringLiteral("no alert is shown");
    if (!alert->isVisible())
        return QStringLiteral("the alert is not visible");
    const QWidget *card = alert->findChild<QWidget *>(QStringLiteral("alert_card"));
    if (!card || !card->isVisible())
        return QStringLiteral("the alert has no card shown");
    QWidget *top = window->window();
    const QPoint centre = card->mapTo(top, card->rect().center());
    if (!top->rect().contains(centre))
        return QStringLiteral("the alert's card is outside the window");
    QWidget *hit = top->childAt(centre);
    if (hit != card && !card->isAncestorOf(hit))
        return QStringLiteral("a tap on the card reaches %1 (%2)")
            .arg(hit ? hit->objectName() : QStringLiteral("nothing"),
                 hit ? QString::fromLatin1(hit->metaObject()->className()) : QString());
    return {};
}

} // namespace platform::testing
