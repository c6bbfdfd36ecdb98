#include "AppConfiguration.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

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
    if (!QFileInfo::exists(path))
        return true;

    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("The configuration file %1 cannot be read.").arg(path);
        return false;
    }
    config->store = settings.value(kStore, config->store).toString().trimmed();
    config->storageLocation = settings.value(kStorage).toString().trimmed();
    config->sslRootCert = settings.value(kSslRootCert).toString().trimmed();
    config->chatHost = settings.value(kChatHost, config->chatHost).toString().trimmed();
    config->signInHash = settings.value(kSignIn, config->signInHash).toString().trimmed();
    if (config->store.isEmpty())
        config->store = defaultStore();
    if (!config->store.startsWith(QLatin1String("sqlite:")) &&
        !config->store.startsWith(QLatin1String("postgresql://")) &&
        !config->store.startsWith(QLatin1String("postgres://"))) {
        if (error)
            *error = QStringLiteral("The store \"%1\" in %2 is neither sqlite:<path> nor a "
                                    "postgresql:// address.")
                         .arg(config->store.section(QLatin1Char('@'), -1), path);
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
