#include "platform/Fonts.h"

namespace pellix::platform {

void installFontSubstitutions() {
    QFont::insertSubstitution(kGothic, QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(kPGothic, QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(kMincho, QStringLiteral("IPAMincho"));
    QFont::insertSubstitution(kPMincho, QStringLiteral("IPAPMincho"));
}

QFont namedFont(const QString& face, double points, bool bold) {
    // No face named: the control keeps the face it inherits (the program's); an empty family
    // would let fontconfig pick any face, a serif without Japanese glyphs among them.
    QFont f = face.isEmpty() ? QFont() : QFont(face);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace pellix::platform
