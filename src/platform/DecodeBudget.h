#pragma once

// Admits picture decodes against a byte budget, so that what the decodes running at once
// allocate stays bounded whatever the pictures' encoding. The count of decodes says little: a
// progressive JPEG holds every coefficient of the full picture while it decodes, tens of MB for
// a 12-MP photo even at a thumbnail's size, where a baseline one needs a few rows.
//
//     const qint64 cost = DecodeBudget::estimate(bytes, box);
//     DecodeBudget::Admission admitted = budget.admit(cost, &cancelled);
//     if (admitted)
//         ... decode; the admission gives its bytes back when it ends
//
// Decodes are admitted in the order they asked, so a large one is never starved by small ones.
// Thread-safe.

#include <QByteArray>
#include <QMutex>
#include <QSize>
#include <QWaitCondition>

#include <atomic>
#include <list>

namespace platform {

class DecodeBudget
{
public:
    // What decoding `bytes` at no more than `box` (aspect kept; an invalid or empty box: at full
    // size) will allocate, from the header alone: the decoder's own buffers and the pictures it
    // makes, not the bytes themselves. -1 when the header cannot be read.
    static qint64 estimate(const QByteArray &bytes, QSize box);

    explicit DecodeBudget(qint64 capacity);
    DecodeBudget(const DecodeBudget &) = delete;
    DecodeBudget &operator=(const DecodeBudget &) = delete;

    // Holds its bytes of the budget until it ends.
    class Admission
    {
    public:
        Admission() = default;
        Admission(Admission &&other) noexcept;
        Admission &operator=(Admission &&other) noexcept;
        ~Admission();
        explicit operator bool() const { return m_budget != nullptr; }

    private:
        friend class DecodeBudget;
        Admission(DecodeBudget *budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        DecodeBudget *m_budget = nullptr;
        qint64 m_bytes = 0;
    };

    // Waits until `bytes` fit beside what is admitted and every decode that asked earlier is
    // in; more than the whole budget is admitted only alone. Empty when `cancelled` (may be
    // null) turns true first. The budget must outlive the admission.
    Admission admit(qint64 bytes, const std::atomic<bool> *cancelled);

    qint64 capacity() const;
    // Raising it lets waiting decodes in; lowering it holds new ones back until enough ends.
    void setCapacity(qint64 bytes);
    qint64 inUse() const;
    // How many decodes wait to be admitted.
    int waiting() const;

private:
    void release(qint64 bytes);

    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    qint64 m_capacity;
    qint64 m_inUse = 0;
    int m_admitted = 0;
    // Tickets of the decodes waiting, first come first.
    std::list<quint64> m_line;
    quint64 m_nextTicket = 0;
};

} // namespace platform
