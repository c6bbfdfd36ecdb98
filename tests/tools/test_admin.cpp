// The admin command fed bad input: each gets a message that says what is wrong, and the store
// (and the disk around it) stays exactly as it was.

#include "support/ObjectRows.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>

namespace {

using testing_support::objectRows;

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

    // `fileSizeLimit` > 0: the command runs on a disk that takes no file past that many bytes.
    // `out`: where standard output goes, instead of the result. `shell`: a sh command line that
    // runs the command ("$0" and "$@"), such as one that changes its standard output.
    Result run(const QStringList &args, rlim_t fileSizeLimit = 0, const QString &out = {},
               const QString &shell = {})
    {
        QProcess p;
        if (fileSizeLimit > 0)
            p.setChildProcessModifier([fileSizeLimit] {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        if (!out.isEmpty())
            p.setStandardOutputFile(out);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Nothing of this machine's user: configuration, data folder and password file.
        env.insert("VELMORA_CONFIG", path("config/desk.conf"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("PGPASSFILE", path("no-passfile"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        if (shell.isEmpty())
            p.start(VELMORA_ADMIN, args);
        else
            p.start("sh", QStringList{"-c", shell, VELMORA_ADMIN} + args);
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

// A store file cut to 0 bytes, with its log or alone, or moved away from its log: no command
// takes it for a new store, and its log stays as it is.
TEST_F(Admin, AStoreFileCutToNothingOrGoneIsRefusedByEveryCommand)
{
    write("good.jsonl", kGood);
    const QString file = path("clinic/store.sqlite");
    const struct
    {
        const char *name;
        bool log, away;
        const char *says;
    } cases[] = {
        {"cut short beside its log", true, false,
         "cannot be opened: the file is empty (0 bytes), as a store cut short"},
        {"cut short alone", false, false,
         "cannot be opened: the file is empty (0 bytes), as a store cut short"},
        {"moved away from its log", true, true,
         "cannot be opened: the file is missing, but its \"-wal\" file is there"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run({"--store", store(), "import", path("good.jsonl")}).code, 0);
        ASSERT_EQ(run({"--store", store(), "seed-demo"}).code, 0);
        ASSERT_GT(QFileInfo(file + "-wal").size(), 0);
        if (!c.log) {
            ASSERT_TRUE(QFile::remove(file + "-wal"));
            QFile::remove(file + "-shm");
        }
        if (c.away)
            ASSERT_TRUE(QFile::rename(file, path("clinic/moved.sqlite")));
        else
            ASSERT_TRUE(QFile::resize(file, 0));
        const QMap<QString, QByteArray> before = disk();
        for (const QStringList &command :
             {QStringList{"export"}, QStringList{"import", path("good.jsonl")},
              QStringList{"seed-demo"}, QStringList{"backup", path("saved.sqlite")}}) {
            SCOPED_TRACE(command.join(' ').toStdString());
            const Result r = run(QStringList{"--store", store()} + command);
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(r.err.contains("The store " + file + " " + c.says)) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
            EXPECT_TRUE(disk() == before);
        }
        ASSERT_TRUE(QDir(path("clinic")).removeRecursively());
    }
}

// A link or a file in place of the objects folder's `.incoming`, or the folder itself a link:
// every command that opens the store refuses it, naming it, and nothing is removed anywhere
// (the store's own files, a backup beside it, another folder's files, the stored objects).
TEST_F(Admin, ALinkInTheObjectsFolderIsRefusedAndNothingRemoved)
{
    write("good.jsonl", kGood);
    ASSERT_EQ(run({"--store", store(), "seed-demo"}).code, 0);
    ASSERT_EQ(run({"--store", store(), "backup", path("clinic/backup.sqlite")}).code, 0);
    const QString objects = path("clinic/store.sqlite.objects");
    QStringList forms = QDir(objects + "/consent_form").entryList(QDir::Files);
    ASSERT_FALSE(forms.isEmpty());
    write("other/" + QString(40, 'T'), "keep");
    write("other/notes.txt", "keep");
    const QByteArray exported = run({"--store", store(), "export"}).out;
    ASSERT_FALSE(exported.isEmpty());
    // What a store's open may change: the log's shared memory.
    const auto files = [this] {
        QMap<QString, QByteArray> all = disk();
        all.removeIf([](const auto &f) { return f.key().endsWith("-shm"); });
        return all;
    };
    const struct
    {
        const char *name;
        std::function<bool()> make, undo;
        QString says;
    } cases[] = {
        {"a link to the store's folder", [&] { return QFile::link("..", objects + "/.incoming"); },
         [&] { return QFile::remove(objects + "/.incoming"); },
         "In the objects folder " + objects + ", \".incoming\" is not a folder"},
        {"a link to another folder",
         [&] { return QFile::link(path("other"), objects + "/.incoming"); },
         [&] { return QFile::remove(objects + "/.incoming"); },
         "In the objects folder " + objects + ", \".incoming\" is not a folder"},
        {"a link to the consent forms",
         [&] { return QFile::link("consent_form", objects + "/.incoming"); },
         [&] { return QFile::remove(objects + "/.incoming"); },
         "In the objects folder " + objects + ", \".incoming\" is not a folder"},
        {"the objects folder a link",
         [&] {
             return QDir().rename(objects, path("clinic/real.objects")) &&
                    QFile::link("real.objects", objects);
         },
         [&] {
             return QFile::remove(objects) && QDir().rename(path("clinic/real.objects"), objects);
         },
         "The objects folder " + objects + " is a link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(objects + "/.incoming").removeRecursively();
        ASSERT_TRUE(c.make());
        const QMap<QString, QByteArray> before = files();
        QList<QStringList> commands = {QStringList{"export"},
                                       QStringList{"import", path("good.jsonl")},
                                       QStringList{"seed-demo"}};
        // A backup reads only the stored objects, not `.incoming`.
        if (c.says.startsWith("The objects folder"))
            commands.append({"backup", path("saved.sqlite")});
        for (const QStringList &command : std::as_const(commands)) {
            SCOPED_TRACE(command.join(' ').toStdString());
            const Result r = run(QStringList{"--store", store()} + command);
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
            EXPECT_TRUE(files() == before);
        }
        ASSERT_TRUE(c.undo());
        EXPECT_EQ(QDir(objects + "/consent_form").entryList(QDir::Files), forms);
        EXPECT_EQ(run({"--store", store(), "export"}).out, exported);
    }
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
         "a value of store/location on line 2 that holds a backslash"},
        // The line end would join the next line to the path, and the sign-in line be lost.
        {"a backslash at the end of the store",
         "[store]\nlocation=sqlite:/tmp/x/store.sqlite\\\n[signin]\nhash=$argon2id$v=19\n",
         {"seed-demo"},
         "config/desk.conf has a value of store/location on line 2 that ends in a backslash"},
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

// n documents of about 460 bytes each.
QByteArray documents(int n, const char *collection = "patients")
{
    QByteArray all;
    for (int i = 0; i < n; ++i)
        all += "{\"collection\":\"" + QByteArray(collection) + "\",\"data\":{\"name\":\"" +
               QByteArray(400, 'a' + i % 26) + "\"},\"id\":\"p" + QByteArray::number(i) + "\"}\n";
    return all;
}

TEST_F(Admin, AnExportThatCannotBeWrittenWholeIsAnErrorNamingTheFile)
{
    write("many.jsonl", documents(200));
    ASSERT_EQ(run({"--store", store(), "import", path("many.jsonl")}).code, 0);
    const struct
    {
        const char *name;
        QString out;
        rlim_t limit;
        const char *cause;
    } cases[] = {
        {"a full device", "/dev/full", 0, "No space left on device"},
        // A disk with 64 KiB left: the file is cut mid-line. (The store's shared-memory file
        // takes 32 KiB.)
        {"a file cut short", path("cut.jsonl"), 65536, "File too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run({"--store", store(), "export"}, c.limit, c.out);
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(
            r.err.contains("the export to the standard output (" + c.out + ") is incomplete"))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.cause)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("exported")) << r.err.toStdString();
    }
    // Standard output closed, or open for reading only: said so, and nothing is written
    // anywhere else.
    const struct
    {
        const char *name;
        const char *redirect;
        const char *says;
    } unusable[] = {
        {"closed", ">&-", "the standard output is closed"},
        {"read only", "<&- 1</dev/null", "the standard output is open for reading only"},
    };
    const QMap<QString, QByteArray> before = disk();
    for (const auto &c : unusable) {
        SCOPED_TRACE(c.name);
        const Result r = run({"--store", store(), "export"}, 0, {},
                             QStringLiteral("exec \"$0\" \"$@\" %1").arg(c.redirect));
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Invalid argument")) << r.err.toStdString();
        EXPECT_TRUE(disk() == before);
    }
    EXPECT_LT(QFileInfo(path("cut.jsonl")).size(), documents(200).size());
    // Unlimited, the same export is whole.
    const Result r = run({"--store", store(), "export"}, 0, path("whole.jsonl"));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QFileInfo(path("whole.jsonl")).size(), documents(200).size());
}

TEST_F(Admin, AnEndlessLineIsRefusedWithoutTouchingTheStore)
{
    write("good.jsonl", kGood);
    ASSERT_EQ(run({"--store", store(), "import", path("good.jsonl")}).code, 0);
    const QMap<QString, QByteArray> before = disk();
    for (const QString &input : {QStringLiteral("/dev/zero"), path("long.jsonl")}) {
        SCOPED_TRACE(input.toStdString());
        if (input.endsWith("long.jsonl"))
            write("long.jsonl", QByteArray(kGood).replace("p1", "p2") + QByteArray(17 << 20, ' '));
        const QMap<QString, QByteArray> now = disk();
        const Result r = run({"--store", store(), "import", input});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(input + (input == "/dev/zero" ? ": line 1: " : ": line 2: ") +
                                   "the line is longer than 16 MiB"))
            << r.err.toStdString();
        EXPECT_TRUE(disk() == now);
    }
    QFile::remove(path("long.jsonl"));
    EXPECT_TRUE(disk() == before);
}

TEST_F(Admin, AStalledInputDoesNotHoldTheStore)
{
    write("good.jsonl", kGood);
    ASSERT_EQ(run({"--store", store(), "import", path("good.jsonl")}).code, 0);
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_CONFIG", path("config/desk.conf"));
    env.insert("XDG_DATA_HOME", path("data"));
    import.setProcessEnvironment(env);
    import.start(VELMORA_ADMIN, {"--store", store(), "import", "-"});
    ASSERT_TRUE(import.waitForStarted());
    const QByteArray lines = documents(5000, "visits");
    import.write(lines);
    ASSERT_TRUE(import.waitForBytesWritten(10000));
    // The input stalls; a desk writes meanwhile, and waits no longer than it would for a desk.
    import.waitForFinished(1500);
    ASSERT_EQ(import.state(), QProcess::Running);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path("clinic/store.sqlite").toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 2000);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    import.closeWriteChannel();
    ASSERT_TRUE(import.waitForFinished(30000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    EXPECT_EQ(run({"--store", store(), "export", "visits"}).out.size(), lines.size());
}

// Every file under `folder`, by its path there, with its bytes.
QMap<QString, QByteArray> filesUnder(const QString &folder)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile file(f);
        all.insert(QDir(folder).relativeFilePath(f),
                   file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return all;
}

TEST_F(Admin, ASeedingThatFailsLeavesNothingBehind)
{
    // How much the log of a store of one patient grows by a seeding: the same for the same day.
    write("good.jsonl", kGood);
    const QString scratch = "sqlite:" + path("scratch/store.sqlite");
    ASSERT_EQ(run({"--store", scratch, "import", path("good.jsonl")}).code, 0);
    const qint64 start = QFileInfo(path("scratch/store.sqlite-wal")).size();
    ASSERT_EQ(run({"--store", scratch, "seed-demo"}).code, 0);
    const qint64 growth = QFileInfo(path("scratch/store.sqlite-wal")).size() - start;

    const struct
    {
        const char *name;
        qint64 room; // on the disk, past the log as it is
    } cases[] = {
        {"a disk full while the receipts are stored", 65536},
        {"a disk full while the appointments are written", growth - 32768},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString store = "sqlite:" + path(QStringLiteral("%1/store.sqlite").arg(c.room));
        const QString objects = path(QStringLiteral("%1/store.sqlite.objects").arg(c.room));
        ASSERT_EQ(run({"--store", store, "import", path("good.jsonl")}).code, 0);
        const QByteArray before = run({"--store", store, "export"}).out;
        const qint64 wal = QFileInfo(store.mid(7) + "-wal").size();
        const Result r = run({"--store", store, "seed-demo"}, rlim_t(wal + c.room));
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("Writing demonstration data failed")) << r.err.toStdString();
        EXPECT_EQ(run({"--store", store, "export"}).out, before);
        EXPECT_TRUE(filesUnder(objects).isEmpty()) << filesUnder(objects).firstKey().toStdString();

        // Given room, the same seeding goes in whole, receipts and all.
        ASSERT_EQ(run({"--store", store, "seed-demo"}).code, 0);
        EXPECT_GT(run({"--store", store, "export", "appointments"}).out.count('\n'), 40);
        EXPECT_FALSE(filesUnder(objects).isEmpty());
    }
}

// The objects folder on a real small filesystem: the seeding goes in whole, every object row with
// its whole file, or leaves no store, no object row and no object file.
TEST_F(Admin, ASeedingOntoASmallObjectsFolderIsAllOrNothing)
{
    VELMORA_ON_SMALL_DISK(16 * 1024 * 1024, disk);
    // What the objects of a seeding take on a disk of 4 KiB pages: the same for the same day.
    const QString scratch = path("scratch/store.sqlite");
    ASSERT_EQ(run({"--store", "sqlite:" + scratch, "seed-demo"}).code, 0);
    qint64 pages = 0;
    for (const QString &file : filesUnder(scratch + ".objects").keys())
        pages += (QFileInfo(scratch + ".objects/" + file).size() + 4095) / 4096;
    ASSERT_GT(pages, 8);
    const struct
    {
        const char *name;
        qint64 room; // on the objects' filesystem
        bool seeded;
    } cases[] = {
        {"room for a few objects", 4 * 4096, false},
        {"room for half of them", pages / 2 * 4096, false},
        {"room for all", 16 * 1024 * 1024, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The store beside the small disk, its objects on it.
        ASSERT_TRUE(QDir().mkpath(path(QString::number(c.room))));
        const QString database = path(QString::number(c.room) + "/store.sqlite");
        const QString objects = disk + "/objects";
        write("config/desk.conf", QStringLiteral("[store]\nlocation=sqlite:%1\nobjects=%2\n")
                                      .arg(database, objects)
                                      .toUtf8());
        const QString filler = platform::testing::fillDisk(disk, c.room);
        ASSERT_FALSE(filler.isEmpty());
        const Result r = run({"seed-demo"});
        QMap<QString, qint64> files;
        const QMap<QString, QByteArray> bytes = filesUnder(objects);
        for (auto file = bytes.cbegin(); file != bytes.cend(); ++file)
            files.insert(file.key(), file.value().size());
        const QMap<QString, qint64> rows = objectRows(database);
        if (c.seeded) {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            const Result exported = run({"export", "appointments"});
            ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
            EXPECT_GT(exported.out.count('\n'), 40);
            EXPECT_FALSE(rows.isEmpty());
        } else {
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(r.err.contains("No space left on device")) << r.err.toStdString();
            // The store it made goes with it: no appointment is left.
            EXPECT_FALSE(QFileInfo::exists(database));
        }
        // Each row with its whole file, and no file without its row.
        EXPECT_EQ(files, rows);
        // Room again for the next case.
        EXPECT_TRUE(QFile::remove(filler));
        EXPECT_TRUE(QDir(objects).removeRecursively());
    }
}

// A store made on a nearly full disk: the seeding fails, saying why, and takes away the files and
// folders it made, so that the next seeding, given room, makes the store.
TEST_F(Admin, ASeedingOnANearlyFullDiskLeavesNoStoreBehind)
{
    VELMORA_ON_SMALL_DISK(4 * 1024 * 1024, disk);
    for (const qint64 room : {64 * 1024, 128 * 1024, 200 * 1024}) {
        SCOPED_TRACE(room);
        const QString folder = disk + "/clinic";
        const QString store = "sqlite:" + folder + "/store.sqlite";
        const QString filler = platform::testing::fillDisk(disk, room);
        ASSERT_FALSE(filler.isEmpty());
        const Result r = run({"--store", store, "seed-demo"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("the disk is full") || r.err.contains("No space left on device"))
            << r.err.toStdString();
        EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QFileInfo(filler).fileName()});
        ASSERT_TRUE(QFile::remove(filler));
        const Result again = run({"--store", store, "seed-demo"});
        EXPECT_EQ(again.code, 0) << again.err.toStdString();
        EXPECT_GT(run({"--store", store, "export", "appointments"}).out.count('\n'), 40);
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
}

// A link in the objects folder that leads out of it, say to a folder whose name only starts
// like it: no receipt is written there, the seeding says why, and a backup copies nothing from
// there.
TEST_F(Admin, ASeedingWritesNothingThroughALinkOutOfTheObjectsFolder)
{
    write("good.jsonl", kGood);
    ASSERT_EQ(run({"--store", store(), "import", path("good.jsonl")}).code, 0);
    const QByteArray before = run({"--store", store(), "export"}).out;
    const QString objects = path("clinic/store.sqlite.objects");
    const QString outside = objects + "X";
    ASSERT_TRUE(QDir().mkpath(objects));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link("../store.sqlite.objectsX", objects + "/consultation"));

    const Result r = run({"--store", store(), "seed-demo"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("a link stands on its way")) << r.err.toStdString();
    EXPECT_TRUE(filesUnder(outside).isEmpty()) << filesUnder(outside).firstKey().toStdString();
    EXPECT_EQ(run({"--store", store(), "export"}).out, before);
    EXPECT_TRUE(objectRows(path("clinic/store.sqlite")).isEmpty());

    // A receipt put there by hand, under a row: the backup does not take it.
    write("clinic/store.sqlite.objectsX/r.pdf", "not the clinic's");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path("clinic/store.sqlite").toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO objects(path, content_type, size, token, updated)"
                           " VALUES('consultation/r.pdf', 'application/pdf', 16, 't', 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const Result backup = run({"--store", store(), "backup", path("saved/monday.sqlite")});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    EXPECT_TRUE(backup.err.contains(" documents, 0 objects in ")) << backup.err.toStdString();
    EXPECT_TRUE(filesUnder(path("saved/monday.sqlite.objects")).isEmpty());
}

// A backup onto a disk with too little room: it fails, naming where it was writing and why, and
// leaves nothing there.
TEST_F(Admin, ABackupOntoAFullDiskNamesTheDiskAndLeavesNothing)
{
    VELMORA_ON_SMALL_DISK(8 * 1024 * 1024, disk);
    // The store beside the small disk, the backup on it.
    ASSERT_EQ(run({"--store", store(), "seed-demo"}).code, 0);
    // How large the copy of the database is, taken beside the small disk.
    ASSERT_EQ(run({"--store", store(), "backup", path("sizes/copy.sqlite")}).code, 0);
    const qint64 database = QFileInfo(path("sizes/copy.sqlite")).size();
    ASSERT_GT(database, 0);
    const QString target = disk + "/saved/monday.sqlite";
    const struct
    {
        const char *name;
        qint64 room;
    } cases[] = {
        {"no room", 0},
        {"room for part of the database", 64 * 1024},
        {"room for the database, not for every object", database + 32 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString filler = platform::testing::fillDisk(disk, c.room);
        ASSERT_FALSE(filler.isEmpty());
        const Result r = run({"--store", store(), "backup", target});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("The backup to " + target +
                                   " failed, and nothing was left "
                                   "there"))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("the disk is full") || r.err.contains("No space left on device"))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(path("clinic/store.sqlite") + " cannot"))
            << r.err.toStdString();
        EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QFileInfo(filler).fileName()});
        ASSERT_TRUE(QFile::remove(filler));
    }
    const Result r = run({"--store", store(), "backup", target});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

// Killed wherever it is, a seeding leaves no object that nothing names: each is named by an
// appointment, or by the list the next seeding takes back, which it then does. The moment of
// the kill only changes which of these is seen, never the outcome.
TEST_F(Admin, ASeedingKilledAnywhereLeavesNoObjectUnnamed)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const QString database = path(QStringLiteral("killed%1/store.sqlite").arg(round));
        const QString store = "sqlite:" + database;
        QProcess seeding;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_CONFIG", path("config/desk.conf"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        seeding.setProcessEnvironment(env);
        seeding.start(VELMORA_ADMIN, {"--store", store, "seed-demo"});
        ASSERT_TRUE(seeding.waitForStarted());
        // Once the store is made (its objects folder comes after it): a kill while it is being
        // made is another matter.
        for (QDeadlineTimer deadline(60000);
             !deadline.hasExpired() && !QFile::exists(database + ".objects");)
            QThread::msleep(5);
        QThread::msleep(round * 40); // a different moment each round
        ::kill(pid_t(seeding.processId()), SIGKILL);
        ASSERT_TRUE(seeding.waitForFinished(30000));

        const QByteArray left = run({"--store", store, "export"}).out;
        for (const QString &row : objectRows(database).keys())
            EXPECT_TRUE(left.contains(row.toUtf8())) << row.toStdString();

        const Result again = run({"--store", store, "seed-demo"});
        ASSERT_EQ(again.code, 0) << again.err.toStdString();
        const QByteArray seeded = run({"--store", store, "export"}).out;
        EXPECT_FALSE(seeded.contains("demo_seeding"));
        const QByteArray appointments = run({"--store", store, "export", "appointments"}).out;
        const QStringList rows = objectRows(database).keys();
        EXPECT_FALSE(rows.isEmpty());
        for (const QString &row : rows)
            EXPECT_TRUE(appointments.contains(row.toUtf8())) << row.toStdString();
        EXPECT_EQ(filesUnder(database + ".objects").size(), rows.size());
    }
}

TEST_F(Admin, ABackupOrACopyOfTheFilesIsAStoreThatOpens)
{
    ASSERT_EQ(run({"--store", store(), "seed-demo"}).code, 0);
    const QByteArray exported = run({"--store", store(), "export"}).out;
    const QMap<QString, QByteArray> objects = filesUnder(path("clinic/store.sqlite.objects"));
    ASSERT_FALSE(objects.isEmpty());

    // A desk is in the middle of a write: the backup reads past it.
    sqlite3 *desk = nullptr;
    ASSERT_EQ(sqlite3_open(path("clinic/store.sqlite").toUtf8().constData(), &desk), SQLITE_OK);
    // As a desk's connection: its close leaves the log as it is.
    sqlite3_db_config(desk, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(desk, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Result r = run({"--store", store(), "backup", path("saved/monday.sqlite")});
    sqlite3_exec(desk, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(desk);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("backup written to %1: %2 documents, %3 objects")
                                   .arg(path("saved/monday.sqlite"))
                                   .arg(exported.count('\n'))
                                   .arg(objects.size())))
        << r.err.toStdString();
    EXPECT_EQ(QDir(path("saved")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"monday.sqlite", "monday.sqlite.objects"}));

    // Restored as the documentation says: from the backup as it is, from the backup put in
    // place of a store, and from a copy of a store's own files made while no desk runs.
    QDir().mkpath(path("restored"));
    ASSERT_TRUE(QFile::copy(path("saved/monday.sqlite"), path("restored/store.sqlite")));
    ASSERT_EQ(QProcess::execute("cp", {"-r", path("saved/monday.sqlite.objects"),
                                       path("restored/store.sqlite.objects")}),
              0);
    QDir().mkpath(path("copied"));
    ASSERT_EQ(
        QProcess::execute("cp", {"-r", path("clinic/store.sqlite"), path("clinic/store.sqlite-wal"),
                                 path("clinic/store.sqlite.objects"), path("copied")}),
        0);
    for (const char *copy :
         {"saved/monday.sqlite", "restored/store.sqlite", "copied/store.sqlite"}) {
        SCOPED_TRACE(copy);
        r = run({"--store", "sqlite:" + path(copy), "export"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, exported);
        EXPECT_EQ(filesUnder(path(copy) + ".objects"), objects);
    }

    // A backup never replaces anything, and is only of an embedded store.
    ASSERT_TRUE(QDir().mkpath(path("saved/tuesday.sqlite.objects")));
    const QMap<QString, QByteArray> before = disk();
    const struct
    {
        const char *name;
        QStringList args;
        QString says;
    } refused[] = {
        {"an existing file",
         {"--store", store(), "backup", path("saved/monday.sqlite")},
         path("saved/monday.sqlite") + " already exists"},
        {"an existing objects folder",
         {"--store", store(), "backup", path("saved/tuesday.sqlite")},
         path("saved/tuesday.sqlite.objects") + " already exists"},
        {"a missing store",
         {"--store", "sqlite:" + path("none/store.sqlite"), "backup", path("saved/none.sqlite")},
         "There is no store at " + path("none/store.sqlite")},
        {"a shared server",
         {"--store", "postgresql://desk@db.clinic/velmora", "backup", path("saved/pg.sqlite")},
         "pg_dump"},
        {"no path", {"--store", store(), "backup"}, "usage"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        r = run(c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_TRUE(disk() == before);
    }
}

TEST_F(Admin, ABackupClearsWhatAKilledBackupLeftAndOnlyThat)
{
    ASSERT_EQ(run({"--store", store(), "seed-demo"}).code, 0);
    // A process that has ended, and this one, which runs.
    QProcess ended;
    ended.start("true");
    ASSERT_TRUE(ended.waitForFinished(30000));
    const QString gone = QString::number(ended.processId() > 0 ? ended.processId() : 999999);
    const QString alive = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : {gone, alive}) {
        write("saved/.monday.sqlite.partial-" + pid + "-ab12cd34", "half a copy");
        write("saved/.monday.sqlite.partial-" + pid + "-ab12cd34-journal", "its journal");
        write("saved/monday.sqlite.objects.partial-" + pid + "-ab12cd34/receipts/r.pdf", "half");
    }
    // Names that only look alike are not the backup's.
    write("saved/.monday.sqlite.partial-notapid", "someone's");
    write("saved/.tuesday.sqlite.partial-" + gone + "-ab12cd34", "another backup's");

    const Result r = run({"--store", store(), "backup", path("saved/monday.sqlite")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList left =
        QDir(path("saved")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.sort();
    QStringList expected{".monday.sqlite.partial-" + alive + "-ab12cd34",
                         ".monday.sqlite.partial-" + alive + "-ab12cd34-journal",
                         ".monday.sqlite.partial-notapid",
                         ".tuesday.sqlite.partial-" + gone + "-ab12cd34",
                         "monday.sqlite",
                         "monday.sqlite.objects",
                         "monday.sqlite.objects.partial-" + alive + "-ab12cd34"};
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(Admin, SetSignInReplacesTheConfigurationOnlyWithOneWrittenWhole)
{
    write("first.txt", "first value\n");
    write("second.txt", "second value\n");
    const QString changeTo = QStringLiteral("exec \"$0\" \"$@\" < %1");
    Result r = run({"set-signin"}, 0, {}, changeTo.arg(path("first.txt")));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("The sign-in value is changed")) << r.err.toStdString();
    const QByteArray first = bytes(path("config/desk.conf"));
    EXPECT_TRUE(first.contains("$argon2id$")) << first.constData();
    EXPECT_EQ(QFile::permissions(path("config/desk.conf")) & 0x0077, 0); // owner only

    // A disk that takes no file past 16 bytes: the old configuration stays, and the command
    // says why.
    r = run({"set-signin"}, 16, {}, changeTo.arg(path("second.txt")));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("cannot be written: File too large")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("is changed")) << r.err.toStdString();
    EXPECT_EQ(bytes(path("config/desk.conf")), first);
    EXPECT_EQ(
        QDir(path("config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"desk.conf"});
}

} // namespace
