#pragma once

// The document store client that every screen uses. Calls are made on the main thread; I/O runs
// on a worker thread; completions and snapshots come back on the main thread, in the order the
// writes were issued. A callback given a `context` QObject is dropped when that object dies.
//
// Errors: runtime failures (store unreachable, document missing, disk full, busy beyond the
// timeout) arrive as an Error in the completion or listener; misuse (a collection or field name
// outside [A-Za-z_][A-Za-z0-9_]*, an identifier with '/', filters on two fields, a list or map
// as a filter bound) arrives as Error::Code::InvalidArgument. Nothing throws.

#include "Value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {

class Backend;
class ListenerState;
class StoreEngine;

struct Error
{
    enum class Code {
        Unknown,
        NotFound,
        InvalidArgument,
        Unavailable,
        ResourceExhausted,
        Internal,
        // A stored document that cannot be decoded.
        DataLoss,
        // A conditional write found the document not as the condition required; nothing written.
        FailedPrecondition
    };
    Code code = Code::Unknown;
    QString message;
    QString toString() const { return message; }
};

// Null on success.
using Completion = std::function<void(const Error *error)>;

class DocumentSnapshot
{
public:
    DocumentSnapshot() = default;
    DocumentSnapshot(QString id, std::optional<Data> data);

    const QString &documentID() const { return m_id; }
    bool exists() const { return m_data.has_value(); }
    // Empty when the document does not exist.
    const Data &data() const;
    // Null value when the field is absent.
    Value get(const QString &field) const;

private:
    QString m_id;
    std::optional<Data> m_data;
};

enum class DocumentChangeType { Added, Modified, Removed };

struct DocumentChange
{
    DocumentChangeType type;
    DocumentSnapshot document;
};

class QuerySnapshot
{
public:
    QuerySnapshot() = default;
    QuerySnapshot(QList<DocumentSnapshot> documents, QList<DocumentChange> changes);

    // Every document matching the query now, in query order.
    const QList<DocumentSnapshot> &documents() const { return m_documents; }
    // Changes since the previous snapshot: removed first, then added and modified.
    const QList<DocumentChange> &documentChanges() const { return m_changes; }
    bool isEmpty() const { return m_documents.isEmpty(); }

private:
    QList<DocumentSnapshot> m_documents;
    QList<DocumentChange> m_changes;
};

// snapshot is null exactly when error is set.
using SnapshotListener = std::function<void(const QuerySnapshot *snapshot, const Error *error)>;

// A live listener handle. Letting it go out of scope does not remove the listener; remove() does,
// at once, also from inside the listener's own callback.
class ListenerRegistration
{
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::shared_ptr<ListenerState> state);
    void remove();
    bool isActive() const;

private:
    std::shared_ptr<ListenerState> m_state;
};

// A filter on one field: range bounds and/or equality.
struct QueryFilter
{
    enum class Op { Equal, GreaterOrEqual, Less };
    QString field;
    Op op;
    Value value;
};

// Results come in query order: the filtered field's value, then the identifier (identifier
// alone for a whole collection). Range and equality filters match only values of their bound's
// type, numbers counting as one type: a timestamp range never returns a text date.
class Query
{
public:
    Query whereField(const QString &field, Value isEqualTo) const;
    Query whereFieldGreaterOrEqual(const QString &field, Value value) const;
    Query whereFieldLess(const QString &field, Value value) const;

    ListenerRegistration addSnapshotListener(SnapshotListener listener,
                                             QObject *context = nullptr) const;
    void getDocuments(std::function<void(const QuerySnapshot *, const Error *)> completion,
                      QObject *context = nullptr) const;

    const QString &collectionName() const { return m_collection; }
    const QList<QueryFilter> &filters() const { return m_filters; }

protected:
    Query(std::shared_ptr<StoreEngine> engine, QString collection);
    std::shared_ptr<StoreEngine> m_engine;
    QString m_collection;
    QList<QueryFilter> m_filters;
};

// What a conditional write requires of the stored document, checked in the write's own
// transaction, so that two desks cannot both pass it.
struct Precondition
{
    // Each field must be absent, null, or an empty list, map or text.
    QStringList emptyFields;

    // The field must be absent, null, or equal to one of `values` (numbers by value, as a
    // query's equality filter compares them: 1 matches 1.0).
    struct OneOf
    {
        QString field;
        List values;
        // The message of the refusal; empty: one that names the field.
        QString refusal = {};
        // When set, the stored value is read as the document readers read an integer field
        // before it is looked for in `values`: wholeNumber(), and this number for anything else
        // (absent, null, text, a fraction). Absent and null then pass only when it is allowed.
        std::optional<std::int64_t> wholeNumberElse = {};
    };
    QList<OneOf> oneOf = {};

