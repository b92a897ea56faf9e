#pragma once

// Texts of Qt's own windows that its Japanese catalogue leaves in English: Qt 6 moved the file
// type names of the file dialog ("Folder", "Drive") to a context the catalogue does not have.

#include <QTranslator>

namespace pellix::platform {

// Answers the texts of Qt's moved contexts with the catalogue's translation of the same text in
// the file dialog's context; every other text is left to the catalogues installed before it.
class QtCatalogueGaps final : public QTranslator {
    Q_OBJECT
  public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Installs the gaps' translator in the application; its catalogue of Qt's texts is installed
// first. False when there is no application.
bool installQtCatalogueGaps();

}  // namespace pellix::platform
