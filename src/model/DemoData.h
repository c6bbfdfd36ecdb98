#pragma once

// Demonstration data for a fresh store: body regions, the week's slot texts, patients and a
// week of appointments. Deterministic for a given day so that rendered screens are stable.

#include <QDateTime>
#include <QString>

namespace cloud {
class Firestore;
}

namespace model {

// Fills an empty store and waits for the writes to finish. Each paid appointment's receipt is a
// PDF in the object storage of the store that CloudApp opened, and the appointment holds its
// address. Does nothing and returns true when
// `appointments` already holds documents. Returns false and sets *error when a read or write fails.
bool seedDemoData(cloud::Firestore &db, const QDateTime &now, QString *error);

} // namespace model
