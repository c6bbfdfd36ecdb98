#include "CaseSheetViewController.h"

#include "ScreenHeader.h"

#include "cloud/Storage.h"
#include "platform/ImageLoader.h"
#include "platform/NavigationController.h"
#include "platform/StoreText.h"

#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace clinical {

namespace {
int &navigationTimeout()
{
    static int ms = 60000;
    return ms;
}
} // namespace

void CaseSheetViewController::setNavigationTimeoutForTesting(int milliseconds)
{
    navigationTimeout() = milliseconds > 0 ? milliseconds : 60000;
}

CaseSheetViewController::CaseSheetViewController(QWidget *parent) : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("casesheet"));
    setTitle(QStringLiteral("Case Sheet"));
}

CaseSheetViewController::~CaseSheetViewController() = default;

void CaseSheetViewController::viewDidLoad()
{
    setBackgroundColor(Qt::white);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new ScreenHeader(title(), this);
    btn_back = header->backButton();
    connect(btn_back, &QPushButton::clicked, this, &CaseSheetViewController::back);
    outer->addWidget(header);
    // The overlay covers the page alone: the way back, the tabs and Escape work while it loads.
    m_page = new QWidget(this);
    m_page->setObjectName(QStringLiteral("casesheetPage"));
    auto *pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    webview = new QWebEngineView(m_page);
    webview->setObjectName(QStringLiteral("webview"));
    pageLayout->addWidget(webview);
    outer->addWidget(m_page, 1);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &CaseSheetViewController::back);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        webview->stop();
        ended(false);
    });
    connect(webview, &QWebEngineView::loadStarted, this, &CaseSheetViewController::started);
    connect(webview, &QWebEngineView::loadFinished, this, &CaseSheetViewController::ended);

    const QUrl address = platform::loadableStoreAddress(
        appointmentObject ? appointmentObject->caseSheetURL.value_or(QString()) : QString());
    if (address.isEmpty())
        return; // no address, or one that may not load: a blank viewer
    if (cloud::Storage::isDownloadUrl(address)) {
        // The web engine cannot reach the object storage: its bytes are read on a worker,
        // within the cap, and handed over.
        started();
        platform::ImageLoader::shared().readObject(
            address, cloud::kMaxObjectReadBytes, this,
            [this](const QByteArray &bytes, const QString &contentType, const QString &error) {
                if (!error.isEmpty()) {
                    qWarning().noquote() << "case sheet:" << error;
                    ended(false);
                    return;
                }
                webview->setContent(bytes, contentType, QUrl(QStringLiteral("about:blank")));
            });
        return;
    }
    started(); // at once: the engine reports the start a moment later
    webview->load(address);
}

void CaseSheetViewController::started()
{
    if (!m_busy.isHeld())
        m_busy = platform::BusyOverlay::showOver(m_page);
    m_timeout->start(navigationTimeout());
}

void CaseSheetViewController::ended(bool ok)
{
    if (!m_busy.isHeld() && !m_timeout->isActive())
        return;
    m_timeout->stop();
    m_busy.release();
    emit navigationEnded(ok);
}

void CaseSheetViewController::back()
{
    if (platform::NavigationController *nav = navigationController())
        nav->popViewController(true);
    else
        dismiss(true);
}

} // namespace clinical
