// The admin command fed bad input: each gets a message that says what is wrong, and the store
// (and the disk around it) stays exactly as it was.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

struct Result
{
    int code = -1;
    QString err;
    QByteArray out;
};

class Admin : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString store() const { return "sqlite:" + path("clinic/store.sqlite"); }

    Result run(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Nothing of this machine's user: configuration, data folder and password file.
        env.insert("VELMORA_CONFIG", path("config/desk.conf"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("PGPASSFILE", path("no-passfile"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(VELMORA_ADMIN, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardError()),
                p.readAllStandardOutput()};
    }
    void write(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray bytes(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every file and folder under the temporary folder, with each file's bytes.
    QMap<QString, QByteArray> disk() const
    {
        QMap<QString, QByteArray> all;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            all.insert(f, it.fileInfo().isFile() ? bytes(f) : QByteArray("<folder>"));
        }
        return all;
    }

    QTemporaryDir m_dir;
};

// In the order export writes it.
const QByteArray kGood =
    "{\"collection\":\"patients\",\"data\":{\"name\":\"Asha\"},\"id\":\"p1\"}\n";

TEST_F(Admin, BadImportsSayWhatToWriteAndChangeNothing)
{
    write("good.jsonl", kGood);
    Result r = run({"--store", store(), "import", path("good.jsonl")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray exported = run({"--store", store(), "export"}).out;
    ASSERT_EQ(exported, kGood);

    auto line = [](const QByteArray &id, const QByteArray &data) {
        return "{\"collection\":\"patients\",\"id\":" + id + ",\"data\":" + data + "}\n";
    };
    const struct
    {
        const char *name;
        QByteArray line2;
        const char *says;
    } cases[] = {
        {"a bare number", "42\n", "line 2: no object on this line: write one object per line"},
        {"an untagged object", line("\"p2\"", "{\"visit\":{\"at\":1}}"),
         "line 2: field \"visit\": an object without a type tag: write a map as {\"$map\": {…}}"},
        {"a lone surrogate", line("\"p2\"", "{\"name\":\"\\ud800\"}"),
         "line 2: field \"name\": text holds a lone UTF-16 surrogate (\\uD800)"},
        {"an empty id", line("\"\"", "{}"), "line 2: \"id\" is empty"},
        {"a too long id", line("\"" + QByteArray(300, 'x') + "\"", "{}"),
         "line 2: \"id\" is too long (300 characters): at most 256"},
        {"an id with NUL", line("\"p\\u0000\"", "{}"), "line 2: \"id\" holds a NUL character"},
        {"not UTF-8", line("\"p2\"", "{\"name\":\"\xc3\x28\"}"),
         "line 2: not UTF-8 text at character"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write("bad.jsonl", kGood + c.line2 + kGood);
        const QMap<QString, QByteArray> before = disk();
        r = run({"--store", store(), "import", path("bad.jsonl")});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(path("bad.jsonl") + ": " + c.says)) << r.err.toStdString();
        EXPECT_TRUE(r.err.trimmed().endsWith("(nothing was imported)")) << r.err.toStdString();
        EXPECT_TRUE(disk() == before);
    }
    EXPECT_EQ(run({"--store", store(), "export"}).out, exported);
}

TEST_F(Admin, OnlyCommandsThatMakeAStoreCreateOne)
{
    const QString missing = "sqlite:" + path("new/2026/store.sqlite");
    Result r = run({"--store", missing, "export"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("There is no store at " + path("new/2026/store.sqlite")))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("new")));

    // A failed import into a new store leaves no store and no folders behind.
    write("bad.jsonl", kGood + "42\n");
    r = run({"--store", missing, "import", path("bad.jsonl")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("one object per line")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("new")));

    write("good.jsonl", kGood);
    r = run({"--store", missing, "import", path("good.jsonl")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(run({"--store", missing, "export"}).out, kGood);

    r = run({"--store", "sqlite:" + path("demo/store.sqlite"), "seed-demo"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path("demo/store.sqlite")));
}

TEST_F(Admin, AnotherProgramsFileIsLeftAsItIs)
{
    const QString file = path("contacts.db");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE contacts(name TEXT); INSERT INTO contacts "
                           "VALUES('Asha')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    write("good.jsonl", kGood);
    const QMap<QString, QByteArray> before = disk();
    for (const QStringList &command : {QStringList{"import", path("good.jsonl")},
                                       QStringList{"export"}, QStringList{"seed-demo"}}) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const Result r = run(QStringList{"--store", "sqlite:" + file} + command);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("is not a VelmoraDesk store")) << r.err.toStdString();
        EXPECT_TRUE(disk() == before);
    }
}

TEST_F(Admin, ConfigurationAndAddressMessages)
{
    const struct
    {
        const char *name;
        QByteArray config; // empty: none
        QStringList args;
        const char *says;
    } cases[] = {
        {"random bytes as configuration",
         QByteArray::fromHex("8f00d1ff2a7e0013c0de"),
         {"export"},
         "config/desk.conf holds NUL bytes"},
        {"an escaped NUL in the store",
         "[store]\nlocation=sqlite:/tmp/a\\0b.sqlite\n",
         {"export"},
         "control character in store/location: write the value as plain text."},
        {"a raw '@' in a password",
         {},
         {"--store", "postgresql://rcpt7:Zq9@Xw4@db.clinic/velmora", "export"},
         "write them as %40"},
        {"a password in the address",
         {},
         {"--store", "postgresql://rcpt7:Zq9%40Xw4@db.clinic/velmora", "export"},
         "holds a password"},
        // A mistyped name must not mean the default store: seed-demo would else fill it.
        {"a misspelt section",
         "[stor]\nlocation=sqlite:/tmp/x.sqlite\n",
         {"seed-demo"},
         "config/desk.conf has an unknown section [stor] on line 1"},
        {"a misspelt key",
         "[store]\nlocaton=sqlite:/tmp/x.sqlite\n",
         {"seed-demo"},
         "config/desk.conf has an unknown key \"locaton\" in [store] on line 2"},
        {"a key outside its section",
         "location=sqlite:/tmp/x.sqlite\n",
         {"seed-demo"},
         "config/desk.conf has the key \"location\" outside any section on line 1"},
        {"an unknown store in the configuration",
         "[store]\nlocation=mysql://rcpt7:Zq9@Xw4@db/x\n",
         {"export"},
         "\"mysql:…\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("config/desk.conf"));
        if (!c.config.isEmpty())
            write("config/desk.conf", c.config);
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        for (const char *secret : {"rcpt7", "Zq9", "Xw4"})
            EXPECT_FALSE(r.err.contains(secret)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("data")));
    }
}

TEST_F(Admin, ImportReadsPipesAndStandardInput)
{
    const QByteArray two = kGood + QByteArray(kGood).replace("p1", "p2");
    write("good.jsonl", two);
    const struct
    {
        const char *name;
        const char *shell; // $ADMIN, $STORE and the folder as the working directory
    } cases[] = {
        {"a pipe into /dev/stdin",
         "cat good.jsonl | \"$ADMIN\" --store \"$STORE\" import /dev/stdin"},
        {"a pipe into -", "cat good.jsonl | \"$ADMIN\" --store \"$STORE\" import -"},
        {"a redirection into -", "\"$ADMIN\" --store \"$STORE\" import - < good.jsonl"},
        {"process substitution", "\"$ADMIN\" --store \"$STORE\" import <(cat good.jsonl)"},
        {"a named pipe", "rm -f fifo && mkfifo fifo && { cat good.jsonl > fifo & } && "
                         "\"$ADMIN\" --store \"$STORE\" import fifo; rc=$?; wait; exit $rc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString store =
            "sqlite:" + path(QStringLiteral("pipes/%1.sqlite")
                                 .arg(QString::fromLatin1(c.name).replace(' ', '_')));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_CONFIG", path("config/desk.conf"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ADMIN", VELMORA_ADMIN);
        env.insert("STORE", store);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start("bash", {"-c", c.shell});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.contains("imported 2 documents")) << err.toStdString();
        EXPECT_EQ(run({"--store", store, "export"}).out, two);
    }

    // A bad line from standard input is named by where it came from.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_CONFIG", path("config/desk.conf"));
    env.insert("XDG_DATA_HOME", path("data"));
    p.setProcessEnvironment(env);
    p.start(VELMORA_ADMIN, {"--store", "sqlite:" + path("pipes/bad.sqlite"), "import", "-"});
    ASSERT_TRUE(p.waitForStarted());
    p.write(kGood + kGood);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains("standard input: line 2: the document patients/p1 is also on line 1"))
        << err.toStdString();
}

} // namespace
