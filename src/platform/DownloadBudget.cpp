/*
 * Keeps per holder its place in line and its bytes; the line map, keyed by place, makes begin()
 * the oldest holder, whom hold() lets past the capacity.
 */
#include "DownloadBudget.h"

namespace platform {

DownloadBudget::DownloadBudget(qint64 capacity) : m_capacity(qMax<qint64>(0, capacity)) {}

void DownloadBudget::join(quint64 holder)
{
    // Joining twice keeps the first place in line.
    if (m_holders.count(holder))
        return;
    const quint64 place = m_nextPlace++;
    m_holders.emplace(holder, Holding{place, 0});
    m_line.emplace(place, holder);
}

bool DownloadBudget::hold(quint64 holder, qint64 bytes)
{
    join(holder);
    Holding &holding = m_holders.at(holder);
    bytes = qMax<qint64>(0, bytes);
    const qint64 more = bytes - holding.bytes;
    // The line is never empty here, because join() just ran.
    const bool first = m_line.begin()->second == holder;
    // Shrinking always passes. With capacity 100 and 90 in use, a holder at 10 asking for 30 adds
    // 20; 110 exceeds 100, so it is refused unless first.
    if (more > 0 && m_inUse + more > m_capacity && !first)
        return false;
    holding.bytes = bytes;
    m_inUse += more;
    m_peak = qMax(m_peak, m_inUse);
    return true;
}

void DownloadBudget::leave(quint64 holder)
{
    const auto it = m_holders.find(holder);
    if (it == m_holders.end())
        return;
    m_inUse -= it->second.bytes;
    m_line.erase(it->second.place);
    m_holders.erase(it);
}

void DownloadBudget::setCapacity(qint64 bytes)
{
    m_capacity = qMax<qint64>(0, bytes);
}

qint64 DownloadBudget::held(quint64 holder) const
{
    const auto it = m_holders.find(holder);
    return it == m_holders.end() ? 0 : it->second.bytes;
}

} // namespace platform
