#pragma once

// One way of ending a desk that has uploads and writes waiting for its embedded store: the test
// version of the desk (tests/app/probe) is given them while another program holds the store's
// write lock for a while, then told to close. What came of each is read back from the store and
// from the desk's error output.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testing_support {

enum class DeskEnd { Sigterm, Sigint, WindowClosed };

struct DeskEndingCase
{
    int uploads = 0;    // signatures stored and then recorded in their appointment
    int writes = 0;     // plain documents
    int lockHeldMs = 0; // from before the first is sent; 0: no lock
    DeskEnd end = DeskEnd::Sigterm;
    int photos = 0;  // clinical photos still being encoded at the end, then as the uploads
    int refused = 0; // writes the store refuses at once, which no screen takes in
};

QString describe(const DeskEndingCase &c);

struct DeskEndingResult
{
    QString failure; // the run itself could not be made (the desk did not start, ...)
    bool ended = false;
    bool normalExit = false;
    int exitCode = -1;
    qint64 endedAfterMs = -1; // from the end asked for until the process was gone
    QStringList saved;        // found in the store
    QStringList named;        // on the desk's error output, as not saved or perhaps not saved
    QStringList unnamed;      // neither saved nor named
    QStringList namedSaved;   // said to be not saved, yet found in the store
    QString errors;
};

// `folder` must be empty; `giveUpMs`: how long an end is waited for before the desk is killed.
DeskEndingResult endDesk(const QString &probe, const QProcessEnvironment &env,
                         const QString &folder, const DeskEndingCase &c, int giveUpMs);

} // namespace testing_support
