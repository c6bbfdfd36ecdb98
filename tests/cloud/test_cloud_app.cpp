// Start-up: opening the configured store, and clear failures that lose nothing.

#include "support/StoreSuite.h"

#include "cloud/CloudApp.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <unistd.h>

using namespace cloud;
using storetest::await;
using storetest::waitFor;

namespace {

class CloudAppTest : public ::testing::Test
{
protected:
    void TearDown() override { CloudApp::reset(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(CloudAppTest, UnconfiguredStoreFailsEveryCallWithAMessage)
{
    auto error = await([](Completion c) {
        Firestore::firestore().collection("appointments").document("a").setData({}, c);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Error::Code::Unavailable);
}

TEST_F(CloudAppTest, ConfigureOpensTheStoreOnceAndKeepsItsData)
{
    const CloudOptions options{"sqlite:" + path("data/store.sqlite"), {}};
    QString error;
    ASSERT_TRUE(CloudApp::configure(options, &error)) << error.toStdString();
    EXPECT_TRUE(CloudApp::isConfigured());
    EXPECT_TRUE(QDir(path("data/store.sqlite.objects")).exists());
    Firestore *first = &Firestore::firestore();
    ASSERT_FALSE(await([](Completion c) {
        Firestore::firestore().collection("patients").document("p").setData({{"n", 1}}, c);
    }));
    ASSERT_TRUE(CloudApp::configure(options, &error));
    EXPECT_EQ(&Firestore::firestore(), first);

    CloudApp::reset();
    ASSERT_TRUE(CloudApp::configure(options, &error));
    std::optional<Value> n;
    Firestore::firestore()
        .collection("patients")
        .document("p")
        .getDocument(
            [&](const DocumentSnapshot *s, const Error *) { n = s ? s->get("n") : Value(); });
    ASSERT_TRUE(waitFor([&] { return n.has_value(); }));
    EXPECT_EQ(*n, Value(1));
}

TEST_F(CloudAppTest, StoresThatCannotBeOpenedGiveAClearMessage)
{
    // A file that is not a store.
    const QByteArray foreign = QByteArray("not a database, but somebody's notes\n").repeated(200);
    QFile notes(path("notes.sqlite"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(foreign);
    notes.close();
    // A folder where the file should be, and a file where a folder should be.
    QDir().mkpath(path("folder.sqlite"));
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    struct Case
    {
        const char *name;
        QString store;
        const char *mentions;
    };
    const std::vector<Case> cases = {
        {"foreign file", "sqlite:" + path("notes.sqlite"), "damaged"},
        {"folder in place of the file", "sqlite:" + path("folder.sqlite"), "cannot be opened"},
        {"file in place of the folder", "sqlite:" + path("blocker/store.sqlite"), "blocker"},
        {"no file named", "sqlite:", "names no file"},
        {"unknown kind", "mysql://secret@host", "sqlite:"},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(CloudApp::configure({c.store, {}}, &error)) << c.name;
        EXPECT_TRUE(error.contains(c.mentions)) << c.name << ": " << error.toStdString();
        EXPECT_FALSE(error.contains("secret")) << c.name;
        EXPECT_FALSE(CloudApp::isConfigured()) << c.name;
    }
    QFile check(path("notes.sqlite"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), foreign);
}

TEST_F(CloudAppTest, ReadOnlyFolderGivesAClearMessage)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    QDir().mkpath(path("ro"));
    QFile::setPermissions(path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    EXPECT_FALSE(CloudApp::configure({"sqlite:" + path("ro/store.sqlite"), {}}, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile::setPermissions(path("ro"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(CloudAppTest, AFailedReconfigureKeepsTheOpenStore)
{
    QString error;
    ASSERT_TRUE(CloudApp::configure({"sqlite:" + path("good.sqlite"), {}}, &error));
    QFile blocker(path("f"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(CloudApp::configure({"sqlite:" + path("f/store.sqlite"), {}}, &error));
    EXPECT_TRUE(CloudApp::isConfigured());
    EXPECT_FALSE(await([](Completion c) {
        Firestore::firestore().collection("patients").document("p").setData({{"n", 1}}, c);
    }));
}

} // namespace
