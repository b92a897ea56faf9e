/*
 * Gives a page size the display name Japanese users know, using a fixed table keyed by the
 * page-size id. Any id not in the table, such as A4, keeps the name QPageSize gives it.
 */
#include "platform/PaperNames.h"

#include <QHash>

namespace pellix::platform {

QString paperName(const QPageSize& page) {
    // The table is built once, on the first call. JIS and ISO B sizes carry a suffix because the
    // same letter and number name different sizes in the two series. Executive and
    // ExecutiveStandard share one name.
    static const QHash<int, QString> names{
        {QPageSize::JisB4, QStringLiteral("B4 (JIS)")},
        {QPageSize::JisB5, QStringLiteral("B5 (JIS)")},
        {QPageSize::JisB6, QStringLiteral("B6 (JIS)")},
        {QPageSize::B4, QStringLiteral("B4 (ISO)")},
        {QPageSize::B5, QStringLiteral("B5 (ISO)")},
        {QPageSize::Postcard, QStringLiteral("はがき")},
        {QPageSize::DoublePostcard, QStringLiteral("往復はがき")},
        {QPageSize::EnvelopeChou3, QStringLiteral("長形3号")},
        {QPageSize::EnvelopeChou4, QStringLiteral("長形4号")},
        {QPageSize::EnvelopeKaku2, QStringLiteral("角形2号")},
        {QPageSize::EnvelopeKaku3, QStringLiteral("角形3号")},
        {QPageSize::EnvelopeYou4, QStringLiteral("洋形4号")},
        {QPageSize::Letter, QStringLiteral("レター")},
        {QPageSize::Legal, QStringLiteral("リーガル")},
        {QPageSize::Executive, QStringLiteral("エグゼクティブ")},
        {QPageSize::ExecutiveStandard, QStringLiteral("エグゼクティブ")},
        {QPageSize::Tabloid, QStringLiteral("タブロイド")},
        {QPageSize::Ledger, QStringLiteral("レジャー")},
        {QPageSize::Statement, QStringLiteral("ステートメント")},
        {QPageSize::Folio, QStringLiteral("フォリオ")},
        {QPageSize::Quarto, QStringLiteral("クォート")},
        {QPageSize::Note, QStringLiteral("ノート")},
        {QPageSize::FanFoldUS, QStringLiteral("US 標準連続用紙")},
        {QPageSize::FanFoldGerman, QStringLiteral("ドイツ標準連続用紙")},
        {QPageSize::FanFoldGermanLegal, QStringLiteral("ドイツリーガル連続用紙")},
        {QPageSize::Envelope10, QStringLiteral("封筒 #10")},
        {QPageSize::EnvelopeDL, QStringLiteral("封筒 DL")},
        {QPageSize::EnvelopeC5, QStringLiteral("封筒 C5")},
        {QPageSize::EnvelopeMonarch, QStringLiteral("封筒 モナーク")},
        {QPageSize::Custom, QStringLiteral("ユーザー定義サイズ")},
    };
    // The page's own name is the fallback for every id not listed.
    return names.value(page.id(), page.name());
}

}  // namespace pellix::platform
