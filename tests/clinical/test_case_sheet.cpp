// The case sheet viewer in a real web view: no address loads nothing and shows no overlay; a
// page served here loads and takes the overlay away; a host that never answers is given up
// after the (shortened) time-out; addresses other than http(s) and the object storage's load
// nothing.

#include "support/RecordFixture.h"

#include "clinical/CaseSheetViewController.h"
#include "cloud/Storage.h"
#include "platform/BusyOverlay.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

namespace {

// Answers every request with `page`, or never answers when `silent`.
class PageServer : public QTcpServer
{
public:
    explicit PageServer(QByteArray page, bool silent = false)
        : m_page(std::move(page)), m_silent(silent)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                m_open.append(socket);
                if (m_silent)
                    continue;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Connection: close\r\nContent-Length: " +
                                  QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString address() const
    {
        return QStringLiteral("http://127.0.0.1:%1/sheet").arg(serverPort());
    }

private:
    QByteArray m_page;
    bool m_silent;
    QList<QTcpSocket *> m_open;
};

} // namespace

class CaseSheet : public RecordFixture
{
protected:
    void TearDown() override
    {
        clinical::CaseSheetViewController::setNavigationTimeoutForTesting(0);
        RecordFixture::TearDown();
    }

    clinical::CaseSheetViewController *openSheet(const std::optional<QString> &address)
    {
        cloud::Data data = appointment();
        if (address)
            data.insert("case_sheet_url", *address);
        return qobject_cast<clinical::CaseSheetViewController *>(
            open("casesheet", storeAppointment("a", data)));
    }

    QString pageText(clinical::CaseSheetViewController *sheet)
    {
        QString text;
        bool done = false;
        sheet->webview->page()->toPlainText([&](const QString &t) {
            text = t;
            done = true;
        });
        waitUntil([&] { return done; }, 10000);
        return text;
    }
};

TEST_F(CaseSheet, AddressesThatLoadNothing)
{
    for (const std::optional<QString> &address :
         {std::optional<QString>(), std::optional<QString>(""),
          std::optional<QString>("not an address"),
          std::optional<QString>("javascript:document.title='ran'"),
          std::optional<QString>("file:///etc/passwd"),
          std::optional<QString>("data:text/html,<title>data</title>")}) {
        auto *sheet = openSheet(address);
        ASSERT_NE(sheet, nullptr);
        platform::testing::drainEvents();
        EXPECT_FALSE(platform::BusyOverlay::isShown(window()))
            << address.value_or("<absent>").toStdString();
        EXPECT_FALSE(sheet->isLoading());
        EXPECT_TRUE(sheet->webview->url().isEmpty() || sheet->webview->url() == QUrl("about:blank"))
            << sheet->webview->url().toString().toStdString();
        sheet->back();
        platform::testing::drainEvents();
    }
}

TEST_F(CaseSheet, AServedPageLoadsAndTakesTheOverlayAway)
{
    PageServer server("<html><head><title>Case sheet of Asha</title></head>"
                      "<body>Left knee, grade 2</body></html>");
    auto *sheet = openSheet(server.address());
    EXPECT_TRUE(platform::BusyOverlay::isShown(window()));
    bool ended = false, ok = false;
    QObject::connect(sheet, &clinical::CaseSheetViewController::navigationEnded, [&](bool success) {
        ended = true;
        ok = success;
    });
    ASSERT_TRUE(waitUntil([&] { return ended; }, 30000));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    EXPECT_EQ(sheet->webview->title(), "Case sheet of Asha");
    EXPECT_TRUE(pageText(sheet).contains("Left knee, grade 2"));
}

TEST_F(CaseSheet, AHostThatNeverAnswersIsGivenUp)
{
    clinical::CaseSheetViewController::setNavigationTimeoutForTesting(300);
    PageServer server({}, true);
    auto *sheet = openSheet(server.address());
    EXPECT_TRUE(platform::BusyOverlay::isShown(window()));
    ASSERT_TRUE(waitUntil([&] { return !platform::BusyOverlay::isShown(window()); }, 10000));
    EXPECT_FALSE(sheet->isLoading());
}
