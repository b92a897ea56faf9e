#pragma once

// The label sheet options of pellix-print's all and range: their names and help texts, each
// written once, for the help and for the parser.

namespace pellix::cli {

inline constexpr const char* kSheetLayoutOption = "--sheet-layout";
inline constexpr const char* kStartOption = "--start";

inline constexpr const char* kSheetLayoutHelpJa =
    "  --sheet-layout 名前\tall と range で、ラベルを A4 のラベル用紙 (面付け) に並べて印刷\n"
    "\t\tします: 一覧の名前 (例: \"A4 24面 3×8 (70.0×33.9 mm)\")、面数 (24) か列×行 (3x8)、\n"
    "\t\tuser (ユーザー定義)、none (1 枚に 1 ラベル)。省略すると「出力形式」で選んだ用紙です。\n";
inline constexpr const char* kStartHelpJa =
    "  --start N\t1 枚目の用紙で最初のラベルを印刷する位置 (1 から、左上から行ごとに左から右)\n"
    "\t\tです。省略すると前回の続きの位置です。終わると次の位置を標準エラーに書きます。\n";
inline constexpr const char* kSheetLayoutHelpEn =
    "  --sheet-layout NAME\tfor all and range, lay the labels on an A4 label sheet: its name\n"
    "\t\tin the list, its number of labels (24) or columns x rows (3x8), user (the user-defined\n"
    "\t\tgrid) or none (one label a page). Without it, the sheet chosen in the windows.\n";
inline constexpr const char* kStartHelpEn =
    "  --start N\tthe position of the first label on the first sheet (from 1, top left, rows\n"
    "\t\tleft to right); without it, where the last run ended. The next position goes to\n"
    "\t\tstandard error.\n";

}  // namespace pellix::cli
