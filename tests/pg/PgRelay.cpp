/*
 * Runs a TCP relay on a loopback port whose own thread copies bytes between each accepted desk
 * connection and a new connection to the server port. Desk traffic is cut into protocol messages
 * and gathered into batches. A batch counts as a save only when it both carries the change-log
 * statement (directly or through a prepared statement) and contains a bare COMMIT; only then are
 * the queued AtCommit action and the one-shot hook used up. Server traffic is walked header by
 * header just to spot a complete ReadyForQuery. Other threads steer the loop through atomic flags
 * (stop, pause, cut) and the mutex-guarded action queue and hook.
 */
#include "PgRelay.h"

#include <QUrl>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Compared against the code word of an untyped startup-phase message; the server answers either
// request with one byte before the real startup message follows.
constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssEncRequest = 80877104;

// Each byte is widened through uint8_t first so a char with its high bit set is not sign-extended;
// bytes 00 00 00 05 give 5.
std::uint32_t bigEndian32(const char *p)
{
    return std::uint32_t(std::uint8_t(p[0])) << 24 | std::uint32_t(std::uint8_t(p[1])) << 16 |
           std::uint32_t(std::uint8_t(p[2])) << 8 | std::uint32_t(std::uint8_t(p[3]));
}

// The text up to the next NUL from `at` in `body`, and `at` moved past it.
std::string_view cString(std::string_view body, std::size_t *at)
{
    // With no NUL left, `at` jumps to the end, so every later call on the same body also returns
    // empty text.
    const std::size_t end = body.find('\0', *at);
    if (end == std::string_view::npos) {
        *at = body.size();
        return {};
    }
    const std::string_view text = body.substr(*at, end - *at);
    *at = end + 1;
    return text;
}

// Example: "BEGIN; commit ;" splits into "BEGIN" and " commit ", and the trimmed "commit" matches
// case-insensitively; "COMMITTED" fails on its length of 9. The loop runs while start <= size so
// the text after the last ';' is checked too, and start = size + 1 ends it.
bool isCommit(std::string_view query)
{
    // Statements separated by ';', any of them a bare COMMIT (END is not sent by the desks).
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find(';', start);
        if (end == std::string_view::npos)
            end = query.size();
        std::string_view part = query.substr(start, end - start);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front())))
            part.remove_prefix(1);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back())))
            part.remove_suffix(1);
        // The lambda uppercases only the query's character, because the literal it is compared
        // with is already uppercase.
        if (part.size() == 6 && std::equal(part.begin(), part.end(), "COMMIT", [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == b;
            }))
            return true;
        start = end + 1;
    }
    return false;
}

// A plain substring search, so the statement's name anywhere in the text counts, even inside a
// literal or a comment.
bool carriesLog(std::string_view query)
{
    return query.find("velmora_log_changes") != std::string_view::npos;
}

// Messages after which a desk may wait for the server: what it holds back until one of them
// goes as one batch.
bool endsBatch(char type)
{
    // Any type not in this list, such as Parse or Bind, is held back in the batch until one of
    // these arrives.
    return std::string_view("SQXHcfpFd").find(type) != std::string_view::npos;
}

} // namespace

// State for one desk connection and its server connection; it owns both descriptors, and
// destroying it (erase or clear of m_links) is how a link is closed.
struct PgRelay::Link
{
    // -1 means not opened; the destructor closes only descriptors that are 0 or more.
    int client = -1;
    int server = -1;
    bool raw = false; // turned to TLS, or not understood: carried as it is

    // The desk's side.
    std::string fromClient; // read, not yet a whole message
    bool started = false;   // past the startup message
    std::string batch;      // whole messages held until the batch ends
    bool batchLogs = false; // it carries the change-log statement
    bool batchCommits = false;
    // std::less<> lets the string_view taken from a Bind or Close message be looked up without
    // building a std::string.
    std::set<std::string, std::less<>> logStatements; // prepared ones that log changes
    std::string held;                                 // a save's batch kept while the relay is held

    // The server's side, walked message by message without keeping it.
    int awaitedBytes = 0; // one-byte answers to TLS / GSS requests still to come
    std::string header;   // of the server's current message, until whole
    // Body bytes of the server's current message still to skip; the header is kept only until its
    // 5 bytes (type and length) are in.
    std::uint32_t bodyLeft = 0;
    bool inReady = false; // the current message is ReadyForQuery
    bool swallow = false; // the answer is dropped and the link cut once it is complete

