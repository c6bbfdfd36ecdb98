#pragma once

// Opens the document and object backends named by a store text: "sqlite:<path>" (a relative
// path is taken from the working folder) or "postgresql://..." (a shared server; objects are kept
// in its database). A server off this machine must offer TLS with a certificate that the
// clinic's CA file verifies (see PostgresTls.h); otherwise opening fails with what to do.

#include "Backend.h"
#include "CloudApp.h"
#include "StorageBackend.h"

namespace cloud {

struct OpenedStore
{
    std::shared_ptr<Backend> documents;
    std::shared_ptr<StorageBackend> objects;
};

// *busy (when given) tells whether an embedded store failed to open only because another program
// held it locked for longer than options.openWaitMs: a later try may open it.
bool openStore(const CloudOptions &options, OpenedStore *store, QString *error,
               bool *busy = nullptr);

} // namespace cloud
