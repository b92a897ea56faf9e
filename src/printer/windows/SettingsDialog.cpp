/*
 * Two steps shared by settings dialogs: loading the stored output settings and finishing a save.
 * Both close the dialog when they succeed or must give up, so any message shown after Unload is
 * owned by the main window found through the MDI area, or by nothing when there is no area.
 */
#include "printer/windows/SettingsDialog.h"

#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "printer/OutputSettings.h"
#include "shell/windowing/WindowRegistry.h"

namespace pellix::printer {

namespace {

// The main window, which owns a message shown when the dialog is gone.
QWidget* mainWindow(shell::Window& dialog) {
    QMdiArea* area = dialog.context().windows.mdiArea();
    return area ? area->window() : nullptr;
}

}  // namespace

bool loadOutputSettings(shell::Window& dialog, OutputSettings& stored) {
    const Result status = readOutputSettings(dialog.context().services.settingsFolder, stored);
    if (status) return true;
    dialog.context().services.messages.show(
        mainWindow(dialog),
        QStringLiteral("出力設定ファイルを読み込めません。\n%1").arg(status.message),
        QStringLiteral("設定エラー"), platform::MessageBoxes::Icon::Exclamation);
    // On a read failure the dialog is closed and false returned; the caller must not go on using
    // it.
    dialog.Unload();
    return false;
}

bool finishSave(shell::Window& dialog, const Result& saved) {
    platform::MessageBoxes& messages = dialog.context().services.messages;
    if (!saved) {
        messages.show(&dialog,
                      QStringLiteral("設定を保存できませんでした。\n%1").arg(saved.message),
                      QStringLiteral("設定変更エラー"), platform::MessageBoxes::Icon::Critical);
        return false;
    }
    // Looked up before Unload so the confirmation does not depend on the dialog once it is
    // unloaded.
    QWidget* owner = mainWindow(dialog);
    dialog.Unload();
    messages.show(owner, QStringLiteral("設定が変更されました｡"), QStringLiteral("設定変更"),
                  platform::MessageBoxes::Icon::Information);
    return true;
}

}  // namespace pellix::printer
