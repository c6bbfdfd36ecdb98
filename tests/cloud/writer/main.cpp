// A second process for the store tests: velmora-store-writer STORE COLLECTION ID FIELD INT
// sets (or, when the document exists, updates) one int field and exits when it is written.

#include "cloud/CloudApp.h"
#include "cloud/SqliteSettings.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: velmora-store-writer STORE COLLECTION ID FIELD INT\n");
        return 2;
    }
    QString error;
    if (!cloud::CloudApp::configure({args[1], {}}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto ref = cloud::Firestore::firestore().collection(args[2]).document(args[3]);
    const cloud::Data data{{args[4], cloud::Value(args[5].toLongLong())}};
    int rc = 0;
    ref.setData(data, [&](const cloud::Error *e) {
        if (e) {
            std::fprintf(stderr, "%s\n", qPrintable(e->message));
            rc = 1;
        }
        app.quit();
    });
    app.exec();
    cloud::CloudApp::reset();
    return rc;
}
