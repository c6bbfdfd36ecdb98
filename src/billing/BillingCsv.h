#pragma once

// The billing report as CSV: a header line, then one line per row, every line ended by a line
// feed, UTF-8 without a byte-order mark. A field holding a comma, a double quote, a carriage
// return or a line feed is quoted (inner quotes doubled) so that it stays one field; every other
// field is written byte for byte. A field a spreadsheet would run as a formula (starting with
// =, +, -, @, a tab or a carriage return, unless it is a plain number such as -250 or +91) is
// written quoted, after a single quote, so that it is shown as text.

#include "BillingRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace billing {

QByteArray billingCsv(const QList<billingDetail> &rows);

// "VLX_<ms>.csv" for the moment `msSinceEpoch`.
QString csvFileName(qint64 msSinceEpoch);

struct CsvExport
{
    QString path;  // the file written; empty on failure
    QString error; // why nothing was written
    bool ok() const { return !path.isEmpty(); }
};

// Writes the rows whole as csvFileName(msSinceEpoch) in `folder` (created when missing), with
// " (2)"... added when that name is taken: an earlier export is never replaced.
CsvExport exportBillingCsv(const QList<billingDetail> &rows, const QString &folder,
                           qint64 msSinceEpoch);

} // namespace billing
