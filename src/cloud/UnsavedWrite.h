#pragma once

#include <QString>

namespace cloud {

// A write that was not saved, when nobody was told: "collection/id" of each document it wrote,
// and why. `maybeSaved`: it reached the store, which did not say whether it kept it.
struct UnsavedWrite
{
    QString documents;
    QString reason;
    bool maybeSaved = false;
};

} // namespace cloud
