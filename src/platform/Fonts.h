#pragma once

#include <QFont>
#include <QList>
#include <QString>

namespace pellix::platform {

// The Japanese faces the windows and labels name, mapped onto the IPA faces.
inline const QString kGothic = QStringLiteral("ＭＳ ゴシック");
inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kMincho = QStringLiteral("ＭＳ 明朝");
inline const QString kPMincho = QStringLiteral("ＭＳ Ｐ明朝");

// Registers the substitutions once per process.
void installFontSubstitutions();

// Whether the face has a glyph of its own for the character; true for every character when the
// face cannot be found at all (nothing is known of it then).
bool faceDraws(const QString& face, char32_t character);

// The text as a label prints it in the face: without control characters (a CR LF pair stays when
// lineBreaks says so), invisible format characters, unpaired surrogates and the characters the
// face has no glyph for, which would print as a missing-glyph box or in an unrelated face.
QString drawableText(const QString& text, const QString& face, bool lineBreaks = false);

// The characters of the text that drawableText() leaves out because the face has no glyph for
// them (control and format characters are not among them), each once, in order.
QList<char32_t> undrawableCharacters(const QString& text, const QString& face);

// A font of the named face at a point size (fractions such as 9.75 kept), optionally bold. With
// no face named, the control that takes the font keeps the face it inherits.
QFont namedFont(const QString& face, double points, bool bold = false);

}  // namespace pellix::platform
