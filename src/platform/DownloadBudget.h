#pragma once

// What the pictures being downloaded may hold together, so that a board of replies that never
// end (each allowed up to its own cap) stays bounded as a whole:
//
//     budget.join(id);                  // in line, holding nothing
//     if (!budget.hold(id, bytes))      // `bytes` in all: may it hold that much?
//         ... wait; ask again after another leaves
//     budget.leave(id);                 // done, cut or cancelled: its bytes go back
//
// Holders are in line by the order they joined. One that would take the budget past its
// capacity waits, unless it is first in line: the oldest download always goes on, to its end
// or its own cap, so waiting ones never wait on each other for good. What is held is therefore
// at most the capacity plus what the first in line holds past it. Not thread-safe: one owner,
// on one thread (the picture fetcher's).

#include <QtGlobal>

#include <map>

namespace platform {

class DownloadBudget
{
public:
    explicit DownloadBudget(qint64 capacity);

    void join(quint64 holder);
    // Sets what `holder` holds to `bytes` when that fits, or it is first in line, or it holds
    // no more than before; false (nothing changed) when it must wait. A holder not in line
    // joins first.
    bool hold(quint64 holder, qint64 bytes);
    void leave(quint64 holder);

    qint64 capacity() const { return m_capacity; }
    void setCapacity(qint64 bytes);
    qint64 inUse() const { return m_inUse; }
    qint64 held(quint64 holder) const;
    // The most held at once since the budget was made.
    qint64 peak() const { return m_peak; }

private:
    qint64 m_capacity;
    qint64 m_inUse = 0;
    qint64 m_peak = 0;
    struct Holding
    {
        quint64 place = 0;
        qint64 bytes = 0;
    };
    std::map<quint64, Holding> m_holders;
    std::map<quint64, quint64> m_line; // place -> holder, first joined first
    quint64 m_nextPlace = 0;
};

} // namespace platform
