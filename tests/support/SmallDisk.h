#pragma once

// What a full disk does, seen on a real small file system: a tmpfs of a chosen size, mounted in
// a private mount namespace (and a user namespace of its own when not root) of a child run of
// the same test binary. A full /dev/full or a file-size limit fail writes at once; a tmpfs, like
// a real disk, takes the first bytes and refuses the rest, at write, flush or sync.
//
//   TEST(Disk, Something)
//   {
//       VELMORA_ON_SMALL_DISK(512 * 1024, root);
//       // From here on the test runs in the child; `root` is the tmpfs's folder. Programs it
//       // starts see the same tmpfs.
//   }
//
// The child's failures are the test's failures; where no namespace can be made (a container
// without the rights to) the test is skipped with the reason.

#include <QString>

#include <gtest/gtest.h>

namespace platform::testing {

// In the child run: the tmpfs's folder. Empty in the ordinary run.
QString smallDiskRoot();

// In the ordinary run: runs the current test again, alone, in a child inside a tmpfs of `bytes`
// bytes, and reports the child's failures as this test's. Returns why it could not be run here,
// or an empty text.
QString runCurrentTestOnSmallDisk(qint64 bytes);

// Called first thing by the test main, while the process has one thread: in a child asked for
// by runCurrentTestOnSmallDisk, makes the namespaces and mounts the tmpfs. A child that cannot
// exits with a reason the parent turns into a skip.
void enterSmallDiskIfAsked();

// Fills the file system of `folder` with a file until at most `leave` bytes are free on it;
// the file's path (removing it gives the room back).
QString fillDisk(const QString &folder, qint64 leave);

} // namespace platform::testing

// Runs the rest of the test on a tmpfs of `bytes` bytes whose folder is `root`.
#define VELMORA_ON_SMALL_DISK(bytes, root)                                                         \
    const QString root = ::platform::testing::smallDiskRoot();                                     \
    if (root.isEmpty()) {                                                                          \
        const QString velmoraWhyNot = ::platform::testing::runCurrentTestOnSmallDisk(bytes);       \
        if (!velmoraWhyNot.isEmpty())                                                              \
            GTEST_SKIP() << velmoraWhyNot.toStdString();                                           \
        return;                                                                                    \
    }
