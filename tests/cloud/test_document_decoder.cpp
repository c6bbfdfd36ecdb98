// A read's rows decoded into documents, on one thread or several: order kept, damaged rows
// reported and left out, whatever the size of the read.

#include "cloud/DocumentDecoder.h"
#include "cloud/ValueCodec.h"

#include <gtest/gtest.h>

using namespace cloud;

namespace {

TEST(DocumentDecoder, KeepsOrderAndReportsDamagedRows)
{
    struct Case
    {
        const char *name;
        int rows;
        QList<int> damaged;
    };
    // 2,048 rows make a chunk: one chunk stays on the calling thread, more are shared.
    const std::vector<Case> cases = {
        {"empty", 0, {}},
        {"one row", 1, {}},
        {"one damaged row", 1, {0}},
        {"one chunk", 2048, {5}},
        {"two chunks", 2049, {2048}},
        {"many chunks", 30000, {0, 2047, 2048, 17000, 29999}},
    };
    for (const Case &c : cases) {
        QList<EncodedDocument> rows;
        for (int i = 0; i < c.rows; ++i) {
            const QByteArray bytes = encodeData({{"n", i}, {"name", QStringLiteral("p%1").arg(i)}});
            rows.append({QStringLiteral("d%1").arg(i),
                         c.damaged.contains(i) ? bytes.left(bytes.size() - 3) : bytes});
        }
        QList<DocumentSnapshot> documents;
        QList<DamagedDocument> damaged;
        decodeDocuments(rows, &documents, &damaged);

        ASSERT_EQ(documents.size(), c.rows - c.damaged.size()) << c.name;
        int expected = 0;
        for (const DocumentSnapshot &d : std::as_const(documents)) {
            while (c.damaged.contains(expected))
                ++expected;
            ASSERT_EQ(d.documentID(), QStringLiteral("d%1").arg(expected)) << c.name;
            ASSERT_EQ(d.get("n").toInt(), expected) << c.name;
            ASSERT_EQ(d.get("name").toString(), QStringLiteral("p%1").arg(expected)) << c.name;
            ++expected;
        }
        ASSERT_EQ(damaged.size(), c.damaged.size()) << c.name;
        for (int i = 0; i < damaged.size(); ++i) {
            EXPECT_EQ(damaged.at(i).id, QStringLiteral("d%1").arg(c.damaged.at(i))) << c.name;
            EXPECT_FALSE(damaged.at(i).why.isEmpty()) << c.name;
        }
    }
}

} // namespace
