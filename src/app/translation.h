// Qt's own texts (file dialogs, the editors' context menus, standard
// buttons) in the interface's language.
#pragma once

#include <QString>

class QCoreApplication;

namespace quorvent::app {

// Where Qt keeps its translations on this system.
QString QtTranslationsFolder();

// Loads Qt's Japanese catalogue from folder into the application, whatever
// the locale says, since every text of the interface is Japanese. Answers
// false and changes nothing when the folder has no such catalogue: Qt's texts
// then stay English, which costs the user nothing worth a message.
bool InstallQtTranslation(QCoreApplication& application, const QString& folder);

}  // namespace quorvent::app
