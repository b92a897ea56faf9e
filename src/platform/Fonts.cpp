#include "platform/Fonts.h"

#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QRawFont>

namespace pellix::platform {

void installFontSubstitutions() {
    QFont::insertSubstitution(kGothic, QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(kPGothic, QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(kMincho, QStringLiteral("IPAMincho"));
    QFont::insertSubstitution(kPMincho, QStringLiteral("IPAPMincho"));
}

namespace {

// A character is left out of printed text without a word: it shows nothing on a label.
bool invisible(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Walks the text's characters: each whole character, and each unpaired surrogate as itself.
template <class Each>
void forEachCharacter(const QString& text, Each each) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            each(QChar::surrogateToUcs4(c, text[i + 1]), i, 2);
            ++i;
        } else {
            each(char32_t(c.unicode()), i, 1);
        }
    }
}

bool drawn(const QRawFont& font, char32_t c) {
    if (QChar::isSurrogate(c)) return false;
    return !font.isValid() || font.supportsCharacter(c);
}

// The face's own font file, looked up once per face. The faces are kept to the end of the
// process and never destroyed: the font database they come from is gone by then.
QRawFont rawFace(const QString& face) {
    static QMutex mutex;
    static auto* faces = new QHash<QString, QRawFont>;
    const QMutexLocker lock(&mutex);
    const QRawFont noFace;
    const auto at = faces->constFind(face);
    if (at != faces->constEnd()) return *at;
    // Fonts are known only to a program with a graphical side.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return noFace;
    installFontSubstitutions();
    QFont font(face);
    QRawFont raw = QRawFont::fromFont(font);
    // A face the font database does not know gives some other font: nothing is known of the
    // face then, and nothing is left out.
    if (raw.isValid() && raw.familyName() != font.family() &&
        !QFont::substitutes(face).contains(raw.familyName()))
        raw = QRawFont();
    return *faces->insert(face, raw);
}

}  // namespace

bool faceDraws(const QString& face, char32_t character) {
    return drawn(rawFace(face), character);
}

QString drawableText(const QString& text, const QString& face, bool lineBreaks) {
    const QRawFont font = rawFace(face);
    QString out;
    out.reserve(text.size());
    forEachCharacter(text, [&](char32_t c, qsizetype at, int length) {
        if (lineBreaks && ((c == u'\r' && text.mid(at + 1, 1) == u"\n") ||
                           (c == u'\n' && at > 0 && text[at - 1] == u'\r'))) {
            out += QChar(c);
            return;
        }
        if (invisible(c) || !drawn(font, c)) return;
        out += text.mid(at, length);
    });
    return out;
}

QList<char32_t> undrawableCharacters(const QString& text, const QString& face) {
    const QRawFont font = rawFace(face);
    QList<char32_t> found;
    forEachCharacter(text, [&](char32_t c, qsizetype, int) {
        if (!invisible(c) && !drawn(font, c) && !found.contains(c)) found << c;
    });
    return found;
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
