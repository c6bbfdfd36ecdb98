// An upload counts as done at the end only once a screen took its answer in while the desk was
// open: a failure nobody took in, or a stored file whose screen was gone, is named by the closing
// desk. So is an upload whose bytes were still being made, and a write refused at once that
// nobody took in.

#include "support/StoreSuite.h"

#include "cloud/CloudApp.h"
#include "cloud/Storage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace cloud;
using storetest::waitFor;

namespace {

// The desk configured on a store of its own in `dir`.
::testing::AssertionResult configureStoreIn(const QTemporaryDir &dir)
{
    QString error;
    if (CloudApp::configure({"sqlite:" + dir.filePath("store.sqlite"), {}}, &error))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << error.toStdString();
}

TEST(UploadsAtClose, NamedUnlessAScreenTookTheAnswerInWhileOpen)
{
    enum class Follower { Completion, None, ContextGone };
    const struct
    {
        const char *name;
        bool stored; // the put succeeds, or is refused
        Follower follower;
        bool closedFirst; // the window closed before the answer came back
        bool named;
    } cases[] = {
        {"refused, completion ran while open", false, Follower::Completion, false, false},
        {"refused, no completion", false, Follower::None, false, true},
        {"refused, its context gone", false, Follower::ContextGone, false, true},
        {"refused, completion ran once the window closed", false, Follower::Completion, true, true},
        {"stored, completion ran while open", true, Follower::Completion, false, false},
        {"stored, no completion", true, Follower::None, false, false},
        {"stored, its context gone", true, Follower::ContextGone, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(configureStoreIn(dir));
        Storage &storage = Storage::storage();
        if (c.closedFirst)
            storage.deskClosed();
        auto context = std::make_unique<QObject>();
        bool ran = false;
        std::function<void(const StorageMetadata *, const Error *)> completion;
        if (c.follower != Follower::None)
            completion = [&](const StorageMetadata *, const Error *) { ran = true; };
        const QString path =
            c.stored ? QStringLiteral("consent_form/f1.jpg") : QStringLiteral("../outside.jpg");
        storage.reference().child(path).putData("jpeg", "image/jpeg", completion,
                                                c.follower == Follower::ContextGone ? context.get()
                                                                                    : nullptr);
        if (c.follower == Follower::ContextGone)
            context.reset();
        // Answers come back in the order sent: this one's last.
        bool after = false;
        storage.reference()
            .child("consent_form/f2.jpg")
            .putData("jpeg", "image/jpeg",
                     [&](const StorageMetadata *, const Error *) { after = true; });
        ASSERT_TRUE(waitFor([&] { return after; }, 30000));
        EXPECT_EQ(ran, c.follower == Follower::Completion);
        const QList<UnsavedWrite> lost = storage.finishUploads(5000);
        if (c.named) {
            ASSERT_EQ(lost.size(), 1);
            EXPECT_EQ(lost[0].documents, path);
            EXPECT_FALSE(lost[0].reason.isEmpty());
        } else {
            EXPECT_TRUE(lost.isEmpty()) << lost.value(0).reason.toStdString();
        }
        CloudApp::reset();
    }
}

// An upload given before its bytes are made counts from then: named at the end unless its bytes
// were put, or its failure told while the desk was open.
TEST(UploadsAtClose, AnUploadWhoseBytesAreStillBeingMadeIsNamed)
{
    const struct
    {
        const char *name;
        bool put;         // the bytes came and were put
        bool failed;      // they could not be made, and the screen was told
        bool closedFirst; // the window closed before either
        bool named;
    } cases[] = {
        {"still being made", false, false, false, true},
        {"still being made when the window closed", false, false, true, true},
        {"made and put", true, false, false, false},
        {"made and put once the window closed", true, false, true, false},
        {"not made, told while open", false, true, false, false},
        {"not made, told once the window closed", false, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(configureStoreIn(dir));
        Storage &storage = Storage::storage();
        const StorageReference ref = storage.reference().child("clinical_report/r1.jpg");
        const PendingUpload pending = ref.pending("The photo was still being encoded.");
        if (c.closedFirst)
            storage.deskClosed();
        bool stored = false;
        if (c.put) {
            pending.ready();
            ref.putData("jpeg", "image/jpeg",
                        [&](const StorageMetadata *m, const Error *) { stored = m != nullptr; });
            ASSERT_TRUE(waitFor([&] { return stored; }, 30000));
        }
        if (c.failed)
            pending.failed("Not a picture.");
        const QList<UnsavedWrite> lost = storage.finishUploads(5000);
        if (c.named) {
            ASSERT_EQ(lost.size(), 1);
            EXPECT_EQ(lost[0].documents, QStringLiteral("clinical_report/r1.jpg"));
            EXPECT_EQ(lost[0].reason, c.failed ? QStringLiteral("Not a picture.")
                                               : QStringLiteral("The photo was still being "
                                                                "encoded."));
        } else {
            EXPECT_TRUE(lost.isEmpty()) << lost.value(0).reason.toStdString();
        }
        CloudApp::reset();
    }
}

// Every way of writing refuses a bad name at once; with nobody to take the refusal in, the
// closing desk names the write.
TEST(UploadsAtClose, AWriteRefusedAtOnceThatNobodyTookInIsNamed)
{
    const struct
    {
        const char *name;
        std::function<void(Firestore &)> write;
        QString documents;
    } cases[] = {
        {"set, a bad collection",
         [](Firestore &db) {
             db.collection("bad-name").document("a").setData({{"n", 1}});
         },
         "bad-name/a"},
        {"update, a bad identifier",
         [](Firestore &db) {
             db.collection("visits").document("a/b").updateData({{"n", 1}});
         },
         "visits/a/b"},
        {"update on a condition, a bad field name",
         [](Firestore &db) {
             db.collection("visits").document("a").updateData(Data{{"n", 1}},
                                                              Precondition{{"bad field"}}, {});
         },
         "visits/a"},
        {"delete, an empty identifier",
         [](Firestore &db) { db.collection("visits").document("").deleteDocument(); }, "visits/"},
        {"batch, one bad document",
         [](Firestore &db) {
             WriteBatch batch = db.batch();
             batch.setData(db.collection("visits").document("ok"), {{"n", 1}});
             batch.setData(db.collection("bad-name").document("b"), {{"n", 2}});
             batch.commit();
         },
         "visits/ok, bad-name/b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(configureStoreIn(dir));
        Firestore &db = Firestore::firestore();
        c.write(db);
        // Answers come back in the order issued: this one's last.
        bool after = false;
        db.collection("visits").document("after").setData({{"n", 3}},
                                                          [&](const Error *) { after = true; });
        ASSERT_TRUE(waitFor([&] { return after; }, 30000));
        const QList<UnsavedWrite> lost = CloudApp::shutDown();
        ASSERT_EQ(lost.size(), 1);
        EXPECT_EQ(lost[0].documents, c.documents);
        EXPECT_FALSE(lost[0].reason.isEmpty());
    }
}

} // namespace
