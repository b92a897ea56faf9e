#include "platform/qt/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>

namespace pellix::platform {

namespace {

// A box without an owner on the screen would open at the screen's corner: it belongs over the
// program's active window, or over its first window on the screen.
QWidget* boxOwner(QWidget* owner) {
    if (owner && owner->window()->isVisible()) return owner;
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->parentWidget()) return w;
    return owner;
}

}  // namespace

int titleWidth(const QString& title, const QWidget* box) {
    // The window system draws the title in its own face, next to the icon and the buttons of
    // the frame. Its face is not the program's to know: the program's bold face with a third
    // more room, and room for four frame buttons, stands for it (a window manager's Japanese
    // title falls back on a wider face than IPA P Gothic).
    QFont font = box ? box->font() : QApplication::font();
    font.setBold(true);
    const int buttons = 4 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QFontMetrics(font).horizontalAdvance(title) * 4 / 3 + buttons;
}

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& prompt,
                                            const QString& title, MessageBoxes::Icon icon) {
    using Icon = MessageBoxes::Icon;
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
        case Icon::None:
            qicon = QMessageBox::NoIcon;
            break;
        case Icon::Critical:
            qicon = QMessageBox::Critical;
            break;
        case Icon::Exclamation:
            qicon = QMessageBox::Warning;
            break;
        case Icon::Information:
            qicon = QMessageBox::Information;
            break;
    }
    auto box =
        std::make_unique<QMessageBox>(qicon, title, prompt, QMessageBox::Ok, boxOwner(owner));
    box->setTextFormat(Qt::PlainText);  // prompts carry paths and values as they are
    // A long title is shown whole: the box is at least as wide as its title needs, within the
    // screen.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        int width = titleWidth(title, box.get());
        if (const QScreen* screen = box->screen())
            width = std::min(width, screen->availableGeometry().width() * 9 / 10);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

void QtMessageBoxes::show(QWidget* owner, const QString& prompt, const QString& title, Icon icon) {
    makeMessageBox(owner, prompt, title, icon)->exec();
}

bool QtMessageBoxes::ask(QWidget* owner, const QString& prompt, const QString& title) {
    QMessageBox box(QMessageBox::Warning, title, prompt, QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("はい"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("いいえ"), QMessageBox::NoRole);
    // Neither button is pressed by Enter; Escape and the close button answer no.
    for (QPushButton* b : {yes, no}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

std::optional<QString> QtFileDialogs::openFile(QWidget* owner, const QString& startPath,
                                               const QStringList& nameFilters) {
    QString folder;
    if (!startPath.isEmpty()) {
        const QFileInfo current(startPath);
        folder = current.isDir() ? current.absoluteFilePath() : current.absolutePath();
        if (!QFileInfo(folder).isDir()) folder.clear();
    }
    const QString path = QFileDialog::getOpenFileName(owner, QString(), folder,
                                                      nameFilters.join(QStringLiteral(";;")));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace pellix::platform
