// velmora-admin: import, export and demonstration data for a store.
//
//   velmora-admin [--store STORE] import FILE
//   velmora-admin [--store STORE] export [COLLECTION...] > FILE
//   velmora-admin [--store STORE] seed-demo
//
// STORE is "sqlite:/path/store.sqlite" or a "postgresql://..." connection; the default is the
// application's own embedded store in the user's data folder.

#include "cloud/CloudApp.h"
#include "cloud/StoreFactory.h"
#include "cloud/Transfer.h"
#include "model/DemoData.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: velmora-admin [--store STORE] import FILE\n"
                         "       velmora-admin [--store STORE] export [COLLECTION...] > FILE\n"
                         "       velmora-admin [--store STORE] seed-demo\n"
                         "STORE: sqlite:/path/store.sqlite or postgresql://... "
                         "(default: the application's embedded store)\n");
    return 2;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "velmora-admin: %s\n", qPrintable(message));
    return 1;
}

QString defaultStore()
{
    return QStringLiteral("sqlite:") +
           QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/store.sqlite");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("VelmoraDesk"));

    QStringList args = app.arguments().mid(1);
    cloud::CloudOptions options{defaultStore(), {}};
    if (args.size() >= 2 && args[0] == QLatin1String("--store")) {
        options.store = args[1];
        args = args.mid(2);
    } else if (!args.isEmpty() && args[0].startsWith(QLatin1String("--store="))) {
        options.store = args[0].mid(8);
        args = args.mid(1);
    }
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();

    if (command == QLatin1String("import") || command == QLatin1String("export")) {
        if (command == QLatin1String("import") && args.size() != 1)
            return usage();
        cloud::OpenedStore store;
        QString error;
        if (!cloud::openStore(options, &store, &error))
            return fail(error);
        std::int64_t count = 0;
        if (command == QLatin1String("import")) {
            QFile in(args[0]);
            if (!in.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("cannot read %1: %2").arg(args[0], in.errorString()));
            if (!cloud::importJsonLines(*store.documents, in, &count, &error))
                return fail(QStringLiteral("%1: %2").arg(args[0], error));
            std::fprintf(stderr, "imported %lld documents\n", static_cast<long long>(count));
            return 0;
        }
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write to the standard output"));
        if (!cloud::exportJsonLines(*store.documents, args, out, &count, &error))
            return fail(error);
        out.flush();
        std::fprintf(stderr, "exported %lld documents\n", static_cast<long long>(count));
        return 0;
    }

    if (command == QLatin1String("seed-demo")) {
        if (!args.isEmpty())
            return usage();
        QString error;
        if (!cloud::CloudApp::configure(options, &error))
            return fail(error);
        const bool ok = model::seedDemoData(cloud::Firestore::firestore(),
                                            QDateTime::currentDateTime(), &error);
        cloud::CloudApp::reset();
        if (!ok)
            return fail(error);
        std::fprintf(stderr, "demonstration data is in place\n");
        return 0;
    }
    return usage();
}
