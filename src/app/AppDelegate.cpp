/*
 * Holds the process-wide delegate, which configures the cloud back-end from an AppConfiguration at
 * most once, and a lazily created local container. The container is made on first use, from the
 * dataFolder() override or a default folder. Its save runs at termination only when something was
 * marked changed. Failures in the container are logged and never stop the process.
 */
#include "AppDelegate.h"
#include "FolderOverrides.h"

#include "cloud/CloudApp.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

namespace {
// Set by each constructor. It is cleared only by the destructor of the delegate it still points
// to, so destroying an older delegate does not clear a newer one.
AppDelegate *g_delegate = nullptr;
} // namespace

PersistentContainer::PersistentContainer(QString name, QString folder)
    : m_name(std::move(name)), m_folder(std::move(folder))
{
}

bool PersistentContainer::loadPersistentStores(QString *error)
{
    // mkpath also succeeds when the folder already exists.
    if (QDir().mkpath(m_folder))
        return true;
    if (error)
        *error = QStringLiteral("cannot create %1").arg(m_folder);
    return false;
}

bool PersistentContainer::save(QString *error)
{
    if (!QDir(m_folder).exists() && !QDir().mkpath(m_folder)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(m_folder);
        return false;
    }
    // The change flag is cleared only once the folder is known to exist.
    m_changes = false;
    return true;
}

AppDelegate::AppDelegate()
{
    g_delegate = this;
}

AppDelegate::~AppDelegate()
{
    if (g_delegate == this)
        g_delegate = nullptr;
}

AppDelegate *AppDelegate::shared()
{
    return g_delegate;
}

int AppDelegate::orientationLock() const
{
    return platform::OrientationLock::supportedOrientations();
}

bool AppDelegate::didFinishLaunching(const AppConfiguration &config, QString *error,
                                     LaunchAttempt *attempt)
{
    // Cleared first so a retry never sees the busy flag from an earlier attempt.
    if (attempt)
        attempt->storeBusy = false;
    // Once configured, later calls succeed without reading config again.
    if (m_configured)
        return true;
    cloud::CloudOptions options;
    options.store = config.store;
    options.storageLocation = config.storageLocation;
    options.sslRootCert = config.sslRootCert;
    if (attempt)
        options.openWaitMs = attempt->openWaitMs;
    if (!cloud::CloudApp::configure(options, error, attempt ? &attempt->storeBusy : nullptr))
        return false;
    m_configured = true;
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    saveContext();
}

PersistentContainer &AppDelegate::persistentContainer()
{
    if (!m_container) {
        QString folder = appinternal::dataFolder();
        // An empty override means the default data folder.
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/VelmoraDesk/container");
        m_container = std::make_unique<PersistentContainer>(QStringLiteral("VelmoraDesk"), folder);
        QString error;
        // The container holds no records: a failure is worth a log line, not the process.
        if (!m_container->loadPersistentStores(&error))
            qCritical().noquote() << "Unresolved error" << error;
    }
    return *m_container;
}

void AppDelegate::saveContext()
{
    PersistentContainer &container = persistentContainer();
    // Calling this also creates the container if it does not exist yet.
    if (!container.hasChanges())
        return;
    QString error;
    if (!container.save(&error))
        qCritical().noquote() << "Unresolved error" << error;
}

void AppDelegate::lockOrientation(int mask, platform::InterfaceOrientation rotateTo)
{
    // Without a delegate only the rotation is asked for; the allowed set stays as it is.
    if (g_delegate)
        platform::OrientationLock::setLocked(mask, rotateTo);
    else
        platform::OrientationLock::setLocked(platform::OrientationLock::supportedOrientations(),
                                             rotateTo);
}

QString &appinternal::dataFolder()
{
    // Empty until something assigns to it through this reference.
    static QString folder;
    return folder;
}
