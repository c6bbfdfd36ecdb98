#include "CaseSheetViewController.h"

#include "ScreenHeader.h"

#include "cloud/Storage.h"
#include "platform/NavigationController.h"
#include "platform/StoreText.h"

#include <QPushButton>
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
    webview = new QWebEngineView(this);
    webview->setObjectName(QStringLiteral("webview"));
    outer->addWidget(webview, 1);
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
        // The web engine cannot reach the object storage: its bytes are handed over.
        QByteArray bytes;
        QString contentType, error;
        started();
        if (!cloud::Storage::storage().resolve(address, &bytes, &contentType, &error)) {
            qWarning().noquote() << "case sheet:" << error;
            ended(false);
            return;
        }
        webview->setContent(bytes, contentType, QUrl(QStringLiteral("about:blank")));
        return;
    }
    started(); // at once: the engine reports the start a moment later
    webview->load(address);
}

void CaseSheetViewController::started()
{
    if (!m_busy.isHeld())
        m_busy = platform::BusyOverlay::show(window());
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
