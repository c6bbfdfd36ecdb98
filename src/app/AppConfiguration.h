#pragma once

// The desk's configuration file (INI): which store to open, where objects live, the CA file
// that checks a shared server's certificate, the click-to-chat host and the sign-in's Argon2id
// hash. Path: $VELMORA_CONFIG, else <config dir>/VelmoraDesk/desk.conf. A missing file means
// every default.

#include <QString>

class AppConfiguration
{
public:
    // The Argon2id hash of the clinic's original sign-in value.
    static const char *const kDefaultSignInHash;

    QString store;           // "sqlite:<path>" or "postgresql://..."
    QString storageLocation; // empty: beside the embedded store
    QString sslRootCert;     // the clinic's CA file for a shared server; empty: libpq's default
    QString chatHost;        // click-to-chat host
    QString signInHash;      // Argon2id, crypto_pwhash_str format

    static QString defaultPath();
    static QString defaultStore(); // sqlite:<data dir>/store.sqlite
    static QString defaultChatHost();

    // Reads `path`; false with *error when the file exists but cannot be read or parsed.
    static bool load(const QString &path, AppConfiguration *config, QString *error);
    bool save(const QString &path, QString *error) const;

    bool isEmbeddedStore() const { return store.startsWith(QLatin1String("sqlite:")); }
    QString embeddedStorePath() const;
};
