#pragma once
// Handing files and texts to the user's desktop: saving into the Downloads folder, passing a
// file to the e-mail program, writing into a folder the user picked, and e-mailing a link.
// Linux has no share sheet: "share" saves the file where the user finds it and says where.
// A failed hand-over throws; the caller reports a failed action.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace pq {

// What became of a file handed over, for the message the caller shows.
struct HandedOverFile
{
    enum class Way { saved, emailed };
    Way way = Way::saved;
    // The file written, in Downloads (an e-mailed file too: the user may have to attach it).
    QString path;
    // What the user is told, e.g. Saved "2024 Cashbook.xlsx" to Downloads.
    QString notice;

    bool saved() const { return way == Way::saved; }
    bool operator==(const HandedOverFile &) const = default;
};

class FileExport
{
public:
    virtual ~FileExport() = default;

    // Saves into Downloads (title is what a share sheet would show; unused here).
    virtual QCoro::Task<HandedOverFile> shareBytes(QByteArray bytes, QString fileName, QString mimeType,
                                                   std::optional<QString> title) = 0;
    // Saves the file into Downloads and opens a new message to recipient (may be empty) in the
    // e-mail program, asking it to attach the file. Whether it does cannot be known (many
    // ignore the request), so the notice names the file in Downloads to attach. Without an
    // e-mail program the file is only saved and the notice says so.
    virtual QCoro::Task<HandedOverFile> shareBytesToEmail(QByteArray bytes, QString fileName, QString mimeType,
                                                          QString title, QString recipient) = 0;
    // Saves into Downloads under a safe, unused name.
    virtual QCoro::Task<HandedOverFile> downloadBytes(QByteArray bytes, QString fileName, QString mimeType) = 0;
    // Writes into a folder pickFolder gave, under a safe, unused name; yields the path.
    virtual QCoro::Task<QString> downloadBytesToTree(QByteArray bytes, QString fileName, QString mimeType,
                                                     QString folderUri) = 0;
    // Opens a new message with title as subject and text as body; true once the e-mail
    // program was started.
    virtual QCoro::Task<bool> shareLinkTextToEmail(QString text, QString title) = 0;
    // A folder the user picks in a folder dialog (its local path), or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFolder() = 0;
    // Shows the folder holding path in the file manager; false when nothing could be opened.
    virtual bool openContainingFolder(QString path) = 0;
};

// The new-message address with subject and body percent-encoded (a blank is %20, never "+").
QUrl mailtoUrl(const QString &subject, const QString &body);

// What the desktop implementation reaches outside the process. Tests give folders of their own
// and record the programs started.
struct DesktopFileExportHooks
{
    QString downloadsFolder;
    // Private (0700); attachments of earlier versions waited here. Emptied at start and end.
    QString handOverFolder;
    // The full path of a program on PATH, or "".
    std::function<QString(const QString &program)> findProgram;
    // Starts program with exactly these arguments (never through a shell); false when it
    // could not be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;
    // mailto: addresses and folders.
    std::function<bool(const QUrl &url)> openUrl;
    std::function<QCoro::Task<std::optional<QString>>()> pickFolder;
};

class DesktopFileExport final : public FileExport
{
public:
    // Clears what an earlier run left in the hand-over folder.
    explicit DesktopFileExport(DesktopFileExportHooks hooks);
    ~DesktopFileExport() override;

    QCoro::Task<HandedOverFile> shareBytes(QByteArray bytes, QString fileName, QString mimeType,
                                           std::optional<QString> title) override;
    QCoro::Task<HandedOverFile> shareBytesToEmail(QByteArray bytes, QString fileName, QString mimeType,
                                                  QString title, QString recipient) override;
    QCoro::Task<HandedOverFile> downloadBytes(QByteArray bytes, QString fileName, QString mimeType) override;
    QCoro::Task<QString> downloadBytesToTree(QByteArray bytes, QString fileName, QString mimeType,
                                             QString folderUri) override;
    QCoro::Task<bool> shareLinkTextToEmail(QString text, QString title) override;
    QCoro::Task<std::optional<QString>> pickFolder() override;
    bool openContainingFolder(QString path) override;

private:
    HandedOverFile saveToDownloads(const QByteArray &bytes, const QString &fileName, const QString &notePrefix);
    void clearHandOverFolder();

    DesktopFileExportHooks _hooks;
};

// The desktop's Downloads folder (XDG), which may not exist yet; home when the desktop names none.
QString userDownloadsFolder();

// The hooks of the running desktop: the XDG Downloads folder, a private folder under the app's
// data, programs from PATH, QDesktopServices, and pickFolder as given.
DesktopFileExportHooks desktopFileExportHooks(std::function<QCoro::Task<std::optional<QString>>()> pickFolder);

} // namespace pq
