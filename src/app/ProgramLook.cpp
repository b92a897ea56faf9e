#include "app/ProgramLook.h"

#include "info/ProgramIcon.h"
#include "platform/Fonts.h"
#include "platform/QtCatalogue.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>

namespace pellix::app {

bool loadQtJapanese() {
    // Qt's own dialogs and buttons (file dialog, standard buttons) speak the program's language,
    // whatever the user's locale.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

void applyProgramLook() {
    platform::installFontSubstitutions();
    loadQtJapanese();
    // After Qt's catalogue, whose translations it answers the moved texts with.
    platform::installQtCatalogueGaps();
    QApplication::setFont(platform::namedFont(platform::kPGothic, 9));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(info::programIcon(size)));
    QApplication::setWindowIcon(icon);
}

}  // namespace pellix::app
