#include "BillingCsv.h"
#include "platform/Printing.h"

#include <QDir>

namespace billing {

namespace {

// A plain number, such as a negative amount, is read as a number and never run: it stays as is.
bool isPlainNumber(const QByteArray &bytes)
{
    qsizetype i = bytes.startsWith('-') || bytes.startsWith('+') ? 1 : 0;
    qsizetype digits = 0;
    bool point = false;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

// Spreadsheets run a cell that starts with one of these as a formula.
bool startsLikeAFormula(const QByteArray &bytes)
{
    if (bytes.isEmpty() || isPlainNumber(bytes))
        return false;
    switch (bytes.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

void appendField(QByteArray &out, const Text &value)
{
    if (!value)
        return;
    const QByteArray bytes = value->toUtf8();
    const bool formula = startsLikeAFormula(bytes);
    bool quote = formula;
    for (char c : bytes) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out.append(bytes);
        return;
    }
    out.append('"');
    // The leading quote makes the spreadsheet show the cell as text.
    if (formula)
        out.append('\'');
    for (char c : bytes) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

} // namespace

QByteArray billingCsv(const QList<billingDetail> &rows)
{
    QByteArray out;
    out.reserve(64 + rows.size() * 72);
    out.append("SN,DATE,NAME,MOBILE NO,AMOUNT PAID,PAYMENT METHOD\n");
    for (const billingDetail &row : rows) {
        appendField(out, row.sn);
        out.append(',');
        appendField(out, row.date);
        out.append(',');
        appendField(out, row.name);
        out.append(',');
        appendField(out, row.mobile_no);
        out.append(',');
        appendField(out, row.amount_paid);
        out.append(',');
        appendField(out, row.payment_method);
        out.append('\n');
    }
    return out;
}

QString csvFileName(qint64 msSinceEpoch)
{
    return QStringLiteral("VLX_%1.csv").arg(msSinceEpoch);
}

CsvExport exportBillingCsv(const QList<billingDetail> &rows, const QString &folder,
                           qint64 msSinceEpoch)
{
    CsvExport result;
    if (folder.isEmpty()) {
        result.error = QStringLiteral("There is no documents folder.");
        return result;
    }
    // A folder made for the file goes again if the file cannot be written.
    QString why;
    result.path = platform::saveNewFile(QDir(folder).filePath(csvFileName(msSinceEpoch)),
                                        billingCsv(rows), &why, platform::MissingFolder::Make);
    if (result.path.isEmpty())
        result.error = why;
    return result;
}

} // namespace billing
