/*
 * Loads a Qt catalogue and hands it to the application, holding it in a unique_ptr until both
 * steps succeed so that a failure frees it.
 */
#include "app/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace quorvent::app {

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallQtTranslation(QCoreApplication& application, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_ja"), folder)) return false;
    if (!QCoreApplication::installTranslator(translator.get())) return false;
    // From here the application deletes it as its child.
    translator.release()->setParent(&application);
    return true;
}

}  // namespace quorvent::app
