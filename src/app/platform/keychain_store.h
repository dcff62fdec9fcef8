#pragma once
// Secrets (the Google refresh token, the backend session) live in the system keychain and
// nowhere else: there is no plaintext fallback. "No entry" and "keychain unavailable" are
// different answers: a read of a missing item yields nothing, while a keychain that cannot be
// reached (no Secret Service, locked, no session bus) fails with KeychainUnavailableException.
#include "base/exceptions.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace pq {

class KeychainUnavailableException : public StateError
{
public:
    // detail: the keychain library's own text (never holds the secret).
    explicit KeychainUnavailableException(const QString &detail);
    PQ_EXCEPTION_TYPE(KeychainUnavailableException)
};

class KeychainStore
{
public:
    virtual ~KeychainStore() = default;
    // The stored text, or nothing when there is no entry under key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores value under key, replacing any previous one.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deletes the entry; a missing entry is not an error.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The desktop's Secret Service (GNOME Keyring, KWallet) through qtkeychain. Items are readable
// while the user's session keyring is unlocked.
class SecretServiceKeychainStore final : public KeychainStore
{
public:
    explicit SecretServiceKeychainStore(QString service = QStringLiteral("Plumquill"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString _service;
};

// Keeps items in memory (tests, and nothing else). setUnavailable makes every operation fail
// the way an unreachable keychain does.
class InMemoryKeychainStore final : public KeychainStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    void setUnavailable(std::optional<QString> detail) { _unavailable = std::move(detail); }
    std::optional<QString> peek(const QString &key) const;
    void put(const QString &key, const QString &value) { _items.insert(key, value); }
    int writeCount() const { return _writes; }

private:
    void throwIfUnavailable() const;

    QHash<QString, QString> _items;
    std::optional<QString> _unavailable;
    int _writes = 0;
};

} // namespace pq