    // Room in a group of documents of the written document's collection: those whose
    // `rangeField` lies in [from, to) and whose `equalField` equals `equalTo` (matched as a
    // query's filters match), the written document left out, must number fewer than `below`.
    // Writers that ask for room in the same group are served one at a time, so that two desks
    // cannot both take the last place.
    struct Room
    {
        QString rangeField;
        Value from;
        Value to;
        QString equalField;
        Value equalTo;
        int below = 0;
        QString refusal = {};
    };
    std::optional<Room> room = {};
};

class DocumentReference
{
public:
    const QString &documentID() const { return m_id; }
    const QString &collectionName() const { return m_collection; }

    void setData(const Data &data, Completion completion = {}, QObject *context = nullptr) const;
    // The same set, made only when the stored document (none counting as one without fields)
    // and its collection meet `precondition`; otherwise it fails with FailedPrecondition and
    // writes nothing.
    void setData(const Data &data, const Precondition &precondition, Completion completion,
                 QObject *context = nullptr) const;
    // Partial update of top-level keys; fails with NotFound when the document does not exist.
    // A value made by FieldValue::arrayUnion adds only the elements not yet in the list.
    void updateData(const Data &fields, Completion completion = {},
                    QObject *context = nullptr) const;
    // The same update, made only when the stored document meets `precondition`; otherwise it
    // fails with FailedPrecondition and writes nothing.
    void updateData(const Data &fields, const Precondition &precondition, Completion completion,
                    QObject *context = nullptr) const;
    void deleteDocument(Completion completion = {}, QObject *context = nullptr) const;
    void getDocument(std::function<void(const DocumentSnapshot *, const Error *)> completion,
                     QObject *context = nullptr) const;

private:
    friend class CollectionReference;
    DocumentReference(std::shared_ptr<StoreEngine> engine, QString collection, QString id);
    std::shared_ptr<StoreEngine> m_engine;
    QString m_collection;
    QString m_id;
};

class CollectionReference : public Query
{
public:
    DocumentReference document(const QString &id) const;
    // A new document reference with a 20-character random identifier.
    DocumentReference document() const;
    // Adds a document under a new identifier and returns its reference at once.
    DocumentReference addDocument(const Data &data, Completion completion = {},
                                  QObject *context = nullptr) const;

private:
    friend class Firestore;
    CollectionReference(std::shared_ptr<StoreEngine> engine, QString collection);
};

// Documents set together: all of them are stored, or on failure none.
class WriteBatch
{
public:
    void setData(const DocumentReference &document, const Data &data);
    void deleteDocument(const DocumentReference &document);
    void commit(Completion completion = {}, QObject *context = nullptr) const;
    qsizetype size() const { return m_sets.size(); }

private:
    friend class Firestore;
    explicit WriteBatch(std::shared_ptr<StoreEngine> engine) : m_engine(std::move(engine)) {}
    struct Set
    {
        QString collection, id;
        Data data;
        bool remove = false;
    };
    std::shared_ptr<StoreEngine> m_engine;
    QList<Set> m_sets;
};

namespace FieldValue {
// A marker value for updateData/setData: union the elements into the stored list.
Value arrayUnion(const List &elements);
bool isArrayUnion(const Value &value, List *elements = nullptr);
} // namespace FieldValue

struct FirestoreSettings
{
    bool persistenceEnabled = true;
    std::int64_t cacheSizeBytes = 100 * 1024 * 1024;
    bool operator==(const FirestoreSettings &) const = default;
};

class Firestore
{
public:
    // The process-wide client of the store opened by CloudApp::configure.
    static Firestore &firestore();

    const FirestoreSettings &settings() const { return m_settings; }
    // Settings equal to those in force are ignored.
    void setSettings(const FirestoreSettings &settings);

    CollectionReference collection(const QString &name) const;
    WriteBatch batch() const;

    // For tests and tools: a client over a given backend. A null backend gives a client whose
    // every call fails with Unavailable and `unavailableReason`.
    explicit Firestore(std::shared_ptr<Backend> backend, QString unavailableReason = {});
    // Finishes the writes already issued.
    ~Firestore();
    Firestore(const Firestore &) = delete;
    Firestore &operator=(const Firestore &) = delete;
    std::shared_ptr<Backend> backend() const;

private:
    friend class CloudApp;
    static void install(std::unique_ptr<Firestore> instance);
    std::shared_ptr<StoreEngine> m_engine;
    FirestoreSettings m_settings;
};

// Random identifier of `length` characters from [A-Za-z0-9].
QString autoId(int length = 20);

} // namespace cloud
