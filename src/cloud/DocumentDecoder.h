#pragma once

// Turns a read's stored rows into documents. Not part of the client API.

#include "Firestore.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace cloud {

// A row as read: its id and its fields in the stored binary form.
struct EncodedDocument
{
    QString id;
    QByteArray bytes;
};

struct DamagedDocument
{
    QString id;
    QString why;
};

// Appends the documents of `rows` that decode to `documents`, in the rows' order, and the
// others to `damaged`. A large read is decoded on several cores.
void decodeDocuments(const QList<EncodedDocument> &rows, QList<DocumentSnapshot> *documents,
                     QList<DamagedDocument> *damaged);

} // namespace cloud
