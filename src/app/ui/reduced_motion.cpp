/*
 * Decides whether to reduce animations by asking sources in order: the environment variable, then
 * the GTK 4 and GTK 3 settings files. parseFlag leaves unrecognised text undecided, so the search
 * moves on to the next source, and with no answer at all animations stay on.
 */
#include "ui/reduced_motion.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace pq {

namespace {
std::optional<bool> parseFlag(QString text)
{
    text = text.trimmed().toLower();
    if (text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("0") || text == QLatin1String("false") || text == QLatin1String("no"))
        return false;
    return std::nullopt;
}
} // namespace

bool reducedMotionRequested()
{
    if (qEnvironmentVariableIsSet("PLUMQUILL_REDUCED_MOTION")) {
        if (auto flag = parseFlag(qEnvironmentVariable("PLUMQUILL_REDUCED_MOTION")))
            return *flag;
    }
    // The desktop's switch: GTK's gtk-enable-animations (GNOME and most desktops keep it in
    // sync with their own animation setting).
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The first file with a recognised value wins, so GTK 4 decides where the two disagree.
    for (const char *dir : {"gtk-4.0", "gtk-3.0"}) {
        const QString path = config + QLatin1Char('/') + QLatin1String(dir) + QStringLiteral("/settings.ini");
        if (!QFileInfo::exists(path))
            continue;
        QSettings settings(path, QSettings::IniFormat);
        const QVariant value = settings.value(QStringLiteral("Settings/gtk-enable-animations"));
        if (value.isValid()) {
            // GTK's flag has the opposite sense: gtk-enable-animations=0 parses to false and
            // returns true here.
            if (auto enabled = parseFlag(value.toString()))
                return !*enabled;
        }
    }
    return false;
}

} // namespace pq
