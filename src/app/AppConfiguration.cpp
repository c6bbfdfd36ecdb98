/*
 * Reads and writes the desk's INI-style configuration file. load() first fills every field with
 * its default. parse() then checks the file against the fixed table of sections and keys, passes
 * each value through readValue(), and collects them as "section/key" strings. The values found
 * replace the defaults, and the store's scheme is checked last. save() writes the fields back,
 * grouped by section, and runs each value through writtenValue() so that load() reads it back
 * unchanged. The helpers report failure as a message and return an empty string on success.
 */
#include "AppConfiguration.h"

#include "base/FileWrite.h"
#include "cloud/StoreAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

// Used as signInHash whenever the file is missing or gives no signin/hash.
const char *const AppConfiguration::kDefaultSignInHash =
    "$argon2id$v=19$m=65536,t=2,p=1$YSwWZua4nfzc7RZ1+XGVgg$"
    "XGhOqPaoeYydoqa7LXuoy3hiGyftemjMxXC/IQYVGpk";

namespace {
// These "section/key" names are the keys parse() puts in its hash, and save() splits them at '/'
// into a section header and a key.
const QString kStore = QStringLiteral("store/location");
const QString kStorage = QStringLiteral("store/objects");
const QString kSslRootCert = QStringLiteral("store/sslrootcert");
const QString kChatHost = QStringLiteral("contact/chat_host");
const QString kSignIn = QStringLiteral("signin/hash");
// Used as chatHost whenever the file gives no contact/chat_host.
const QString kDefaultChatHost = QStringLiteral("https://wa.me");
} // namespace

QString AppConfiguration::defaultPath()
{
    // A non-empty VELMORA_CONFIG wins outright. An empty one is treated as unset.
    const QString env = qEnvironmentVariable("VELMORA_CONFIG");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VelmoraDesk/desk.conf");
}

QString AppConfiguration::defaultStore()
{
    // The "sqlite:" prefix is what isEmbeddedStore() and the scheme check in load() look for.
    return QStringLiteral("sqlite:") +
           QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/VelmoraDesk/store.sqlite");
}

namespace {

// A configuration is a few lines; anything larger is not one.
constexpr qint64 kMaxFileSize = 64 * 1024;

// One INI section and the only keys it may hold. Names are compared case-sensitively and exactly
// as written.
struct Section
{
    QLatin1String name;
    std::initializer_list<QLatin1String> keys;
};

// Every section and key the desk reads; the file holds nothing else.
const Section kSections[] = {
    {QLatin1String("store"),
     {QLatin1String("location"), QLatin1String("objects"), QLatin1String("sslrootcert")}},
    {QLatin1String("signin"), {QLatin1String("hash")}},
    {QLatin1String("contact"), {QLatin1String("chat_host")}},
};

// Returns nullptr for any name not in kSections, which parse() reports as an unknown section.
const Section *sectionNamed(const QString &name)
{
    for (const Section &s : kSections)
        if (name == s.name)
            return &s;
    return nullptr;
}

bool hasKey(const Section &section, const QString &key)
{
    // This is an exact match, so "Location" or "location " is not a key of [store].
    return std::find(section.keys.begin(), section.keys.end(), key) != section.keys.end();
}

QString joined(const QStringList &names)
{
    // Zero names give "" and one name gives it alone. For ["a","b","c"] the first two are joined
    // with ", " and " and c" is added, giving "a, b and c".
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
}

// For the current table this gives "[store], [signin] and [contact]", in table order.
QString sectionList()
{
    QStringList names;
    for (const Section &s : kSections)
        names.append(QLatin1Char('[') + s.name + QLatin1Char(']'));
    return joined(names);
}

QString keyList(const Section &section)
{
    QStringList names;
    for (QLatin1String key : section.keys)
        names.append(key);
    return joined(names);
}

// The caller guarantees at < value.size(). A ';' at index 0 always starts a comment, so "hash=;x"
// reads as an empty value.
bool isCommentStart(const QString &value, qsizetype at)
{
    return value[at] == QLatin1Char(';') &&
           (at == 0 || value[at - 1] == QLatin1Char(' ') || value[at - 1] == QLatin1Char('\t'));
}

// A value as written after its '=': what the file says is what is used, so anything a reader
// could take more than one way is refused. A ';' at the start of the value or after a space or
// a tab starts a comment; any other ';' is part of the value. A value wholly in double quotes is
// taken as it stands between them (the form set-signin's earlier versions wrote). Backslashes
// (a trailing one would join the next line) and other quotes are refused.
QString readValue(const QString &written, QString *value)
{
    // Surrounding spaces are never part of a value. A value that needs them must be quoted, which
    // writtenValue() does.
    const QString text = written.trimmed();
    if (text.startsWith(QLatin1Char('"'))) {
        // The first quote after the opening one closes the value, so a value can never contain a
        // quote.
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        if (close < 0)
            return QStringLiteral("opens a quote that it does not close");
        const QString rest = text.mid(close + 1).trimmed();
        // After the closing quote only a comment may follow. Here the ';' needs no preceding
        // space: "\"a\";x" is accepted as a.
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(';')))
            return QStringLiteral("has text after its closing quote");
        *value = text.mid(1, close - 1);
    } else {
        qsizetype end = text.size();
        // Example: for sqlite:/a;b ; note, the ';' after 'b' has no space before it and stays in
        // the value. The ';' after the space ends it, giving sqlite:/a;b.
        for (qsizetype i = 0; i < text.size(); ++i)
            if (isCommentStart(text, i)) {
                end = i;
                break;
            }
        *value = text.left(end).trimmed();
        if (value->contains(QLatin1Char('"')))
            return QStringLiteral("holds a quote: write the value without quotes, or wholly "
                                  "inside one pair of them");
    }
    // This check runs on quoted and unquoted values alike, so quoting cannot bring in a backslash.
    if (value->contains(QLatin1Char('\\')))
        return value->endsWith(QLatin1Char('\\'))
                   ? QStringLiteral("ends in a backslash, which would join the next line to it: "
                                    "write the value without it")
                   : QStringLiteral("holds a backslash: write the value without it");
    // A NUL would cut every path, address and message made from the value short.
    for (QChar c : std::as_const(*value))
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("holds a control character: write the value as plain text");
    // An empty string means the value was accepted and *value is set.
    return {};
}

