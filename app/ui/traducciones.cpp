/*
 * Loads Qt's qtbase translation for Spanish (Mexico) from the first of two folders that provides
 * one, and installs it on the application.
 */
#include "app/ui/traducciones.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tessivo::ui {

bool instalar_traducciones_qt(QCoreApplication& app) {
    const QLocale espanol(QLocale::Spanish, QLocale::Mexico);
    const QStringList carpetas{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& carpeta : carpetas) {
        // Parented to the application, an installed translator lives as long as the application
        // does.
        auto* traductor = new QTranslator(&app);
        // "qtbase" alone: the program uses no other Qt module with texts of its own.
        if (traductor->load(espanol, QStringLiteral("qtbase"), QStringLiteral("_"), carpeta) &&
            QCoreApplication::installTranslator(traductor))
            return true;
        // A translator that failed to load or install is freed before the next folder is tried.
        // With neither folder it returns false and nothing stays installed.
        delete traductor;
    }
    return false;
}

}  // namespace tessivo::ui
