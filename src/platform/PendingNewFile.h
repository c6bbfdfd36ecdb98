#pragma once

// saveNewFile (Printing.h) in two steps, for a file that may only appear once what it records is
// stored: write() puts the bytes whole under a temporary name in the folder now, so that a full
// disk is known before anything else is done; publish() gives them the free name later (`path`,
// or "name (2).pdf"...). Dropped or gone unpublished, it leaves nothing behind, not even the
// folders it made for the file.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

enum class MissingFolder {
    Refuse, // the file's folder must be there
    Make,   // made for the file, and taken away again unless the file is kept
};

class PendingNewFile
{
public:
    PendingNewFile();
    ~PendingNewFile();
    PendingNewFile(const PendingNewFile &) = delete;
    PendingNewFile &operator=(const PendingNewFile &) = delete;

    bool write(const QString &path, const QByteArray &bytes, QString *error,
               MissingFolder missing = MissingFolder::Refuse);
    // The path the file now has, or empty and *error (nothing is left then).
    QString publish(QString *error);
    void drop();
    bool isWritten() const { return m_writer != nullptr; }

private:
    bool makeFolder(QString *error);
    void removeMadeFolders();

    struct Writer;
    std::unique_ptr<Writer> m_writer;
    QString m_folder, m_base, m_suffix;
    QStringList m_madeFolders; // outermost first
};

} // namespace platform
