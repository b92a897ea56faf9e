/*
 * Introduces the online help page through WebPageWindow, using a client height of 1500 twips.
 */
#include "info/windows/Form9.h"

#include "info/WebPages.h"

namespace pellix::info {

Form9::Form9(shell::AppContext& ctx)
    : WebPageWindow(ctx, QStringLiteral("オンラインヘルプサイト紹介"),
                    QStringLiteral("ｵﾝﾗｲﾝﾍﾙﾌﾟはｲﾝﾀｰﾈｯﾄへの接続が必要です"),
                    QStringLiteral("ｵﾝﾗｲﾝﾍﾙﾌﾟはこのﾊﾟｿｺﾝ内のﾍﾟｰｼﾞを開きます"), kOnlineHelpPage,
                    1500) {}

}  // namespace pellix::info
