/*
 * Client side of the document store. Each call first checks collection names, document ids, query
 * filters and preconditions, then passes the work to the StoreEngine with commit, query, get or
 * listen. When a check fails, the call goes to the engine's refuse or failLater instead, so the
 * caller never gets a synchronous error. Snapshots, references and queries are small value types
 * that share one engine through a shared_ptr. The process-wide client is a static unique_ptr that
 * install replaces and firestore() fills on first use. The file also holds the arrayUnion marker
 * encoding and random id generation.
 */
#include "Firestore.h"
#include "StoreEngine.h"
#include "ValueCodec.h"

#include <QRandomGenerator>

namespace cloud {

namespace {

// Holds the single client that firestore() returns. install() replaces it, which destroys the
// previous client.
std::unique_ptr<Firestore> &sharedInstance()
{
    static std::unique_ptr<Firestore> instance;
    return instance;
}

Error invalid(const QString &message)
{
    return Error{Error::Code::InvalidArgument, message};
}

// The message shows at most the first 60 characters of the name, so a 200-character bad name
// appears cut to 60.
bool checkCollection(const QString &name, Error *error)
{
    if (isValidName(name))
        return true;
    *error = invalid(QStringLiteral("Invalid collection name \"%1\".").arg(name.left(60)));
    return false;
}

// The collection is checked first, so when both the collection and the id are bad, only the
// collection's error is reported.
bool checkDocument(const QString &collection, const QString &id, Error *error)
{
    if (!checkCollection(collection, error))
        return false;
    if (isValidDocumentId(id))
        return true;
    *error = invalid(QStringLiteral("Invalid document identifier \"%1\".").arg(id.left(60)));
    return false;
}

// Every filter must name the same field as the first one. For example, whereField("a",
// 1).whereFieldLess("b", 2) fails on the second filter. A query with no filters passes. Each bound
// must be a single value: lists and maps are refused, and an arrayUnion marker is itself a map.
bool checkQuery(const QuerySpec &query, Error *error)
{
    if (!checkCollection(query.collection, error))
        return false;
    for (const QueryFilter &f : query.filters) {
        if (!isValidName(f.field)) {
            *error = invalid(QStringLiteral("Invalid field name \"%1\".").arg(f.field.left(60)));
            return false;
        }
        if (f.field != query.filters.first().field) {
            *error = invalid(QStringLiteral("A query filters on one field only."));
            return false;
        }
        if (f.value.isList() || f.value.isMap() || FieldValue::isArrayUnion(f.value)) {
            *error = invalid(QStringLiteral("A filter bound must be a single value."));
            return false;
        }
    }
    return true;
}

// Reserved key of the arrayUnion marker. A map whose only key is this one and whose value is a
// list is read as a marker, not as data.
const QString kArrayUnionKey = QStringLiteral("$velmora.arrayUnion");

bool checkField(const QString &field, Error *error)
{
    if (isValidName(field))
        return true;
    *error = invalid(QStringLiteral("Invalid field name \"%1\".").arg(field.left(60)));
    return false;
}

// Only lists and maps are refused. Null, numbers, text and other single values pass.
bool checkBound(const Value &value, Error *error)
{
    if (!value.isList() && !value.isMap())
        return true;
    *error = invalid(QStringLiteral("A precondition compares single values only."));
    return false;
}

// The checks run in order: emptyFields, then each oneOf field and its values, then the room's two
// fields and three bounds. The first failure fills `error` and ends the check, so only one problem
// is ever reported.
bool checkPrecondition(const Precondition &precondition, Error *error)
{
    for (const QString &field : precondition.emptyFields)
        if (!checkField(field, error))
            return false;
    for (const Precondition::OneOf &one : precondition.oneOf) {
        if (!checkField(one.field, error))
            return false;
        for (const Value &v : one.values)
            if (!checkBound(v, error))
                return false;
    }
    if (const auto &room = precondition.room)
        return checkField(room->rangeField, error) && checkField(room->equalField, error) &&
               checkBound(room->from, error) && checkBound(room->to, error) &&
               checkBound(room->equalTo, error);
    return true;
}

} // namespace

// ---- snapshots ----

DocumentSnapshot::DocumentSnapshot(QString id, std::optional<Data> data)
    : m_id(std::move(id)), m_data(std::move(data))
{
}

// A missing document yields a reference to one static empty Data. That reference stays valid for
// the whole program, unlike a temporary.
const Data &DocumentSnapshot::data() const
{
    static const Data empty;
    return m_data ? *m_data : empty;
}

// Returns a default (null) Value both when the document is missing and when the field is absent.
Value DocumentSnapshot::get(const QString &field) const
{
    return m_data ? m_data->value(field) : Value();
}

QuerySnapshot::QuerySnapshot(QList<DocumentSnapshot> documents, QList<DocumentChange> changes)
    : m_documents(std::move(documents)), m_changes(std::move(changes))
{
}

ListenerRegistration::ListenerRegistration(std::shared_ptr<ListenerState> state)
    : m_state(std::move(state))
{
}

// exchange(false) lets only the first call that finds the listener active reach the engine, so
// repeated calls do nothing. A registration made for a refused query starts inactive and skips the
// engine entirely. The engine is held weakly, so once it is gone the removal is skipped.
void ListenerRegistration::remove()
{
    if (!m_state || !m_state->active.exchange(false))
        return;
    if (auto engine = m_state->engine.lock())
        engine->removeListener(m_state->id);
}

// A default-constructed registration has no state and is reported inactive.
bool ListenerRegistration::isActive() const
{
    return m_state && m_state->deliverable();
}

// ---- queries ----

Query::Query(std::shared_ptr<StoreEngine> engine, QString collection)
    : m_engine(std::move(engine)), m_collection(std::move(collection))
{
}

// Each builder copies the query and appends to the copy. The original stays unchanged, and both
// share the same engine.
Query Query::whereField(const QString &field, Value isEqualTo) const
{
    Query q = *this;
    q.m_filters.append({field, QueryFilter::Op::Equal, std::move(isEqualTo)});
    return q;
}

Query Query::whereFieldGreaterOrEqual(const QString &field, Value value) const
{
    Query q = *this;
    q.m_filters.append({field, QueryFilter::Op::GreaterOrEqual, std::move(value)});
    return q;
}

Query Query::whereFieldLess(const QString &field, Value value) const
{
    Query q = *this;
    q.m_filters.append({field, QueryFilter::Op::Less, std::move(value)});
    return q;
}

// For a refused query, the registration is built over a fresh state set inactive, so isActive() is
// false and remove() does nothing.
ListenerRegistration Query::addSnapshotListener(SnapshotListener listener, QObject *context) const
{
    QuerySpec spec{m_collection, m_filters};
    Error error;
    if (!checkQuery(spec, &error)) {
        // Still one call, on the main thread, as for any listener.
        auto state = std::make_shared<ListenerState>();
        state->active = false;
        m_engine->failLater(
            error, [listener](const Error *e) { listener(nullptr, e); }, context);
        return ListenerRegistration(state);
    }
    return ListenerRegistration(m_engine->listen(spec, std::move(listener), context));
}

// Validation happens here on the caller's thread. Only a query that passes reaches the engine.
void Query::getDocuments(std::function<void(const QuerySnapshot *, const Error *)> completion,
                         QObject *context) const
{
    QuerySpec spec{m_collection, m_filters};
    Error error;
    if (!checkQuery(spec, &error)) {
        m_engine->failLater(
            error, [completion](const Error *e) { completion(nullptr, e); }, context);
        return;
    }
    m_engine->query(spec, std::move(completion), context);
}

// ---- documents ----

DocumentReference::DocumentReference(std::shared_ptr<StoreEngine> engine, QString collection,
                                     QString id)
    : m_engine(std::move(engine)), m_collection(std::move(collection)), m_id(std::move(id))
{
}

// The mutation is built before the check, so a refused write still hands the engine the mutation
// it would have made.
void DocumentReference::setData(const Data &data, Completion completion, QObject *context) const
{
    Error error;
    const Mutation m{Mutation::Kind::Set, m_collection, m_id, data};
    if (!checkDocument(m_collection, m_id, &error))
        return m_engine->refuse({m}, error, std::move(completion), context);
    m_engine->commit({m}, std::move(completion), context);
}

// The precondition is checked only after the document path passes, and it travels inside the
// mutation to be tested in the write's transaction.
void DocumentReference::setData(const Data &data, const Precondition &precondition,
                                Completion completion, QObject *context) const
{
    Error error;
    Mutation m{Mutation::Kind::Set, m_collection, m_id, data};
    m.precondition = precondition;
    if (!checkDocument(m_collection, m_id, &error) || !checkPrecondition(precondition, &error))
        return m_engine->refuse({m}, error, std::move(completion), context);
    m_engine->commit({std::move(m)}, std::move(completion), context);
}

void DocumentReference::updateData(const Data &fields, Completion completion,
                                   QObject *context) const
{
    Error error;
    const Mutation m{Mutation::Kind::Update, m_collection, m_id, fields};
    if (!checkDocument(m_collection, m_id, &error))
        return m_engine->refuse({m}, error, std::move(completion), context);
    m_engine->commit({m}, std::move(completion), context);
}

void DocumentReference::updateData(const Data &fields, const Precondition &precondition,
                                   Completion completion, QObject *context) const
{
    Error error;
    Mutation m{Mutation::Kind::Update, m_collection, m_id, fields};
    m.precondition = precondition;
    if (!checkDocument(m_collection, m_id, &error) || !checkPrecondition(precondition, &error))
        return m_engine->refuse({m}, error, std::move(completion), context);
    m_engine->commit({std::move(m)}, std::move(completion), context);
}

// A delete carries empty data; only its kind, collection and id matter.
void DocumentReference::deleteDocument(Completion completion, QObject *context) const
{
    Error error;
    const Mutation m{Mutation::Kind::Delete, m_collection, m_id, {}};
    if (!checkDocument(m_collection, m_id, &error))
        return m_engine->refuse({m}, error, std::move(completion), context);
    m_engine->commit({m}, std::move(completion), context);
}

// A bad path is reported through failLater with a null snapshot. Otherwise the engine's get
// produces the result.
void DocumentReference::getDocument(
    std::function<void(const DocumentSnapshot *, const Error *)> completion, QObject *context) const
{
    Error error;
    if (!checkDocument(m_collection, m_id, &error)) {
        m_engine->failLater(
            error, [completion](const Error *e) { completion(nullptr, e); }, context);
        return;
    }
    m_engine->get(m_collection, m_id, std::move(completion), context);
}

CollectionReference::CollectionReference(std::shared_ptr<StoreEngine> engine, QString collection)
    : Query(std::move(engine), std::move(collection))
{
}

DocumentReference CollectionReference::document(const QString &id) const
{
    return DocumentReference(m_engine, m_collection, id);
}

// The id comes from autoId's default length of 20 characters. It is not checked against existing
// documents.
DocumentReference CollectionReference::document() const
{
    return DocumentReference(m_engine, m_collection, autoId());
}

// The reference is returned before the write completes. The completion reports the outcome later,
// and the document may not exist yet when the caller uses the reference.
DocumentReference CollectionReference::addDocument(const Data &data, Completion completion,
                                                   QObject *context) const
{
    DocumentReference ref = document();
    ref.setData(data, std::move(completion), context);
    return ref;
}

// ---- field values ----

namespace FieldValue {

// The marker is a map with the single reserved key, whose value is the elements list. isArrayUnion
// recognises exactly this shape.
Value arrayUnion(const List &elements)
{
    return Value(Map{{kArrayUnionKey, Value(elements)}});
}

// `elements` is optional and filled only when the value is a marker. A map with a second key,
// another key, or a non-list value is ordinary data.
bool isArrayUnion(const Value &value, List *elements)
{
    if (!value.isMap())
        return false;
    const Map m = value.toMap();
    if (m.size() != 1 || m.firstKey() != kArrayUnionKey || !m.first().isList())
        return false;
    if (elements)
        *elements = m.first().toList();
    return true;
}

} // namespace FieldValue

// ---- client ----

Firestore::Firestore(std::shared_ptr<Backend> backend, QString unavailableReason)
    : m_engine(StoreEngine::create(std::move(backend), std::move(unavailableReason)))
{
}

Firestore::~Firestore() = default;

std::shared_ptr<Backend> Firestore::backend() const
{
    return m_engine->backend();
}

// Before install() runs, the first call creates a client with a null backend and a "not
// configured" reason. Calls made before configuration therefore go through an engine with no
// backend instead of dereferencing null.
Firestore &Firestore::firestore()
{
    auto &instance = sharedInstance();
    if (!instance)
        instance =
            std::make_unique<Firestore>(nullptr, QStringLiteral("The store is not configured."));
    return *instance;
}

void Firestore::install(std::unique_ptr<Firestore> instance)
{
    sharedInstance() = std::move(instance);
}

// The defaulted operator== compares both fields, so only a real change is stored.
void Firestore::setSettings(const FirestoreSettings &settings)
{
    // The embedded store is always persistent; the settings are kept for callers that read them.
    if (settings == m_settings)
        return;
    m_settings = settings;
}

void WriteBatch::setData(const DocumentReference &document, const Data &data)
{
    m_sets.append({document.collectionName(), document.documentID(), data});
}

void WriteBatch::deleteDocument(const DocumentReference &document)
{
    m_sets.append({document.collectionName(), document.documentID(), {}, true});
}

// Mutations for all sets are built first. If any document path is bad, the whole list is refused
// and nothing is committed, keeping the batch all-or-nothing. Removals become Delete mutations
// with empty data.
void WriteBatch::commit(Completion completion, QObject *context) const
{
    QList<Mutation> mutations;
    mutations.reserve(m_sets.size());
    for (const Set &set : m_sets)
        mutations.append(Mutation{set.remove ? Mutation::Kind::Delete : Mutation::Kind::Set,
                                  set.collection, set.id, set.data});
    for (const Set &set : m_sets) {
        Error error;
        if (!checkDocument(set.collection, set.id, &error))
            return m_engine->refuse(mutations, error, std::move(completion), context);
    }
    m_engine->commit(std::move(mutations), std::move(completion), context);
}

WriteBatch Firestore::batch() const
{
    return WriteBatch(m_engine);
}

CollectionReference Firestore::collection(const QString &name) const
{
    return CollectionReference(m_engine, name);
}

// The alphabet holds 62 characters (26 upper, 26 lower, 10 digits). bounded(62) picks an index
// from 0 to 61, never the terminating null. Draws come from the system generator, and a length of
// 0 gives an empty string.
QString autoId(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(length);
    auto *rng = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        id.append(QLatin1Char(alphabet[rng->bounded(62)]));
    return id;
}

} // namespace cloud
