#include "DocumentDecoder.h"
#include "ValueCodec.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <latch>
#include <optional>
#include <vector>

namespace cloud {

namespace {

// Below two chunks the threads cost more than they save.
constexpr qsizetype kChunk = 2048;

// Threads of their own: a decoding task waits for nothing, so the store's thread can wait for
// them without ever waiting behind someone else's work. Each thread keeps a cache of shared
// texts, so there are few of them.
struct DecodingThreads : QThreadPool
{
    DecodingThreads() { setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4)); }
};

QThreadPool &decodingThreads()
{
    static DecodingThreads pool;
    return pool;
}

} // namespace

void decodeDocuments(const QList<EncodedDocument> &rows, QList<DocumentSnapshot> *documents,
                     QList<DamagedDocument> *damaged)
{
    const qsizetype n = rows.size();
    std::vector<std::optional<Data>> decoded(static_cast<size_t>(n));
    std::vector<QString> why(static_cast<size_t>(n));
    const auto decodeRange = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            Data data;
            if (decodeData(rows.at(i).bytes, &data, &why[size_t(i)]))
                decoded[size_t(i)] = std::move(data);
        }
    };

    const qsizetype chunks = (n + kChunk - 1) / kChunk;
    if (chunks < 2) {
        decodeRange(0, n);
    } else {
        std::atomic<qsizetype> next{0};
        const auto work = [&] {
            for (qsizetype c; (c = next.fetch_add(1)) < chunks;)
                decodeRange(c * kChunk, std::min(n, (c + 1) * kChunk));
        };
        QThreadPool &pool = decodingThreads();
        const int helpers = int(std::min<qsizetype>(chunks - 1, pool.maxThreadCount()));
        std::latch done(helpers);
        for (int i = 0; i < helpers; ++i)
            pool.start([&] {
                work();
                done.count_down();
            });
        // This thread takes chunks too: the read ends even when no helper gets to start.
        work();
        done.wait();
    }

    documents->reserve(documents->size() + n);
    for (qsizetype i = 0; i < n; ++i) {
        if (std::optional<Data> &data = decoded[size_t(i)])
            documents->append(DocumentSnapshot(rows.at(i).id, std::move(*data)));
        else
            damaged->append({rows.at(i).id, why[size_t(i)]});
    }
}

} // namespace cloud
