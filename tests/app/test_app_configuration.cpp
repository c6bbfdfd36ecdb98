// The configuration file: anything that is not one is an error naming the file, never a quiet
// fall back to the default store.

#include "app/AppConfiguration.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Fills n bytes from a generator with a fixed seed, so the "random bytes" case writes the same
// content on every run and a failure can be repeated.
QByteArray randomBytes(int n)
{
    QRandomGenerator random(20261214);
    QByteArray out(n, 0);
    for (char &c : out)
        c = char(random.bounded(256));
    return out;
}

// Each case writes its content to its own desk.conf and expects load to fail with an error that
// names the file's full path and holds the case's phrase; for the "random bytes" case that phrase
// is only the file name, since no particular message is expected for arbitrary content.
TEST(AppConfiguration, AFileThatIsNotAConfigurationIsAnErrorNamingIt)
{
    // says is a fragment of the expected message, not all of it, so the wording around it can
    // change without breaking these cases.
    const struct
    {
        const char *name;
        QByteArray content;
        const char *says;
    } cases[] = {
        {"random bytes", randomBytes(4096), "desk.conf"},
        {"NUL bytes", QByteArray("[store]\nlocation=sqlite:/tmp/a.sqlite\n") + QByteArray(8, '\0'),
         "NUL bytes"},
        {"not UTF-8", "[store]\nlocation=sqlite:/tmp/\xff\xfe.sqlite\n", "not UTF-8"},
        {"prose", "Remember to call the plumber\n", "line 1 is neither"},
        {"a stray line", "[store]\nlocation=sqlite:/tmp/a.sqlite\nobjects\n", "line 3 is neither"},
        {"an escaped NUL in a value", "[store]\nlocation=sqlite:/tmp/a\\0b.sqlite\n",
         "a value of store/location on line 2 that holds a backslash"},
        {"an escaped line end in a value", "[signin]\nhash=abc\\ndef\n",
         "a value of signin/hash on line 2 that holds a backslash"},
        {"a control character in a value",
         "[signin]\nhash=abc\x01"
         "def\n",
         "a value of signin/hash on line 2 that holds a control character"},
        // Read as one line, this would open a new store at "/x/store.sqlite[signin]" and use
        // the default sign-in.
        {"a backslash joining the next line",
         "[store]\nlocation=sqlite:/x/store.sqlite\\\n[signin]\nhash=$argon2id$v=19$x\n",
         "a value of store/location on line 2 that ends in a backslash"},
        {"a key given twice", "[store]\nlocation=sqlite:/a.sqlite\nlocation=sqlite:/b.sqlite\n",
         "gives store/location twice, on lines 2 and 3"},
        {"a key given again in a repeated section",
         "[signin]\nhash=a\n[store]\nobjects=/o\n[signin]\nhash=b\n",
         "gives signin/hash twice, on lines 2 and 6"},
        {"a quote inside a value", "[store]\nlocation=sqlite:/srv/\"a\"/store.sqlite\n",
         "on line 2 that holds a quote"},
        {"an unclosed quote", "[store]\nlocation=\"sqlite:/srv/store.sqlite\n",
         "on line 2 that opens a quote that it does not close"},
        {"text after a closing quote", "[store]\nlocation=\"sqlite:/srv/a\"b.sqlite\n",
         "on line 2 that has text after its closing quote"},
        {"too large", "; " + QByteArray(70000, 'x') + "\n", "too large"},
        // A mistyped name would else be skipped, and the default store used.
        {"a misspelt section", "[stor]\nlocation=sqlite:/tmp/a.sqlite\n",
         "unknown section [stor] on line 1"},
        {"a section of another case", "; desk\n[Store]\nlocation=sqlite:/tmp/a.sqlite\n",
         "unknown section [Store] on line 2"},
        {"a misspelt key", "[store]\nlocaton=sqlite:/tmp/a.sqlite\n",
         "unknown key \"locaton\" in [store] on line 2"},
        {"a key in the wrong section", "[signin]\nlocation=sqlite:/tmp/a.sqlite\n",
         "unknown key \"location\" in [signin] on line 2"},
        {"a key before any section", "location=sqlite:/tmp/a.sqlite\n[store]\n",
         "outside any section on line 1: put it under [store]"},
        {"an unknown key before any section", "colour=blue\n", "\"colour\" outside any section"},
        {"QSettings' own default section", "[General]\nlocation=sqlite:/tmp/a.sqlite\n",
         "unknown section [General]"},
    };
    for (const auto &c : cases) {
        // Names the case in any failure, since every case runs inside this one test.
        SCOPED_TRACE(c.name);
        // A fresh temporary folder for each case, so no file is left over from the one before.
        QTemporaryDir dir;
        const QString path = dir.filePath("desk.conf");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        AppConfiguration config;
        QString error;
        EXPECT_FALSE(AppConfiguration::load(path, &config, &error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        // The "NUL bytes" case would fail here if the file's raw content were copied into the
        // message.
        EXPECT_FALSE(error.contains(QChar(0)));
    }
}

// A path that exists but cannot be read as a file, whether a folder, a link to nothing or a file
// without read permission, must fail and name itself; only a path with nothing at all loads.
TEST(AppConfiguration, WhatCannotBeReadIsAnError)
{
    QTemporaryDir dir;
    AppConfiguration config;
    QString error;
    // A folder where the file should be.
    ASSERT_TRUE(QDir(dir.path()).mkdir("desk.conf"));
    EXPECT_FALSE(AppConfiguration::load(dir.filePath("desk.conf"), &config, &error));
    EXPECT_TRUE(error.contains(dir.filePath("desk.conf"))) << error.toStdString();
    // A link to nothing.
    ASSERT_TRUE(QFile::link(dir.filePath("gone.conf"), dir.filePath("link.conf")));
    EXPECT_FALSE(AppConfiguration::load(dir.filePath("link.conf"), &config, &error));
    EXPECT_TRUE(error.contains("link.conf")) << error.toStdString();
    if (geteuid() != 0) { // root reads any file
        const QString locked = dir.filePath("locked.conf");
        QFile file(locked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[store]\nlocation=sqlite:/tmp/a.sqlite\n");
        file.close();
        // Only the owner's write bit is left and no one may read the file, so load must fail with
        // a read error rather than a parse error.
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        EXPECT_FALSE(AppConfiguration::load(locked, &config, &error));
        EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();
    }
    // A missing file is not an error: every default.
    EXPECT_TRUE(AppConfiguration::load(dir.filePath("none.conf"), &config, &error));
    // The successful load leaves the store at defaultStore(); error is not examined after it.
    EXPECT_EQ(config.store, AppConfiguration::defaultStore());
}

// Features of hand-written files that must all be accepted: a UTF-8 byte-order mark, CRLF line
// ends, comment lines starting with ';' or '#', a blank line, spaces around '=' and a comma inside
// a value.
TEST(AppConfiguration, ConfigurationsAsPeopleWriteThemAreRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("desk.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBF; the front desk\r\n"
               "# written by hand\r\n"
               "\r\n"
               "[store]\r\n"
               "location = sqlite:/srv/velmora,north/store.sqlite\r\n"
               "[contact]\r\n"
               "chat_host=https://chat.example\r\n");
    file.close();
    AppConfiguration config;
    QString error;
    ASSERT_TRUE(AppConfiguration::load(path, &config, &error)) << error.toStdString();
    // The spaces around '=' are dropped, while the comma stays part of one string value.
    EXPECT_EQ(config.store, "sqlite:/srv/velmora,north/store.sqlite");
    EXPECT_EQ(config.chatHost, "https://chat.example");
    // No [signin] section was given, so the hash keeps kDefaultSignInHash.
    EXPECT_EQ(config.signInHash, QString::fromLatin1(AppConfiguration::kDefaultSignInHash));
}

// Each case is one line under [store]. From the cases: ';' starts a comment only at the start of
// the value or after whitespace, so "a;b" stays in the path; quotes keep " ;" inside the value;
// and only the first '=' separates key from value, so a URI's "?sslmode=..." survives.
TEST(AppConfiguration, AValueIsReadAsWritten)
{
    const struct
    {
        const char *name;
        QByteArray line; // under [store]
        const char *location;
    } cases[] = {
        {"a ';' inside a path", "location=sqlite:/srv/a;b/store.sqlite",
         "sqlite:/srv/a;b/store.sqlite"},
        {"a comment after a space", "location=sqlite:/srv/store.sqlite    ; the front desk",
         "sqlite:/srv/store.sqlite"},
        {"a comment after a tab", "location=sqlite:/srv/store.sqlite\t; x",
         "sqlite:/srv/store.sqlite"},
        {"a comment alone", "location=; none yet", ""},
        {"a comma", "location=sqlite:/srv/velmora, north/store.sqlite",
         "sqlite:/srv/velmora, north/store.sqlite"},
        {"a quoted value", "location=\"sqlite:/srv/a ;b/store.sqlite\" ; quoted",
         "sqlite:/srv/a ;b/store.sqlite"},
        {"an '=' in the value", "location=postgresql://desk@db/velmora?sslmode=verify-full",
         "postgresql://desk@db/velmora?sslmode=verify-full"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("desk.conf");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[store]\n" + c.line + "\n");
        file.close();
        AppConfiguration config;
        QString error;
        ASSERT_TRUE(AppConfiguration::load(path, &config, &error)) << error.toStdString();
        // An empty expected location, from "location=; none yet", means the empty value left
        // config.store at defaultStore() rather than setting it empty.
        EXPECT_EQ(config.store,
                  *c.location ? QString::fromUtf8(c.location) : AppConfiguration::defaultStore());
    }
}

// Quotes around a whole value are removed on load, so a hash holding '=' and ',' reads back bare;
// the test passes only if that unquoted value equals kDefaultSignInHash.
TEST(AppConfiguration, AFileThatEarlierVersionsSavedIsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("desk.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // As QSettings wrote it: a value holding '=' or ',' in quotes.
    file.write("[contact]\nchat_host=https://wa.me\n\n[signin]\n"
               "hash=\"$argon2id$v=19$m=65536,t=2,p=1$YSwWZua4nfzc7RZ1+XGVgg$"
               "XGhOqPaoeYydoqa7LXuoy3hiGyftemjMxXC/IQYVGpk\"\n\n"
               "[store]\nlocation=sqlite:/srv/velmora/store.sqlite\nobjects=\n");
    file.close();
    AppConfiguration config;
    QString error;
    ASSERT_TRUE(AppConfiguration::load(path, &config, &error)) << error.toStdString();
    EXPECT_EQ(config.signInHash, QString::fromLatin1(AppConfiguration::kDefaultSignInHash));
    EXPECT_EQ(config.store, "sqlite:/srv/velmora/store.sqlite");
    // "objects=" with nothing after it leaves storageLocation empty instead of failing.
    EXPECT_TRUE(config.storageLocation.isEmpty());
}

// A round trip of every field; the path's config folder does not exist yet, so save has to create
// it before writing.
TEST(AppConfiguration, WhatSaveWritesLoadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config/desk.conf");
    AppConfiguration config;
    config.store = QStringLiteral("postgresql://desk@db.clinic/velmora");
    config.storageLocation = QStringLiteral("/srv/objects");
    config.sslRootCert = QStringLiteral("/etc/clinic/ca.crt");
    config.chatHost = QStringLiteral("https://chat.example");
    config.signInHash = QString::fromLatin1(AppConfiguration::kDefaultSignInHash);
    QString error;
    ASSERT_TRUE(config.save(path, &error)) << error.toStdString();
    AppConfiguration again;
    ASSERT_TRUE(AppConfiguration::load(path, &again, &error)) << error.toStdString();
    EXPECT_EQ(again.store, config.store);
    EXPECT_EQ(again.storageLocation, config.storageLocation);
    EXPECT_EQ(again.sslRootCert, config.sslRootCert);
    EXPECT_EQ(again.chatHost, config.chatHost);
    EXPECT_EQ(again.signInHash, config.signInHash);
}

TEST(AppConfiguration, SaveWritesValuesThatReadBackAsTheyAreOrNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("desk.conf");
    AppConfiguration config;
    // A path with no file yet loads as all defaults, and a null error pointer is accepted.
    ASSERT_TRUE(AppConfiguration::load(path, &config, nullptr));
    // Read as a comment if written bare: saved in quotes.
    config.storageLocation = QStringLiteral("/srv/objects ;north");
    QString error;
    ASSERT_TRUE(config.save(path, &error)) << error.toStdString();
    // 0x0077 is the mask of QFileDevice's group and other permission bits: the saved file must
    // grant neither group nor others any access.
    EXPECT_EQ(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
    AppConfiguration again;
    ASSERT_TRUE(AppConfiguration::load(path, &again, &error)) << error.toStdString();
    // The value comes back with its " ;north", so save wrote it quoted rather than bare.
    EXPECT_EQ(again.storageLocation, config.storageLocation);

    // A value no line can hold as it is leaves the file as it was.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes of the last good save, compared after each refused one.
    const QByteArray before = file.readAll();
    file.close();
    // A backslash, a quote and a line end each make save return false with an error naming
    // store/objects, and the file must stay byte for byte as it was, so a refused save never
    // replaces or truncates it.
    for (const QString &bad : {QStringLiteral("C:\\objects"), QStringLiteral("/srv/\"o\""),
                               QStringLiteral("/srv/o\nbjects")}) {
        SCOPED_TRACE(bad.toStdString());
        config.storageLocation = bad;
        EXPECT_FALSE(config.save(path, &error));
        EXPECT_TRUE(error.contains("store/objects cannot be written")) << error.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
}

} // namespace
