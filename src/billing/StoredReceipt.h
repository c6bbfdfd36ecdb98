#pragma once

// Reading a stored receipt back: only the object storage's own addresses (velmora-object:),
// and only a PDF; anything else loads nothing.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace billing {

// True for an address the receipt viewer loads.
bool isStoredReceiptAddress(const QString &address);

// Reads the receipt off the main thread, then calls `done` on the main thread (unless `context`
// died): with the PDF's bytes, or null and the reason, worded to follow "The receipt could not be
// loaded: " ("it is not a PDF.").
void loadStoredReceipt(const QString &address, QObject *context,
                       std::function<void(const QByteArray *pdf, const QString &error)> done);

} // namespace billing
