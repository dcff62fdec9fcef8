#pragma once
// The application's one theme: a light scheme on a navy-and-sky-blue palette. QML reads it as
// the singleton AppTheme; C++ uses the static members.
#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace pq {

struct AppPalette
{
    QColor primary{0x1E, 0xA7, 0xFD};
    QColor onPrimary;                       // onColorFor(primary)
    QColor surface{0xF0, 0xF4, 0xF8};
    QColor onSurface{0x24, 0x3B, 0x53};
    QColor onSurfaceVariant{0x41, 0x48, 0x4D};
    QColor surfaceContainer{0xD9, 0xE2, 0xEC};
    QColor surfaceContainerHigh{0x10, 0x2A, 0x43};
    QColor outline{0x71, 0x78, 0x7E};
    QColor outlineVariant{0xC1, 0xC7, 0xCE};
    QColor error{0xBA, 0x1A, 0x1A};
    QColor appBarBackground{0x10, 0x2A, 0x43};
    QColor appBarForeground;                // onColorFor(#102A43): white
    QColor dialogBackground{0x10, 0x2A, 0x43};
    QColor dialogText;                      // white
    QColor cardShadow;                      // darken(primary, 0.32)
    QColor green{0x4C, 0xAF, 0x50};
};

class AppTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground CONSTANT)
    Q_PROPERTY(QColor dialogTextColor READ dialogTextColor CONSTANT)
    Q_PROPERTY(QColor appBarBackground READ appBarBackground CONSTANT)
    Q_PROPERTY(QColor appBarForeground READ appBarForeground CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor disabledForeground READ disabledForeground CONSTANT)
    Q_PROPERTY(QColor disabledBackground READ disabledBackground CONSTANT)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs CONSTANT)

public:
    explicit AppTheme(QObject *parent = nullptr) : QObject(parent) {}

    // The blue theme, built once on first use.
    static const AppPalette &blue();
    // The accent of generated documents whose style sets none.
    static QColor resolveAppAccentColor() { return blue().primary; }

    QColor primary() const { return blue().primary; }
    QColor onPrimary() const { return blue().onPrimary; }
    QColor surface() const { return blue().surface; }
    QColor onSurface() const { return blue().onSurface; }
    QColor onSurfaceVariant() const { return blue().onSurfaceVariant; }
    QColor surfaceContainer() const { return blue().surfaceContainer; }
    QColor surfaceContainerHigh() const { return blue().surfaceContainerHigh; }
    QColor outline() const { return blue().outline; }
    QColor outlineVariant() const { return blue().outlineVariant; }
    QColor error() const { return blue().error; }
    QColor dialogBackground() const { return blue().dialogBackground; }
    QColor dialogTextColor() const { return blue().dialogText; }
    QColor appBarBackground() const { return blue().appBarBackground; }
    QColor appBarForeground() const { return blue().appBarForeground; }
    QColor green() const { return blue().green; }
    QColor disabledForeground() const;
    QColor disabledBackground() const;
    int themeAnimationMs() const { return 200; }

    Q_INVOKABLE QColor lighten(const QColor &color, double t) const;
    Q_INVOKABLE QColor darken(const QColor &color, double t) const;
    Q_INVOKABLE QColor onColorFor(const QColor &color) const;
    Q_INVOKABLE QColor readableOn(const QColor &color, const QColor &background) const;
    Q_INVOKABLE QColor withOpacity(const QColor &color, double opacity) const;
};

// Makes the colour emoji font the first choice for emoji in every text of the screens: a
// black-and-white emoji font (on the system, or the one invoice PDFs load) would otherwise win
// the fallback. Call once the application object exists.
void preferColourEmoji();

} // namespace pq
