/*
 * Splits query text into tokens (blanks, comments, string literals, quoted names, words and other
 * characters), then uses them to find the sheet tables a query names and to rewrite the text for
 * the engine. Each token keeps its start and length in the original text, so tokenize must run
 * first and sheetTables and engineText take the same tokens with the same text. engineText turns
 * ideographic spaces into ASCII spaces and replaces non-ASCII names with the spelling a callback
 * gives, quoted.
 */
#include "datasource/QueryText.h"

#include <QSet>

namespace pellix::datasource {

namespace {

// U+3000 counts as a blank, not a word character, so a full-width space separates words.
constexpr char16_t kIdeographicSpace = u'\u3000';

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\f') || c == QLatin1Char('\r') || c == QChar(kIdeographicSpace);
}
bool isWordStart(QChar c) {
    const char16_t u = c.unicode();
    // Every character from 0x80 up except U+3000 can start a word, so Japanese names need no
    // quotes.
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' ||
           (u >= 0x80 && u != kIdeographicSpace);
}
bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return isWordStart(c) || (u >= '0' && u <= '9') || u == '$';
}

bool hasNonAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return true;
    return false;
}

}  // namespace

QList<Token> tokenize(const QString& text) {
    QList<Token> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        Token t;
        t.start = i;
        const QChar c = text[i];
        // A null QChar past the end keeps two-character openers from matching at the last
        // character.
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (isBlank(c)) {
            t.kind = Token::Kind::Space;
            while (i < n && isBlank(text[i])) ++i;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            t.kind = Token::Kind::Comment;
            while (i < n && text[i] != QLatin1Char('\n')) ++i;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            t.kind = Token::Kind::Comment;
            const qsizetype e = text.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment takes the rest of the text.
            i = e < 0 ? n : e + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // A quote doubled inside stands for itself.
            t.kind = c == QLatin1Char('\'') ? Token::Kind::String : Token::Kind::Quoted;
            ++i;
            while (i < n) {
                if (text[i] == c) {
                    // Example: "a""b" gives the name a"b; an unclosed quote runs to the end of the
                    // text.
                    if (i + 1 < n && text[i + 1] == c) {
                        t.name.append(c);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.name.append(text[i++]);
            }
            // A string literal keeps no name, so neither sheetTables nor engineText looks at its
            // contents.
            if (t.kind == Token::Kind::String) t.name.clear();
        } else if (c == QLatin1Char('[')) {
            t.kind = Token::Kind::Quoted;
            const qsizetype e = text.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype end = e < 0 ? n : e;
            // Example: [Sheet1$] gives the name Sheet1$; the first ] closes the name, with no
            // escape for a ] inside it.
            t.name = text.mid(i + 1, end - i - 1);
            i = e < 0 ? n : e + 1;
        } else if (isWordStart(c)) {
            t.kind = Token::Kind::Word;
            while (i < n && isWordChar(text[i])) ++i;
            // Since $ is a word character, Sheet1$ is a single word.
            t.name = text.mid(t.start, i - t.start);
        } else if (c.isDigit() || c == QLatin1Char('?') || c == QLatin1Char(':') ||
                   c == QLatin1Char('@') || c == QLatin1Char('$') || c == QLatin1Char('#')) {
            // Numbers and parameters: their letters are no identifiers.
            ++i;
            while (i < n && (isWordChar(text[i]) || text[i] == QLatin1Char('.'))) ++i;
        } else {
            // Any other character, such as an operator or punctuation, is a token of one
            // character.
            ++i;
        }
        // Tokens follow one another with no gaps, so engineText can rebuild the whole text from
        // them.
        t.length = i - t.start;
        tokens << t;
    }
    return tokens;
}

QStringList sheetTables(const QList<Token>& tokens) {
    QStringList tables;
    QSet<QString> known;
    for (const Token& t : tokens) {
        // "[$]" is the sheet of an empty sheet name: a CSV file's one sheet answers to it.
        if (!t.isIdentifier() || !t.name.endsWith(QLatin1Char('$'))) continue;
        // Duplicates are dropped regardless of case, and the first spelling is kept: Sheet1$ then
        // SHEET1$ gives one entry.
        const QString folded = t.name.toCaseFolded();
        if (known.contains(folded)) continue;
        known.insert(folded);
        tables << t.name;
    }
    return tables;
}

QString quoteIdentifier(const QString& name) {
    QString q = name;
    // Example: a"b becomes "a""b".
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString engineText(const QString& text, const QList<Token>& tokens,
                   const std::function<QString(const QString&)>& canonical) {
    QString out;
    out.reserve(text.size());
    for (const Token& t : tokens) {
        const QStringView piece = QStringView(text).mid(t.start, t.length);
        if (t.kind == Token::Kind::Space) {
            for (QChar c : piece) out.append(c == QChar(kIdeographicSpace) ? QLatin1Char(' ') : c);
        } else if (t.isIdentifier() && hasNonAscii(t.name)) {
            const QString name = canonical(t.name);
            // A null or unchanged name keeps the original piece with its quotes; otherwise the
            // canonical name is quoted.
            out.append(name.isNull() || name == t.name ? piece.toString() : quoteIdentifier(name));
        } else {
            out.append(piece);
        }
    }
    return out;
}

}  // namespace pellix::datasource
