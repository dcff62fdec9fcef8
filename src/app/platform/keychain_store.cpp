/*
 * Stores secrets as text under a key, either in the system keyring through QtKeychain or in a hash
 * in memory. Each keyring operation builds a fresh job with makeJob(), awaits it in run() and then
 * looks at the job's error. For reading and removing, a missing entry is an ordinary outcome;
 * other errors become KeychainUnavailableException. The in-memory store throws the same exception
 * while it is marked unavailable.
 */
#include "platform/keychain_store.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace pq {

KeychainUnavailableException::KeychainUnavailableException(const QString &detail)
    : StateError(UserWords(u"Secure storage is unavailable: the system keyring could not be used. Unlock or start "
                           u"your desktop's keyring and try again."),
                 detail.isEmpty() ? QStringLiteral("no details") : detail)
{
}

namespace {

using JobPtr = std::unique_ptr<QKeychain::Job, void (*)(QKeychain::Job *)>;

// Deletion is deferred because the awaiting coroutine can resume, and drop its JobPtr, while the
// job is still emitting finished.
void deleteJob(QKeychain::Job *job)
{
    if (job)
        job->deleteLater();
}

template<typename JobType>
JobPtr makeJob(const QString &service, const QString &key)
{
    auto *job = new JobType(service);
    // The JobPtr is the sole owner: error() and the text are read after finished, so the job must
    // not delete itself then.
    job->setAutoDelete(false);
    // Never let the library fall back to a plaintext settings file.
    job->setInsecureFallback(false);
    job->setKey(key);
    return JobPtr(job, deleteJob);
}

// Borrows the job: the caller's JobPtr has to stay alive until this task completes.
QCoro::Task<> run(QKeychain::Job *job)
{
    // start() only queues the job, so the signal cannot fire before we wait for it.
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

SecretServiceKeychainStore::SecretServiceKeychainStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> SecretServiceKeychainStore::read(QString key)
{
    JobPtr job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
    co_await run(job.get());
    // Tested before the general error check, or a key that was never stored would look like a
    // broken keyring.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw KeychainUnavailableException(job->errorString());
    co_return static_cast<QKeychain::ReadPasswordJob *>(job.get())->textData();
}

QCoro::Task<> SecretServiceKeychainStore::write(QString key, QString value)
{
    JobPtr job = makeJob<QKeychain::WritePasswordJob>(_service, key);
    static_cast<QKeychain::WritePasswordJob *>(job.get())->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw KeychainUnavailableException(job->errorString());
}

QCoro::Task<> SecretServiceKeychainStore::remove(QString key)
{
    JobPtr job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw KeychainUnavailableException(job->errorString());
}

// Called inside the coroutines, so the exception reaches the caller when it awaits the task.
void InMemoryKeychainStore::throwIfUnavailable() const
{
    if (_unavailable)
        throw KeychainUnavailableException(*_unavailable);
}

QCoro::Task<std::optional<QString>> InMemoryKeychainStore::read(QString key)
{
    throwIfUnavailable();
    co_return peek(key);
}

QCoro::Task<> InMemoryKeychainStore::write(QString key, QString value)
{
    throwIfUnavailable();
    ++_writes;
    _items.insert(key, value);
    co_return;
}

QCoro::Task<> InMemoryKeychainStore::remove(QString key)
{
    throwIfUnavailable();
    _items.remove(key);
    co_return;
}

// Ignores unavailability, so the contents can be inspected while read() fails. A stored empty text
// comes back as a value, not as nothing.
std::optional<QString> InMemoryKeychainStore::peek(const QString &key) const
{
    const auto it = _items.constFind(key);
    return it == _items.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

} // namespace pq