// Reads the file's text, line by line, into "section/key" -> value.
QString parse(const QByteArray &bytes, QHash<QString, QString> *values)
{
    // NUL bytes are checked before decoding, which would otherwise accept them as valid UTF-8.
    if (bytes.contains('\0'))
        return QStringLiteral("holds NUL bytes: it is not a text file");
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QStringLiteral("is not UTF-8 text");
    // Only '\n' splits lines. A '\r' from CRLF endings is dropped by the trimmed() that follows.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const Section *section = nullptr;
    // Records the line of each "section/key" already read, so a repeated key can name both lines.
    QHash<QString, qsizetype> lineOf;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n].trimmed();
        // A byte-order mark is only skipped on the first line. Anywhere else it stays in the line.
        if (n == 0 && line.startsWith(QChar(0xfeff)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        // Names are quoted as printable text: the file may hold anything.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The name inside the brackets is not trimmed, so "[ store ]" is refused as an unknown
            // section.
            const QString name = line.mid(1, line.size() - 2);
            section = sectionNamed(name);
            if (!section)
                return QStringLiteral("has an unknown section [%1] on line %2: the sections are "
                                      "%3")
                    .arg(cloud::printableText(name.left(60)), QString::number(n + 1),
                         sectionList());
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // With no '=', eq is -1 and is clamped to 0, so the key is empty. A line such as "store"
        // therefore gets the "neither a [section] nor a key=value" message, as does "=x".
        const QString key = line.left(std::max<qsizetype>(eq, 0)).trimmed();
        if (key.isEmpty())
            return QStringLiteral("is not a configuration: line %1 is neither a [section] nor a "
                                  "key=value line")
                .arg(n + 1);
        const QString shown = cloud::printableText(key.left(60));
        // A key before any header names the section that holds it, taking the first in table
        // order.
        if (!section) {
            for (const Section &s : kSections)
                if (hasKey(s, key))
                    return QStringLiteral(
                               "has the key \"%1\" outside any section on line %2: put it "
                               "under [%3]")
                        .arg(shown, QString::number(n + 1), s.name);
            return QStringLiteral("has the unknown key \"%1\" outside any section on line %2: the "
                                  "sections are %3")
                .arg(shown, QString::number(n + 1), sectionList());
        }
        if (!hasKey(*section, key))
            return QStringLiteral("has an unknown key \"%1\" in [%2] on line %3: the keys of [%2] "
                                  "are %4")
                .arg(shown, section->name, QString::number(n + 1), keyList(*section));
        const QString name = section->name + QLatin1Char('/') + key;
        // A repeated key is refused rather than letting one value silently win.
        if (lineOf.contains(name))
            return QStringLiteral("gives %1 twice, on lines %2 and %3: keep one")
                .arg(name, QString::number(lineOf.value(name) + 1), QString::number(n + 1));
        lineOf.insert(name, n);
        QString value;
        // Only the first '=' splits the line, so "location = a=b" gives the value a=b.
        if (const QString why = readValue(line.mid(eq + 1), &value); !why.isEmpty())
            return QStringLiteral("has a value of %1 on line %2 that %3")
                .arg(name, QString::number(n + 1), why);
        values->insert(name, value);
    }
    return {};
}

// How a value is written so that parse() reads it back as it is; empty when it cannot be.
QString writtenValue(const QString &value)
{
    // The value is first tried as written, then quoted. Example: " x" reads back as "x" unquoted,
    // so it is written as "\" x\"". "a ;b" reads back as "a" unquoted, so it is quoted too. A
    // value with a quote, a backslash or a control character fails both tries. An empty value
    // returns itself.
    QString read;
    if (readValue(value, &read).isEmpty() && read == value)
        return value;
    const QString quoted = QLatin1Char('"') + value + QLatin1Char('"');
    if (readValue(quoted, &read).isEmpty() && read == value)
        return quoted;
    return {};
}

} // namespace

