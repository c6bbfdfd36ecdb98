// Store addresses in messages: no part of a user name or password, however the address is
// written, and nothing cut short by a control character.

#include "cloud/StoreAddress.h"
#include "cloud/StoreFactory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cloud;

namespace {

TEST(StoreAddress, MessagesNeverShowTheUserInfo)
{
    // "rcpt7" is the user name, "Zq9", "Xw4" and "Vb2" are pieces of passwords.
    const struct
    {
        QString address;
        const char *shown; // what storeAddressForMessages gives
    } cases[] = {
        {"postgresql://rcpt7:Zq9@Xw4@db.clinic/velmora", "postgresql://db.clinic/velmora"},
        {"postgresql://rcpt7:Zq9@Xw4@Vb2@db.clinic:5433/velmora",
         "postgresql://db.clinic:5433/velmora"},
        {"postgresql://rcpt7:Zq9/Xw4@db.clinic/velmora", "postgresql://db.clinic/velmora"},
        {"postgresql://rcpt7:Zq9?Xw4@db.clinic/velmora", "postgresql://db.clinic/velmora"},
        {"postgresql://rcpt7:Zq9#Xw4@db.clinic/velmora", "postgresql://db.clinic/velmora"},
        {"postgres://rcpt7:Zq9%40Xw4@db.clinic/velmora", "postgres://db.clinic/velmora"},
        {"postgresql://rcpt7@db.clinic/velmora?password=Zq9Xw4", "postgresql://db.clinic/velmora"},
        {"postgresql://rcpt7@db.clinic/velmora?sslpassword=Zq9&password=Xw4",
         "postgresql://db.clinic/velmora"},
        {QStringLiteral("postgresql://rcpt7:Zq9") + QChar(0) + QStringLiteral("Xw4@db/velmora"),
         "postgresql://db/velmora"},
        {"mysql://rcpt7:Zq9@Xw4@db.clinic/velmora", "mysql:…"},
        {"rcpt7:Zq9@Xw4", "(not shown)"},
        {"Zq9Xw4", "(not shown)"},
    };
    QTemporaryDir home;
    // No password file of this machine's user changes what is said.
    qputenv("PGPASSFILE", home.filePath("none").toUtf8());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(storeAddressForMessages(c.address), QString::fromUtf8(c.shown));

        OpenedStore store;
        QString error;
        const bool opened = openStore({c.address, {}}, &store, &error);
        // Every one of these holds a password, or is not an address the desk can use.
        EXPECT_FALSE(opened);
        EXPECT_FALSE(error.isEmpty());
        for (const char *secret : {"rcpt7", "Zq9", "Xw4", "Vb2"})
            EXPECT_FALSE(error.contains(secret)) << error.toStdString();
        EXPECT_FALSE(error.contains(QChar(0)));
    }
    qunsetenv("PGPASSFILE");
}

TEST(StoreAddress, AddressesWithoutSecretsAreShownAsTheyAre)
{
    const struct
    {
        const char *address;
        const char *shown;
    } cases[] = {
        {"postgresql://db.clinic:5432/velmora", "postgresql://db.clinic:5432/velmora"},
        {"postgresql://rcpt7@db.clinic/velmora", "postgresql://db.clinic/velmora"},
        {"sqlite:/srv/velmora/store.sqlite", "sqlite:/srv/velmora/store.sqlite"},
        {"sqlite:/srv/a@b/store.sqlite", "sqlite:/srv/a@b/store.sqlite"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(storeAddressForMessages(c.address), QString::fromUtf8(c.shown)) << c.address;
        QString error;
        EXPECT_TRUE(checkServerAddress(c.address, &error)) << c.address;
    }
    EXPECT_EQ(printableText(QStringLiteral("a") + QChar(0) + QStringLiteral("b\nc")),
              QStringLiteral("a\uFFFDb\nc"));
}

} // namespace