    ~Link()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

PgRelay::PgRelay(int serverPort, qint64 bytesPerSecond)
    : m_serverPort(serverPort), m_rate(bytesPerSecond)
{
    // Port 0 is left in the zeroed address, so the kernel picks a free port; getsockname reads it
    // back. If any step fails m_own stays 0.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listen >= 0 && ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        ::listen(m_listen, 16) == 0 &&
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        m_own = ntohs(address.sin_port);
    // Started last, so run() sees m_listen and m_own already set.
    m_thread = std::thread([this] { run(); });
}

PgRelay::~PgRelay()
{
    // The thread is joined before the links are cleared because only that thread touches m_links
    // while it runs.
    m_stop = true;
    m_thread.join();
    m_links.clear();
    if (m_listen >= 0)
        ::close(m_listen);
}

QString PgRelay::through(const QString &url) const
{
    // Only host and port change; scheme, user, database path and query of `url` are kept.
    QUrl relayed(url);
    relayed.setHost(QStringLiteral("127.0.0.1"));
    relayed.setPort(m_own);
    return relayed.toString();
}

void PgRelay::pause(bool paused)
{
    // Waits until the loop has seen the flag and reported it through m_parked, so on return
    // nothing more is forwarded (or forwarding has resumed).
    m_paused = paused;
    while (m_parked != paused)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PgRelay::cut()
{
    // The relay thread closes the links and clears the flag; this spins until it has.
    m_cut = true;
    while (m_cut)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PgRelay::atCommit(AtCommit what, int times)
{
    // A negative `times` becomes 0, giving an empty list that just clears any queued actions.
    atCommits(std::vector<AtCommit>(std::size_t(std::max(times, 0)), what));
}

void PgRelay::atCommits(std::vector<AtCommit> actions)
{
    const std::lock_guard lock(m_mutex);
    // Replaces the queue rather than appending to it.
    m_actions.assign(actions.begin(), actions.end());
}

void PgRelay::onNextCommit(std::function<void()> hook)
{
    const std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

PgRelay::AtCommit PgRelay::takeCommitAction()
{
    std::function<void()> hook;
    AtCommit action = AtCommit::Pass;
    {
        const std::lock_guard lock(m_mutex);
        // The hook is taken under the lock but run after it is released, so a hook may itself call
        // atCommits or onNextCommit without deadlocking on the non-recursive mutex. The hook is
        // used up by the next save whatever its action; an empty queue gives Pass.
        hook = std::exchange(m_hook, {});
        if (!m_actions.empty()) {
            action = m_actions.front();
            m_actions.pop_front();
        }
    }
    if (hook)
        hook();
    return action;
}

void PgRelay::run()
{
    while (!m_stop) {
        // Clearing the links closes both sockets of each through ~Link, with no message to either
        // side.
        if (m_cut) {
            m_links.clear();
            m_cut = false;
        }
        // Publishing the pause state here is what pause() waits for.
        m_parked = bool(m_paused);
        if (m_parked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // A save held at its COMMIT goes on once the relay does.
        for (auto it = m_links.begin(); it != m_links.end();) {
            Link &link = **it;
            if (!link.held.empty() && !sendAll(link.server, link.held.data(), link.held.size())) {
                it = m_links.erase(it);
                continue;
            }
            link.held.clear();
            ++it;
        }
        // The listening socket is slot 0, then each link takes two slots, client then server. The
        // 20 ms timeout makes the loop recheck stop, cut and pause at least that often.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (const auto &link : m_links) {
            fds.push_back({link->client, POLLIN, 0});
            fds.push_back({link->server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            accept();
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            // Example: i = 3 gives link 1 and, being odd, its client side; i = 4 is that link's
            // server side.
            const std::size_t at = (i - 1) / 2;
            // A zero-byte read (peer closed) or a failed send ends the link.
            if (!carry(*m_links[at], i % 2 == 1)) {
                m_links.erase(m_links.begin() + std::ptrdiff_t(at));
                break; // the poll set no longer matches the links
            }
            // A Hold just set m_paused; stopping here keeps any other ready socket from being
            // forwarded before the loop parks.
            if (m_paused)
                break; // held at a save's COMMIT
        }
    }
}

void PgRelay::accept()
{
    auto link = std::make_unique<Link>();
    link->client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    link->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(m_serverPort));
    // If accepting or connecting fails, the link is discarded and its destructor closes whichever
    // descriptors were opened.
    if (link->client >= 0 && link->server >= 0 &&
        ::connect(link->server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        m_links.push_back(std::move(link));
}

bool PgRelay::sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool PgRelay::carry(Link &link, bool fromClient)
{
    char buffer[65536];
    const ssize_t n = ::read(fromClient ? link.client : link.server, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    if (m_rate > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / m_rate));

    if (!fromClient) {
        bool answered = false; // a ReadyForQuery ended in these bytes
        // Once the link turns raw, the rest of the server's bytes are passed on without being
        // walked.
        for (ssize_t i = 0; i < n && !link.raw;) {
            if (link.awaitedBytes > 0) {
                // The server's one-byte answer: 'S' or 'G' means it switches to the encrypted
                // stream, which cannot be parsed.
                if (buffer[i] == 'S' || buffer[i] == 'G')
                    link.raw = true;
                --link.awaitedBytes;
                ++i;
            } else if (link.bodyLeft > 0) {
                const std::uint32_t step =
                    std::min<std::uint32_t>(link.bodyLeft, std::uint32_t(n - i));
                link.bodyLeft -= step;
                i += step;
                // A ReadyForQuery is answered only when its last body byte has been skipped, which
                // may take several reads.
                answered = answered || (link.inReady && link.bodyLeft == 0);
            } else {
                link.header.push_back(buffer[i++]);
                if (link.header.size() < 5)
                    continue;
                const std::uint32_t length = bigEndian32(link.header.data() + 1);
                link.inReady = link.header[0] == 'Z';
                link.header.clear();
                // The length field counts itself, so anything under 4 cannot be parsed and the
                // link is carried raw.
                if (length < 4) {
                    link.raw = true;
                    break;
                }
                link.bodyLeft = length - 4;
                answered = answered || (link.inReady && link.bodyLeft == 0);
            }
        }
        if (link.swallow && answered) {
            ++m_commitCuts; // the whole answer is in: the desk never reads it
            return false;
        }
        // Until the whole answer is in, the server's bytes are dropped so the desk reads none of
        // it.
        if (link.swallow)
            return true;
        return sendAll(link.client, buffer, std::size_t(n));
    }

    if (link.raw)
        return sendAll(link.server, buffer, std::size_t(n));
    link.fromClient.append(buffer, std::size_t(n));
    std::size_t at = 0;
    while (!link.raw) {
        const std::string_view rest = std::string_view(link.fromClient).substr(at);
        if (!link.started) {
            // Untyped: a TLS or GSS request, a cancel request or the startup message.
            if (rest.size() < 8)
                break;
            // An untyped message's length includes its own 4 bytes and the 4-byte code, so a
            // length under 8 cannot be parsed.
            const std::uint32_t length = bigEndian32(rest.data());
            if (length < 8) {
                link.raw = true;
                break;
            }
            // Incomplete: wait for more bytes; the partial message stays in fromClient.
            if (rest.size() < length)
                break;
            const std::uint32_t code = bigEndian32(rest.data() + 4);
            // Any other code, including a cancel request, moves the link into the typed phase.
            if (code == kSslRequest || code == kGssEncRequest)
                ++link.awaitedBytes;
            else
                link.started = true;
            if (!sendAll(link.server, rest.data(), length))
                return false;
            at += length;
            continue;
        }
        if (rest.size() < 5)
            break;
        const std::uint32_t length = bigEndian32(rest.data() + 1);
        if (length < 4) {
            link.raw = true;
            break;
        }
        // The length excludes the type byte, so a whole message is 1 + length bytes.
        if (rest.size() < 1 + std::size_t(length))
            break;
        const char type = rest[0];
        const std::string_view body = rest.substr(5, length - 4);
        std::size_t p = 0;
        if (type == 'P') {
            // Parse carries the statement name, then its query text; a named statement that logs
            // is remembered so a later Bind of it marks the batch.
            const std::string_view name = cString(body, &p), query = cString(body, &p);
            if (carriesLog(query)) {
                link.batchLogs = true;
                if (!name.empty())
                    link.logStatements.emplace(name);
            }
            link.batchCommits = link.batchCommits || isCommit(query);
        } else if (type == 'B') {
            // Bind starts with the portal name, skipped here, then the statement name.
            cString(body, &p);
            const std::string_view statement = cString(body, &p);
            link.batchLogs = link.batchLogs || link.logStatements.count(statement) > 0;
        } else if (type == 'Q') {
            const std::string_view query = cString(body, &p);
            link.batchLogs = link.batchLogs || carriesLog(query);
            link.batchCommits = link.batchCommits || isCommit(query);
        } else if (type == 'C' && !body.empty() && body[0] == 'S') {
            p = 1;
            const auto found = link.logStatements.find(cString(body, &p));
            if (found != link.logStatements.end())
                link.logStatements.erase(found);
        }
        // The whole message, type and length included, goes into the batch.
        link.batch.append(rest.data(), 1 + std::size_t(length));
        at += 1 + std::size_t(length);
        if (!endsBatch(type))
            continue;

        std::string batch = std::exchange(link.batch, {});
        // Both flags are reset for every batch, so only a batch holding a logging statement and a
        // COMMIT together counts as a save; the hook and actions are consumed only then.
        const bool save = link.batchLogs && link.batchCommits;
        link.batchLogs = link.batchCommits = false;
        switch (save ? takeCommitAction() : AtCommit::Pass) {
        case AtCommit::Pass:
            if (!sendAll(link.server, batch.data(), batch.size()))
                return false;
            break;
        case AtCommit::Hold:
            link.held = std::move(batch);
            m_paused = true;
            break;
        case AtCommit::CutBefore:
            // Returning false erases the link, so the batch is never sent.
            ++m_commitCuts;
            return false;
        case AtCommit::CutAfterAnswer:
            // The batch goes out normally; the server side then drops the answer and closes the
            // link once its ReadyForQuery is complete.
            link.swallow = true;
            if (!sendAll(link.server, batch.data(), batch.size()))
                return false;
            break;
        }
    }
    // Only the parsed prefix is dropped; a partial message waits for the next read.
    link.fromClient.erase(0, at);
    if (link.raw) {
        // What was read and not yet sent goes as it is from now on.
        const std::string rest = std::exchange(link.batch, {}) + std::exchange(link.fromClient, {});
        return sendAll(link.server, rest.data(), rest.size());
    }
    return true;
}
