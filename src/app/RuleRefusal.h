#pragma once

// How a screen answers a write that the appointment rules guard (a booking, a move, a confirm):
// a refusal is the store holding what the rules refuse, not store trouble, so it is said to the
// receptionist instead of being reported as a write that was not saved.

#include "cloud/Firestore.h"

#include <QString>

#include <functional>

namespace platform {
class ViewController;
}

namespace app {

// The completion of such a write: a refusal is written to the console as "<action> refused:
// <message>" and handed to `refused`; every other answer (saved, or a store failure) goes to
// `answered`, the write's store-trouble tracking.
cloud::Completion onRuleRefusal(const QString &action,
                                std::function<void(const QString &message)> refused,
                                cloud::Completion answered);

// Says a refusal over `screen`: "Hey!", the message and "OK".
void sayRefusal(platform::ViewController *screen, const QString &message);

} // namespace app
