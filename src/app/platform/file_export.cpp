/*
 * Puts bytes into files the user can find and starts the e-mail program or file manager on them.
 * Sharing, downloading and e-mailing a file all run through saveToDownloads, whose result carries
 * the path really written and the sentence to show; shareBytesToEmail rewrites that result once
 * the program has started. Programs, links and the folder dialog are reached through _hooks, while
 * files are written and removed directly. Failures found here are thrown as StateError inside
 * coroutines, so a caller meets them when it awaits the task.
 */
#include "platform/file_export.h"

#include "base/exceptions.h"
#include "base/form_url_encoding.h"
#include "base/local_file_name.h"
#include "base/private_file.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace pq {

namespace {

QString handOverDisplayName(const QString &path)
{
    return QStringLiteral("\u201C") + QFileInfo(path).fileName() + QStringLiteral("\u201D");
}

} // namespace

QUrl mailtoUrl(const QString &subject, const QString &body)
{
    const QByteArray query = formUrlEncode({{QStringLiteral("subject"), subject}, {QStringLiteral("body"), body}});
    return QUrl::fromEncoded(QByteArrayLiteral("mailto:?") + query, QUrl::StrictMode);
}

DesktopFileExport::DesktopFileExport(DesktopFileExportHooks hooks)
    : _hooks(std::move(hooks))
{
    clearHandOverFolder();
}

DesktopFileExport::~DesktopFileExport()
{
    clearHandOverFolder();
}

void DesktopFileExport::clearHandOverFolder()
{
    // An empty path makes QDir stand for the working directory, so without this check the loop
    // below would delete the files there.
    if (_hooks.handOverFolder.isEmpty())
        return;
    QDir folder(_hooks.handOverFolder);
    // Only files directly in the folder go; subfolders stay. Hidden is needed for names that start
    // with a dot, System for broken links and other special entries.
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(entry.absoluteFilePath());
}

HandedOverFile DesktopFileExport::saveToDownloads(const QByteArray &bytes, const QString &fileName,
                                                  const QString &notePrefix)
{
    const QString path = writeNewFile(_hooks.downloadsFolder, fileName, bytes);
    // The notice is built from the returned path, because the name on disk can differ from the one
    // asked for.
    return {HandedOverFile::Way::saved, path,
            notePrefix + QStringLiteral("Saved ") + handOverDisplayName(path) + QStringLiteral(" to Downloads.")};
}

QCoro::Task<HandedOverFile> DesktopFileExport::shareBytes(QByteArray bytes, QString fileName, QString,
                                                          std::optional<QString>)
{
    co_return saveToDownloads(bytes, fileName, {});
}

QCoro::Task<HandedOverFile> DesktopFileExport::downloadBytes(QByteArray bytes, QString fileName, QString)
{
    co_return saveToDownloads(bytes, fileName, {});
}

QCoro::Task<HandedOverFile> DesktopFileExport::shareBytesToEmail(QByteArray bytes, QString fileName, QString,
                                                                 QString title, QString recipient)
{
    const QString program = _hooks.findProgram(QStringLiteral("xdg-email"));
    // The way stays saved here, and the prefix gives a notice such as: No e-mail program was
    // found. Saved “a.pdf” to Downloads.
    if (program.isEmpty())
        co_return saveToDownloads(bytes, fileName, QStringLiteral("No e-mail program was found. "));
    // xdg-email hands most mail programs only a mailto: address, whose attachment they drop:
    // the file stays in Downloads, where the user can attach it.
    HandedOverFile handed = saveToDownloads(bytes, fileName, {});
    // The file must be written before the program starts, since --attach passes its real path.
    QStringList arguments{QStringLiteral("--subject"), title, QStringLiteral("--attach"), handed.path};
    const QString to = recipient.trimmed();
    // Only a plain address goes on the command line: nothing that xdg-email could read as an option.
    const bool addressed = !to.isEmpty() && !to.startsWith(QLatin1Char('-')) && to.contains(QLatin1Char('@'))
                           && !to.contains(QRegularExpression(QStringLiteral("[\\s,;<>\"]")));
    // Two addresses joined by a comma fail the test above; the message then opens without a
    // recipient and the notice names none.
    if (addressed)
        arguments << to;
    if (!_hooks.startProgram(program, arguments)) {
        // The caller reports a failed action, so the copy just saved is taken back.
        QFile::remove(handed.path);
        throw StateError(UserWords(u"Couldn't start the e-mail program."));
    }
    handed.way = HandedOverFile::Way::emailed;
    handed.notice = QStringLiteral("Opened a new e-mail") + (addressed ? QStringLiteral(" to ") + to : QString())
        + QStringLiteral(". If ") + handOverDisplayName(handed.path)
        + QStringLiteral(" isn't attached, attach it from your Downloads folder.");
    co_return handed;
}

QCoro::Task<QString> DesktopFileExport::downloadBytesToTree(QByteArray bytes, QString fileName, QString,
                                                            QString folderUri)
{
    const QUrl url(folderUri);
    const QString folder = url.isLocalFile() ? url.toLocalFile() : folderUri;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw StateError(UserWords(u"The chosen folder is no longer there."));
    co_return writeNewFile(folder, fileName, bytes);
}

QCoro::Task<bool> DesktopFileExport::shareLinkTextToEmail(QString text, QString title)
{
    if (!_hooks.openUrl(mailtoUrl(title, text)))
        throw StateError(UserWords(u"Couldn't open your e-mail program."));
    co_return true;
}

QCoro::Task<std::optional<QString>> DesktopFileExport::pickFolder()
{
    // Calling an empty std::function would throw, so a missing dialog counts as a cancelled one.
    if (!_hooks.pickFolder)
        co_return std::nullopt;
    std::optional<QString> folder = co_await _hooks.pickFolder();
    co_return folder;
}

bool DesktopFileExport::openContainingFolder(QString path)
{
    return _hooks.openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QString userDownloadsFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

DesktopFileExportHooks desktopFileExportHooks(std::function<QCoro::Task<std::optional<QString>>()> pickFolder)
{
    DesktopFileExportHooks hooks;
    hooks.downloadsFolder = userDownloadsFolder();
    // AppDataLocation contains the organisation and application names, so these must be set before
    // the hooks are built.
    hooks.handOverFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hand-over");
    hooks.findProgram = [](const QString &program) { return QStandardPaths::findExecutable(program); };
    hooks.startProgram = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    hooks.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    hooks.pickFolder = std::move(pickFolder);
    return hooks;
}

} // namespace pq
