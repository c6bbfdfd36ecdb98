#pragma once

#include <QString>

namespace cloud {

// A write that was not saved, when nobody was told: "collection/id" of each document it wrote,
// and why.
struct UnsavedWrite
{
    QString documents;
    QString reason;
};

} // namespace cloud
