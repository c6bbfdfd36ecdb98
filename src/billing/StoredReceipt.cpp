#include "StoredReceipt.h"

#include "base/MainThread.h"
#include "cloud/Storage.h"
#include "platform/PdfGuard.h"
#include "platform/Printing.h"
#include "platform/StoreText.h"

#include <QCoreApplication>
#include <QUrl>

namespace billing {

bool isStoredReceiptAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && cloud::Storage::isDownloadUrl(url) &&
           platform::isLoadableStoreAddress(url);
}

void loadStoredReceipt(const QString &address, QObject *context,
                       std::function<void(const QByteArray *pdf, const QString &error)> done)
{
    auto finish = [guard = base::ContextGuard(context), done](QByteArray bytes, QString error) {
        base::deliverOnMain(QCoreApplication::instance(), guard,
                            [done, bytes = std::move(bytes), error = std::move(error)] {
                                done(error.isEmpty() ? &bytes : nullptr, error);
                            });
    };
    if (!isStoredReceiptAddress(address)) {
        finish({}, QObject::tr("its address is not one of the desk's stored files."));
        return;
    }
    // Read on the loader's workers: capped, cancelled when the desk closes, and refused when its
    // content would inflate past what the desk may hold.
    platform::PdfGuard::readStoredDocument(
        QUrl(address), platform::kMaxPdfBytes, context,
        [done](const QByteArray &bytes, const QString &type, const QString &error) {
            if (!error.isEmpty())
                return done(nullptr, error);
            // The stored type and the bytes themselves must both say PDF.
            if (!type.startsWith(QLatin1String("application/pdf")) ||
                !platform::PdfGuard::isPdf(bytes))
                return done(nullptr, QObject::tr("it is not a PDF."));
            done(&bytes, {});
        });
}

} // namespace billing
