// The billing report's CSV: the exact text (header, absent fields, quoting only where a field
// needs it) and the atomic file in the documents folder.

#include "billing/BillingCsv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace billing;

namespace {

// Each field is set or absent. std::nullopt leaves a field absent, and absent fields write nothing
// between their commas.
billingDetail row(std::optional<QString> sn, std::optional<QString> date,
                  std::optional<QString> name, std::optional<QString> mobile,
                  std::optional<QString> amount, std::optional<QString> method)
{
    billingDetail r;
    r.sn = sn;
    r.date = date;
    r.name = name;
    r.mobile_no = mobile;
    r.amount_paid = amount;
    r.payment_method = method;
    return r;
}

// Converts UTF-8 literals, so text such as the rupee sign reaches the rows intact.
QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The expected first line of every output in these tests, ending in a newline.
const char *kHeader = "SN,DATE,NAME,MOBILE NO,AMOUNT PAID,PAYMENT METHOD\n";

} // namespace

TEST(BillingCsv, TextIsExact)
{
    // A null QString held in the optional. Like S(""), it writes nothing between its commas.
    const QString none;
    // Byte literals are split after a \x escape because a hex escape would otherwise swallow a
    // following digit such as 5 or 1.
    const struct
    {
        const char *what;
        QList<billingDetail> rows;
        QByteArray body; // after the header line
    } cases[] = {
        {"no rows: header only", {}, ""},
        {"plain fields byte for byte",
         {row(S("1"), S("01/12/2026"), S("Asha Rao"), S("9876543210"), S("₹500"), S("Cash"))},
         "1,01/12/2026,Asha Rao,9876543210,\xE2\x82\xB9"
         "500,Cash\n"},
        {"absent field: nothing between its commas",
         {row(S("2"), S("02/12/2026"), std::nullopt, S("98"), S("500"), S("UPI"))},
         "2,02/12/2026,,98,500,UPI\n"},
        {"every field absent", {billingDetail{}}, ",,,,,\n"},
        {"comma quoted",
         {row(S("3"), S("d"), S("Rao, K. Srinivas"), S("m"), S("₹1,200"), S("Card"))},
         "3,d,\"Rao, K. Srinivas\",m,\"\xE2\x82\xB9"
         "1,200\",Card\n"},
        {"quote doubled",
         {row(S("4"), S("d"), S("Anil \"Bunty\" Shah"), S("m"), S("a"), S("p"))},
         "4,d,\"Anil \"\"Bunty\"\" Shah\",m,a,p\n"},
        {"line breaks quoted",
         {row(S("5"), S("d"), S("Line\nTwo"), S("m\r\n"), S("a"), S("p"))},
         "5,d,\"Line\nTwo\",\"m\r\n\",a,p\n"},
        {"spaces and empty text unquoted",
         {row(S(" 6 "), none, S(""), S("m"), S("a"), S("p"))},
         " 6 ,,,m,a,p\n"},
        {"rows in order",
         {row(S("1"), {}, {}, {}, {}, {}), row(S("2"), {}, {}, {}, {}, {})},
         "1,,,,,\n2,,,,,\n"},
    };
    // Quoting applies only to fields holding a comma, a quote or a line break. Quotes inside are
    // doubled, and leading or trailing spaces alone are left bare.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(billingCsv(c.rows), QByteArray(kHeader) + c.body);
    }
}

TEST(BillingCsv, CellsASpreadsheetWouldRunAreShownAsText)
{
    // A field whose first character is =, +, -, @, a tab or a carriage return gets a ' prefix and
    // quotes. Plain signed numbers stay unchanged, while "+91 98765 43210" has spaces, so it is
    // guarded.
    const struct
    {
        const char *name; // the NAME field as stored
        QByteArray cell;  // as written
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"pay\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"pay\"\")\""},
        {"=1+1", "\"'=1+1\""},
        {"+1+cmd|' /C calc'!A0", "\"'+1+cmd|' /C calc'!A0\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1:A2)", "\"'@SUM(A1:A2)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"+91 98765 43210", "\"'+91 98765 43210\""},
        {"-", "\"'-\""},
        // Plain numbers are not run: they stay numbers.
        {"-250", "-250"},
        {"+919876543210", "+919876543210"},
        {"-12.50", "-12.50"},
        // Only the first character counts.
        {"Asha =1", "Asha =1"},
        {" =1", " =1"},
        {"a@b.example", "a@b.example"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // NAME is the third column. With serial "1" and the date absent, a row reads "1,," then
        // the cell, then ",,," for the three absent fields.
        EXPECT_EQ(billingCsv({row(S("1"), {}, S(c.name), {}, {}, {})}),
                  QByteArray(kHeader) + "1,," + c.cell + ",,,\n");
    }
    // Every field is guarded, not only names.
    EXPECT_EQ(billingCsv({row(S("=1"), S("@d"), {}, S("+m"), S("-a"), S("=p"))}),
              QByteArray(kHeader) + "\"'=1\",\"'@d\",,\"'+m\",\"'-a\",\"'=p\"\n");
}

TEST(BillingCsv, ExportWritesANewFileOrSaysWhyNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    const QList<billingDetail> rows = {row(S("1"), {}, S("A, B"), {}, {}, {})};

    // The folder is made when missing; the name carries the moment in milliseconds.
    const CsvExport first = exportBillingCsv(rows, documents, 1765700000123);
    // The Documents folder does not exist yet here, so success also shows it was made.
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    // The name is VLX_ plus the given milliseconds, plus .csv.
    EXPECT_EQ(first.path, QDir(documents).filePath(QStringLiteral("VLX_1765700000123.csv")));
    QFile file(first.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(kHeader) + "1,,\"A, B\",,,\n");

    // A later export adds a file, also one in the same millisecond; the first stays.
    ASSERT_TRUE(exportBillingCsv({}, documents, 1765700000999).ok());
    // The same milliseconds as the first export gives " (2)" before the extension. The folder then
    // holds the first file, the ...999 one and this one, three in all.
    const CsvExport again = exportBillingCsv({}, documents, 1765700000123);
    ASSERT_TRUE(again.ok()) << again.error.toStdString();
    EXPECT_EQ(again.path, QDir(documents).filePath(QStringLiteral("VLX_1765700000123 (2).csv")));
    EXPECT_EQ(QDir(documents).entryList(QDir::Files).size(), 3);
    // The first file is reopened to show the later exports left its contents as they were.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(kHeader) + "1,,\"A, B\",,,\n");

    // No folder, or a folder that cannot be made: an error and no file.
    const CsvExport noFolder = exportBillingCsv(rows, QString(), 1);
    // An empty folder path fails with a non-empty error.
    EXPECT_FALSE(noFolder.ok());
    EXPECT_FALSE(noFolder.error.isEmpty());
    // An empty regular file that the next export's folder path tries to pass through, so the
    // folder cannot be made.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const CsvExport blocked =
        exportBillingCsv(rows, blocker.fileName() + QStringLiteral("/sub"), 2);
    EXPECT_FALSE(blocked.ok());
    EXPECT_FALSE(blocked.error.isEmpty());
}
