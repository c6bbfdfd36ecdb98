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

bool openStore(const CloudOptions &options, OpenedStore *store, QString *error);

} // namespace cloud
