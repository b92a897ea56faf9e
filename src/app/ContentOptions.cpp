/*
 * Takes pellix-print's label content options out of an argument list and into a LabelContent,
 * working through kContentOptions in order. Each option it finds is removed together with its
 * value, so the caller is left with only the rest. A missing or bad value stops it with a failure
 * whose message is meant for the user.
 */
#include "app/ContentOptions.h"

#include "printing/LabelContent.h"

namespace pellix::cli {

namespace {

// Usage mistakes are reported with the SettingsRead kind, and the text is what the user sees.
Result usage(const QString& text) {
    return Result::failure(ErrorKind::SettingsRead, text);
}

// The index of value among the choices, or -1.
int choice(const QString& value, const QStringList& choices) {
    // Trimmed and lower-cased first, so " Pre " matches "pre". The index is cast straight to the
    // enum, so each list's order decides the enumerator.
    return int(choices.indexOf(value.trimmed().toLower()));
}

}  // namespace

Result takeContentOptions(QStringList& args, printing::LabelContent& content) {
    using printing::LabelContent;
    for (const ContentOption& o : kContentOptions) {
        const QString name = QLatin1String(o.name);
        // Only an argument equal to the name is found, and only its first occurrence; a repeat, or
        // the "--tax=pre" form, stays in args.
        const qsizetype at = args.indexOf(name);
        if (at < 0) continue;
        // --copies-blank-one is the one option without a value.
        if (!o.value) {
            content.blankIsOne = true;
            args.remove(at);
            continue;
        }
        // An option that is the last argument has no value to take.
        if (at + 1 >= args.size()) return usage(QStringLiteral("%1 に値がありません。").arg(name));
        const QString value = args[at + 1];
        args.remove(at, 2);
        const QString bad = QStringLiteral("%1 の値「%2」は使えません (%3)。")
                                .arg(name, value, QString::fromUtf8(o.value));
        if (name == QLatin1String("--copies-column")) {
            content.copiesColumn = value.trimmed();
        } else if (name == QLatin1String("--tax")) {
            const int k = choice(
                value, {QStringLiteral("as-is"), QStringLiteral("pre"), QStringLiteral("incl")});
            if (k < 0) return usage(bad);
            content.price = LabelContent::Price(k);
        } else if (name == QLatin1String("--tax-rate")) {
            // Any rate column is cleared first. "10" or "8" sets a fixed rate, while any other
            // non-blank value is taken as a column name and leaves the stored rate as it is.
            content.rateColumn.clear();
            if (value.trimmed() == QLatin1String("10") || value.trimmed() == QLatin1String("8"))
                content.rate = value.trimmed().toInt();
            else if (!value.trimmed().isEmpty())
                content.rateColumn = value.trimmed();
            else
                return usage(bad);
        } else if (name == QLatin1String("--tax-rounding")) {
            const int k = choice(
                value, {QStringLiteral("down"), QStringLiteral("nearest"), QStringLiteral("up")});
            if (k < 0) return usage(bad);
            content.rounding = LabelContent::Rounding(k);
        } else if (name == QLatin1String("--tax-form")) {
            const int k = choice(
                value, {QStringLiteral("incl"), QStringLiteral("pre"), QStringLiteral("tax")});
            if (k < 0) return usage(bad);
            content.form = LabelContent::Form(k);
        }
    }
    return Result::success();
}

}  // namespace pellix::cli
