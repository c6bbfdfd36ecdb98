#include "AppConfiguration.h"

#include "cloud/StoreAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

const char *const AppConfiguration::kDefaultSignInHash =
    "$argon2id$v=19$m=65536,t=2,p=1$YSwWZua4nfzc7RZ1+XGVgg$"
    "XGhOqPaoeYydoqa7LXuoy3hiGyftemjMxXC/IQYVGpk";

namespace {
const QString kStore = QStringLiteral("store/location");
const QString kStorage = QStringLiteral("store/objects");
const QString kSslRootCert = QStringLiteral("store/sslrootcert");
const QString kChatHost = QStringLiteral("contact/chat_host");
const QString kSignIn = QStringLiteral("signin/hash");
const QString kDefaultChatHost = QStringLiteral("https://wa.me");
} // namespace

QString AppConfiguration::defaultPath()
{
    const QString env = qEnvironmentVariable("VELMORA_CONFIG");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VelmoraDesk/desk.conf");
}

QString AppConfiguration::defaultStore()
{
    return QStringLiteral("sqlite:") +
           QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/VelmoraDesk/store.sqlite");
}

namespace {

// A configuration is a few lines; anything larger is not one.
constexpr qint64 kMaxFileSize = 64 * 1024;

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

const Section *sectionNamed(const QString &name)
{
    for (const Section &s : kSections)
        if (name == s.name)
            return &s;
    return nullptr;
}

bool hasKey(const Section &section, const QString &key)
{
    return std::find(section.keys.begin(), section.keys.end(), key) != section.keys.end();
}

QString joined(const QStringList &names)
{
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
}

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

// Checks that the file is INI text of known sections and keys before QSettings reads it:
// QSettings takes any bytes and any name, and a damaged file or a mistyped name would else
// quietly mean the default store.
QString formatProblem(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return QStringLiteral("holds NUL bytes: it is not a text file");
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QStringLiteral("is not UTF-8 text");
    const QStringList lines = text.split(QLatin1Char('\n'));
    const Section *section = nullptr;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n].trimmed();
        if (n == 0 && line.startsWith(QChar(0xfeff)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        // Names are quoted as printable text: the file may hold anything.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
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
        const QString key = line.left(std::max<qsizetype>(eq, 0)).trimmed();
        if (key.isEmpty())
            return QStringLiteral("is not a configuration: line %1 is neither a [section] nor a "
                                  "key=value line")
                .arg(n + 1);
        const QString shown = cloud::printableText(key.left(60));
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
    }
    return {};
}

// QSettings splits an unquoted value at commas; a path may hold one.
QString textValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

} // namespace

QString AppConfiguration::defaultChatHost()
{
    return kDefaultChatHost;
}

bool AppConfiguration::load(const QString &path, AppConfiguration *config, QString *error)
{
    config->store = defaultStore();
    config->storageLocation.clear();
    config->sslRootCert.clear();
    config->chatHost = kDefaultChatHost;
    config->signInHash = QString::fromLatin1(kDefaultSignInHash);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;

    auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The configuration file %1 %2.")
                         .arg(cloud::printableText(info.absoluteFilePath()), why);
        return false;
    };
    if (!info.isFile())
        return refuse(QStringLiteral("is not a file"));
    if (info.size() > kMaxFileSize)
        return refuse(
            QStringLiteral("is too large to be a configuration (%1 bytes)").arg(info.size()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    if (const QString why = formatProblem(bytes); !why.isEmpty())
        return refuse(why);

    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return refuse(QStringLiteral("cannot be read as a configuration"));
    QString *const fields[] = {&config->store, &config->storageLocation, &config->sslRootCert,
                               &config->chatHost, &config->signInHash};
    const QString keys[] = {kStore, kStorage, kSslRootCert, kChatHost, kSignIn};
    for (int i = 0; i < 5; ++i) {
        const QVariant value = settings.value(keys[i]);
        if (!value.isValid())
            continue;
        const QString text = textValue(value).trimmed();
        // A NUL would cut every path, address and message made from the value short.
        for (QChar c : text)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return refuse(QStringLiteral("holds a control character in %1: write the value "
                                             "as plain text")
                                  .arg(keys[i]));
        *fields[i] = text;
    }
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
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(kStore, store);
        settings.setValue(kStorage, storageLocation);
        if (sslRootCert.isEmpty())
            settings.remove(kSslRootCert);
        else
            settings.setValue(kSslRootCert, sslRootCert);
        settings.setValue(kChatHost, chatHost);
        settings.setValue(kSignIn, signInHash);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            if (error)
                *error = QStringLiteral("The configuration file %1 cannot be written.").arg(path);
            return false;
        }
    }
    // The file holds the sign-in hash: owner only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

QString AppConfiguration::embeddedStorePath() const
{
    return isEmbeddedStore() ? store.mid(7) : QString();
}
