#pragma once

// The label content options of pellix-print's all, range and check: copies per row from a
// quantity column and taxed prices for one call, over what "ラベル内容の設定" keeps. They write
// nothing. Each option's name, value and help texts live here alone.

#include "platform/Result.h"

#include <QString>
#include <QStringList>
#include <cstring>

namespace pellix::printing {
struct LabelContent;
}

namespace pellix::cli {

struct ContentOption {
    const char* name;
    const char* value;    // the value's name in the help; nullptr for an option without value
    const char* valueEn;  // the same in the English help
    const char* helpJa;
    const char* helpEn;
};

inline constexpr ContentOption kContentOptions[] = {
    {"--copies-column", "列名", "NAME", "各行のラベル枚数 (0〜999) を読む列です。",
     "the column whose value (0 to 999) is each row's number of labels."},
    {"--copies-blank-one", nullptr, nullptr,
     "枚数が空の行を 1 枚にします (既定: 問題としてその行を飛ばす)。",
     "a blank count prints one label (default: a problem, the row is left out)."},
    {"--tax", "as-is|pre|incl", "as-is|pre|incl",
     "価格の扱い: as-is そのまま、pre 税抜価格から税込で、incl 税込価格として表示します。",
     "the price column: as-is as it is, pre pre-tax printed tax-inclusive, incl tax-inclusive."},
    {"--tax-rate", "10|8|列名", "10|8|NAME", "税率 (%) か、行ごとの税率の列です。",
     "the rate in per cent, or the column holding each row's rate."},
    {"--tax-rounding", "down|nearest|up", "down|nearest|up",
     "1 円未満の端数: 切捨て、四捨五入、切上げ。",
     "the yen fraction: rounded down, to the nearest, up."},
    {"--tax-form", "incl|pre|tax", "incl|pre|tax",
     "表示: 1,100円(税込)、1,100円(税抜価格1,000円)、1,100円(うち消費税額等100円)。",
     "the price line: 1,100円(税込), with the pre-tax price, with the tax amount."},
};

// True for a content option that takes a value.
inline bool isContentValueOption(const char* arg) {
    for (const ContentOption& o : kContentOptions)
        if (o.value && std::strcmp(arg, o.name) == 0) return true;
    return false;
}

// The options' help lines in Japanese (ja) or English, in the style of pellix-print --help.
inline QString contentOptionsHelp(bool ja) {
    QString text;
    for (const ContentOption& o : kContentOptions) {
        const QString head =
            o.value ? QStringLiteral("%1 %2").arg(QLatin1String(o.name),
                                                  QString::fromUtf8(ja ? o.value : o.valueEn))
                    : QLatin1String(o.name);
        text +=
            QStringLiteral("  %1\n\t\t%2\n").arg(head, QString::fromUtf8(ja ? o.helpJa : o.helpEn));
    }
    return text;
}

// Takes the content options out of the arguments into content (over what the settings folder
// keeps); a usage error (its message) for a missing or unknown value.
Result takeContentOptions(QStringList& args, printing::LabelContent& content);

}  // namespace pellix::cli