QString AppConfiguration::defaultChatHost()
{
    return kDefaultChatHost;
}

bool AppConfiguration::load(const QString &path, AppConfiguration *config, QString *error)
{
    // Defaults go in before anything is read, so every key the file leaves out keeps its default.
    config->store = defaultStore();
    config->storageLocation.clear();
    config->sslRootCert.clear();
    config->chatHost = kDefaultChatHost;
    config->signInHash = QString::fromLatin1(kDefaultSignInHash);
    const QFileInfo info(path);
    // A symbolic link whose target is missing still counts as present. It then fails isFile() and
    // is refused instead of quietly meaning defaults.
    if (!info.exists() && !info.isSymLink())
        return true;

    auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The configuration file %1 %2.")
                         .arg(cloud::printableText(info.absoluteFilePath()), why);
        return false;
    };
    // Also refuses directories and dangling links.
    if (!info.isFile())
        return refuse(QStringLiteral("is not a file"));
    if (info.size() > kMaxFileSize)
        return refuse(
            QStringLiteral("is too large to be a configuration (%1 bytes)").arg(info.size()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    // Reads at most one byte past the limit, even if the file grew after the size check.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    QHash<QString, QString> values;
    if (const QString why = parse(bytes, &values); !why.isEmpty())
        return refuse(why);
    // fields and keys are parallel arrays, so the same index must name the same setting in both.
    // The loop count of 5 is their length.
    QString *const fields[] = {&config->store, &config->storageLocation, &config->sslRootCert,
                               &config->chatHost, &config->signInHash};
    const QString keys[] = {kStore, kStorage, kSslRootCert, kChatHost, kSignIn};
    for (int i = 0; i < 5; ++i) {
        const auto found = values.constFind(keys[i]);
        if (found != values.constEnd())
            *fields[i] = *found;
    }
    // A "location=" line with nothing after it falls back to the default embedded store.
    if (config->store.isEmpty())
        config->store = defaultStore();
    if (!config->store.startsWith(QLatin1String("sqlite:")) &&
        !config->store.startsWith(QLatin1String("postgresql://")) &&
        !config->store.startsWith(QLatin1String("postgres://"))) {
        if (error)
            *error = QStringLiteral("The store \"%1\" in %2 is neither sqlite:<path> nor a "
                                    "postgresql:// address.")
                         .arg(cloud::storeAddressForMessages(config->store),
                              cloud::printableText(info.absoluteFilePath()));
        return false;
    }
    return true;
}

bool AppConfiguration::save(const QString &path, QString *error) const
{
    auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The configuration file %1 cannot be written: %2.")
                         .arg(cloud::printableText(path), why);
        return false;
    };
    QByteArray text;
    const Section *current = nullptr;
    // A section header is written whenever the section changes from the last entry. The entries
    // below therefore have to stay grouped by section, or a header would be written twice.
    auto put = [&](const QString &name, const QString &value) {
        // name always comes from the constants above, so section is never null here.
        const Section *section = sectionNamed(name.section(QLatin1Char('/'), 0, 0));
        if (section != current) {
            text += '[' + QByteArray(section->name.data(), section->name.size()) + "]\n";
            current = section;
        }
        const QString written = writtenValue(value);
        // An empty result only means failure when the value itself was non-empty. An empty value
        // is written as "key=".
        if (written.isEmpty() && !value.isEmpty())
            return false;
        // For kStore this writes "location=" followed by the written value.
        text += (name.section(QLatin1Char('/'), 1) + QLatin1Char('=') + written).toUtf8() + '\n';
        return true;
    };
    const std::pair<QString, const QString *> entries[] = {{kStore, &store},
                                                           {kStorage, &storageLocation},
                                                           {kSslRootCert, &sslRootCert},
                                                           {kChatHost, &chatHost},
                                                           {kSignIn, &signInHash}};
    for (const auto &[name, value] : entries) {
        // An empty CA path is left out. load() leaves sslRootCert empty when the key is absent, so
        // nothing changes.
        if (name == kSslRootCert && value->isEmpty())
            continue;
        if (!put(name, *value))
            return refuse(QStringLiteral("the value of %1 cannot be written as it is").arg(name));
    }
    // Creates the parent folder chain first, since writeFileWhole is given only the file path.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return refuse(QStringLiteral("its folder cannot be created"));
    // The file holds the sign-in hash: owner only, from its first byte. Replaced only by one
    // written whole: on a full disk the earlier configuration stays.
    QString why;
    if (!base::writeFileWhole(path, text, &why, base::FileWriter::Mode::Replace, 0600))
        return refuse(why);
    return true;
}

QString AppConfiguration::embeddedStorePath() const
{
    // Skips the 7 characters of "sqlite:". For example "sqlite:/d/store.sqlite" gives
    // "/d/store.sqlite". A non-embedded store gives an empty string.
    return isEmbeddedStore() ? store.mid(7) : QString();
}
