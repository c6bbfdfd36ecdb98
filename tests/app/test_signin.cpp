/*
 * Unit tests for the sign-in check and the configuration file, with no window involved.
 * SignIn::matches compares a typed value with a stored hash, and hashFor makes a new hash that
 * then replaces the default. AppConfiguration::load fills a configuration from a path and still
 * succeeds, with defaults, when no file is there yet. save writes the configuration back so that
 * group and others cannot read it. The last test gives a file that names an unsupported store and
 * checks that the error message never repeats the password written in that location.
 */
#include "app/AppConfiguration.h"
#include "app/SignIn.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SignIn, DefaultHashMatchesOnlyTheExactValue)
{
    const QString hash = QString::fromLatin1(AppConfiguration::kDefaultSignInHash);
    // Only the one exact value matches: a change of case, a leading or trailing space, a missing
    // letter, an extra letter or an empty entry must each fail.
    const struct
    {
        const char *text;
        bool matches;
    } cases[] = {
        {"brisk", true}, {"Brisk", false}, {"brisk ", false}, {" brisk", false},
        {"", false},     {"bris", false},  {"briskk", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SignIn::matches(hash, QString::fromLatin1(c.text)), c.matches) << c.text;
    // An empty stored hash or text that is not a hash never matches, even when the typed value is
    // right.
    EXPECT_FALSE(SignIn::matches(QString(), QStringLiteral("brisk")));
    EXPECT_FALSE(SignIn::matches(QStringLiteral("not a hash"), QStringLiteral("brisk")));
}

TEST(SignIn, NewHashReplacesTheDefault)
{
    const QString hash = SignIn::hashFor(QStringLiteral("Front desk 2"));
    // The new hash is an Argon2id-encoded string, so it carries its own algorithm and parameters.
    ASSERT_TRUE(hash.startsWith(QLatin1String("$argon2id$")));
    EXPECT_TRUE(SignIn::matches(hash, QStringLiteral("Front desk 2")));
    // Once the hash is replaced, the old default value no longer signs in.
    EXPECT_FALSE(SignIn::matches(hash, QStringLiteral("brisk")));
}

TEST(AppConfiguration, DefaultsAndRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desk.conf"));
    AppConfiguration config;
    QString error;
    // The temporary directory is new, so the file does not exist yet; load must still succeed and
    // leave the defaults in place.
    ASSERT_TRUE(AppConfiguration::load(path, &config, &error));
    EXPECT_TRUE(config.isEmbeddedStore());
    EXPECT_EQ(config.signInHash, QString::fromLatin1(AppConfiguration::kDefaultSignInHash));
    EXPECT_TRUE(config.sslRootCert.isEmpty()); // libpq's own default place

    config.store = QStringLiteral("postgresql://desk@db.clinic:5432/velmora");
    config.sslRootCert = QStringLiteral("/etc/velmora/clinic-ca.crt");
    config.signInHash = SignIn::hashFor(QStringLiteral("x"));
    ASSERT_TRUE(config.save(path, &error)) << error.toStdString();
    // Neither the group-read nor the other-read bit may be set, because the file holds the sign-in
    // hash.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), 0);

    AppConfiguration again;
    ASSERT_TRUE(AppConfiguration::load(path, &again, &error));
    EXPECT_EQ(again.store, config.store);
    EXPECT_EQ(again.sslRootCert, config.sslRootCert);
    EXPECT_EQ(again.signInHash, config.signInHash);
    // A store location that is a server address is not the embedded store, and that is derived
    // again after loading.
    EXPECT_FALSE(again.isEmbeddedStore());
}

TEST(AppConfiguration, RejectsAnUnknownStoreWithoutShowingItsSecret)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desk.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The section and key are written by hand with a store scheme that is not supported and a
    // password inside the location.
    file.write("[store]\nlocation=mysql://desk:secret@db/velmora\n");
    file.close();
    AppConfiguration config;
    QString error;
    EXPECT_FALSE(AppConfiguration::load(path, &config, &error));
    EXPECT_FALSE(error.isEmpty());
    // The error is reported but must not echo the password from the location.
    EXPECT_FALSE(error.contains(QLatin1String("secret")));
}

} // namespace
