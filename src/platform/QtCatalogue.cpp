#include "platform/QtCatalogue.h"

#include <QCoreApplication>
#include <cstring>

namespace pellix::platform {

QString QtCatalogueGaps::translate(const char* context, const char* sourceText,
                                   const char* disambiguation, int n) const {
    // The icon provider's type names, which the file dialog shows in its type column.
    if (!context || std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
    const QString translated =
        QCoreApplication::translate("QFileDialog", sourceText, disambiguation, n);
    if (translated == QLatin1String(sourceText)) return {};
    return translated;
}

bool installQtCatalogueGaps() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    return QCoreApplication::installTranslator(new QtCatalogueGaps(app));
}

}  // namespace pellix::platform
