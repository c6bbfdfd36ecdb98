// A print to file: the name offered is safe as a path and never an existing file's, and the
// write never replaces a file.

#include "platform/Printing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(PrintFileName, IsOneSafeFileName)
{
    struct Case
    {
        const char *name;
        QString in;
        QString out;
    };
    const std::vector<Case> cases = {
        {"plain", "Asha Rao receipt 2026-03-03", "Asha Rao receipt 2026-03-03"},
        {"slashes", "../../etc/passwd", "-..-etc-passwd"},
        {"backslash and colon", "C:\\Users\\x", "C--Users-x"},
        {"leading dots", "..hidden", "hidden"},
        {"only dots", "...", ""},
        {"trailing dot", "Asha.", "Asha"},
        {"control characters", QStringLiteral("As\u0000ha\tRao\nx\u007F"), "Asha Rao x"},
        {"bidirectional override", QStringLiteral("Asha \u202Efdp.exe"), "Asha fdp.exe"},
        {"whitespace collapsed", "  Asha   \t Rao  ", "Asha Rao"},
        {"not Latin", QStringLiteral("आशा राव"), QStringLiteral("आशा राव")},
        {"emoji kept whole", QStringLiteral("Asha \U0001F600"), QStringLiteral("Asha \U0001F600")},
        {"lone surrogate dropped", QString(QChar(0xD800)) + "Asha", "Asha"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeFileName(c.in), c.out);
    }
}

TEST(PrintFileName, LongNamesAreCutToWholeCharacters)
{
    const QString name = safeFileName(QString(200, QChar(0x0906)) + QStringLiteral("\U0001F600"));
    EXPECT_LE(name.toUtf8().size(), 120);
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.back().isHighSurrogate());
    const QString emoji =
        safeFileName(QString(119, QLatin1Char('a')) + QStringLiteral("\U0001F600"));
    EXPECT_EQ(emoji, QString(119, QLatin1Char('a')));
}

TEST(PrintFileName, SuggestedInTheFolderGivenAndNeverAnExistingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrintJob job;
    job.fileBaseName = QStringLiteral("Asha/Rao receipt");
    job.fileFolder = dir.path();
    const QString first = dir.filePath(QStringLiteral("Asha-Rao receipt.pdf"));
    EXPECT_EQ(suggestedFilePath(job), first);
    QFile(first).open(QIODevice::WriteOnly);
    EXPECT_EQ(suggestedFilePath(job), dir.filePath(QStringLiteral("Asha-Rao receipt (2).pdf")));

    // Nothing usable in the name; a folder that does not exist is not offered.
    job.fileBaseName = QStringLiteral("..");
    job.fileFolder = dir.filePath(QStringLiteral("missing"));
    const QString fallback = suggestedFilePath(job);
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/Document.pdf")) ||
                fallback.contains(QStringLiteral("/Document (")))
        << fallback.toStdString();
    EXPECT_FALSE(fallback.startsWith(job.fileFolder));
}

TEST(PrintFileName, SavingNeverReplacesAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Asha receipt.pdf"));
    QString error;
    EXPECT_EQ(saveNewFile(path, "%PDF-1 first", &error), path) << error.toStdString();

    // The same name again (chosen twice, or made meanwhile at another desk) takes the next one.
    const QString second = saveNewFile(path, "%PDF-1 second", &error);
    EXPECT_EQ(second, dir.filePath(QStringLiteral("Asha receipt (2).pdf")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("%PDF-1 first"));
    QFile g(second);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), QByteArray("%PDF-1 second"));

    // A folder chosen as the file gets a file inside it.
    EXPECT_EQ(saveNewFile(dir.path() + QLatin1Char('/'), "%PDF-1", &error),
              dir.filePath(QStringLiteral("Document.pdf")));

    // A folder that is not there fails and says which.
    const QString missing = dir.filePath(QStringLiteral("gone/x.pdf"));
    EXPECT_TRUE(saveNewFile(missing, "%PDF-1", &error).isEmpty());
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(dir.filePath(QStringLiteral("gone")))))
        << error.toStdString();
}

// A name is text, not a pattern: placeholders in a patient's name stay as they are in the
// second and third file of that name.
TEST(PrintFileName, PlaceholdersInANameStayAsTheyAre)
{
    for (const QString &name :
         {QStringLiteral("Asha %1 receipt 2026-03-02"), QStringLiteral("%2 %3 Rao"),
          QStringLiteral("100% Rao"), QStringLiteral("Asha %L1 %%1 %99")}) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(name + QStringLiteral(".pdf"));
        QString error;
        EXPECT_EQ(saveNewFile(path, "%PDF-1", &error), path) << error.toStdString();
        EXPECT_EQ(saveNewFile(path, "%PDF-1", &error), dir.filePath(name + " (2).pdf"));
        PrintJob job;
        job.fileBaseName = name;
        job.fileFolder = dir.path();
        EXPECT_EQ(suggestedFilePath(job), dir.filePath(name + " (3).pdf"));
    }
}

TEST(PrintFileName, AFolderThatTakesNoFileFailsAndSaysSo)
{
    // No one, root included, makes a file here.
    QString error;
    EXPECT_TRUE(saveNewFile(QStringLiteral("/proc/receipt.pdf"), "%PDF-1", &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("/proc/receipt.pdf could not be written")))
        << error.toStdString();
}

} // namespace
