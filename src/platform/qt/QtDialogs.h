#pragma once

#include "platform/FileDialogs.h"
#include "platform/MessageBoxes.h"

#include <memory>

class QMessageBox;

namespace pellix::platform {

// The width a window's title needs in its frame: the text in the frame's bold face beside the
// frame's icon and buttons.
int titleWidth(const QString& title, const QWidget* window = nullptr);

// The box every message of the program is shown in, placed over owner (over the program's
// active window when owner is not on the screen), at least as wide as its title needs.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& prompt,
                                            const QString& title, MessageBoxes::Icon icon);

class QtMessageBoxes final : public MessageBoxes {
  public:
    void show(QWidget* owner, const QString& prompt, const QString& title, Icon icon) override;
    bool ask(QWidget* owner, const QString& prompt, const QString& title) override;
};

class QtFileDialogs final : public FileDialogs {
  public:
    std::optional<QString> openFile(QWidget* owner, const QString& startPath,
                                    const QStringList& nameFilters) override;
};

}  // namespace pellix::platform
