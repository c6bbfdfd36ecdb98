#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace base {

// A file written whole or not at all. The bytes go to a temporary file beside the target; only
// when every byte is written and synced is it given the target's name, so a full disk, a size
// limit or a kill leaves the earlier file (or no file) and never an empty or short one.
// Failures are told by the system's own words ("No space left on device", "File too large"),
// without the path, which the caller names as it wants.
class FileWriter
{
public:
    enum class Mode {
        Replace, // an existing file is replaced, keeping its permissions
        NewOnly, // an existing file (also one that appears meanwhile) is never replaced
    };

    // `permissions`: the file's mode bits from its first byte on (say 0600 for a secret);
    // otherwise an existing file's, or the usual ones for a new file.
    explicit FileWriter(const QString &path, Mode mode = Mode::Replace,
                        std::optional<unsigned> permissions = std::nullopt);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    bool open(QString *error);
    bool write(const char *data, qint64 size, QString *error);
    bool write(const QByteArray &bytes, QString *error)
    {
        return write(bytes.constData(), bytes.size(), error);
    }
    // Syncs the bytes and closes the file, still under its temporary name: the file is whole
    // but appears only with commit(), and not at all when the writer goes without one.
    bool seal(QString *error);
    // Syncs the file (seal()), gives it its name and syncs its folder. In NewOnly mode, false
    // with targetExists() when the name was taken meanwhile.
    bool commit(QString *error);
    bool targetExists() const { return m_targetExists; }
    // As commit(), but a name taken meanwhile keeps the bytes for another name in the same
    // folder: retarget() and try again.
    bool tryCommit(QString *error);
    void retarget(const QString &path);

private:
    void discard();

    QString m_path, m_temporary;
    Mode m_mode;
    std::optional<unsigned> m_permissions;
    int m_fd = -1;
    bool m_targetExists = false;
};

// The whole of `bytes` as the file `path`, through a FileWriter.
bool writeFileWhole(const QString &path, const QByteArray &bytes, QString *error,
                    FileWriter::Mode mode = FileWriter::Mode::Replace,
                    std::optional<unsigned> permissions = std::nullopt);

// Gives `from` the name `to` unless `to` exists (a file or a folder, also one that appeared a
// moment ago); 0, or the errno (EEXIST when the name is taken).
int renameNoReplace(const QString &from, const QString &to);

// The system's words for errno `code`; never empty.
QString systemErrorText(int code);

// Writes every byte to the descriptor `fd`, through short writes and interruptions; 0, or the
// errno of the write that failed (EIO for a device that took nothing).
int writeAll(int fd, const char *data, qint64 size);

// Syncs a file or a folder (for a folder: the names made or removed in it) so that it outlasts a
// power cut; 0, or the errno. Whether a failure matters is the caller's to say: some file systems
// cannot sync a folder at all.
int syncToDisk(const QString &path);

} // namespace base
