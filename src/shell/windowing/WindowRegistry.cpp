#include "shell/windowing/WindowRegistry.h"

#include "shell/windowing/Form8.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSet>
#include <QTimer>

namespace pellix::shell {

WindowRegistry::WindowRegistry(platform::Services& services,
                               printer::PrinterSetup::SavedPrinterChoice& printerChoice,
                               printing::RunControl& run)
    : messages_(*this, services.messages),
      services_{.messages = messages_,
                .osVersion = services.osVersion,
                .urls = services.urls,
                .printers = services.printers,
                .printSetup = services.printSetup,
                .fileDialogs = services.fileDialogs,
                .defaultsDir = services.defaultsDir,
                .settingsFolder = services.settingsFolder,
                .workbooks = services.workbooks},
      ctx_{services_, *this, printerChoice, run} {}

WindowRegistry::~WindowRegistry() {
    // Windows that were only loaded (never shown in the main window) have no parent to delete
    // them.
    const auto windows = loaded_.values();
    loaded_.clear();
    for (const QPointer<Window>& w : windows) {
        if (!w) continue;
        disconnect(w, nullptr, this, nullptr);
        delete w.data();
    }
}

void WindowRegistry::setMdiArea(QMdiArea* area) {
    mdi_ = area;
}

void WindowRegistry::addType(const QMetaObject& type, Factory factory) {
    if (!factories_.contains(&type)) order_ << &type;
    factories_.insert(&type, std::move(factory));
}

Window* WindowRegistry::findType(const QMetaObject& type) const {
    const auto it = loaded_.constFind(&type);
    if (it == loaded_.constEnd() || !*it || (*it)->isUnloaded()) return nullptr;
    return *it;
}

void WindowRegistry::Messages::show(QWidget* owner, const QString& prompt, const QString& title,
                                    Icon icon) {
    // A failure inside a wait bracket: the wait window goes before its message shows.
    windows_.unload<Form8>();
    const QPointer<Window> before = windows_.frontWindow();
    inner_.show(windows_.ownerOnScreen(owner), prompt, title, icon);
    if (before && !before->isUnloaded() && before->frame()->isVisible()) before->raiseWindow();
}

bool WindowRegistry::Messages::ask(QWidget* owner, const QString& prompt, const QString& title) {
    windows_.unload<Form8>();
    const QPointer<Window> before = windows_.frontWindow();
    const bool yes = inner_.ask(windows_.ownerOnScreen(owner), prompt, title);
    if (before && !before->isUnloaded() && before->frame()->isVisible()) before->raiseWindow();
    return yes;
}

Window* WindowRegistry::frontWindow() const {
    if (auto* w = qobject_cast<Window*>(QApplication::activeWindow());
        w && !w->isUnloaded() && w->isVisible())
        return w;
    if (mdi_) {
        if (QMdiSubWindow* sub = mdi_->currentSubWindow())
            if (auto* w = qobject_cast<Window*>(sub->widget()); w && !w->isUnloaded()) return w;
    }
    return nullptr;
}

QWidget* WindowRegistry::ownerOnScreen(QWidget* owner) const {
    if (owner && owner->window()->isVisible()) return owner;
    if (mdi_ && mdi_->window()->isVisible()) return mdi_->window();
    return owner;
}

void WindowRegistry::returnFrom(Window* window) {
    if (window != lastPresented_) return;
    // The windows that were in front before, most recent first; closed ones are passed over (a
    // window brought to the front again may lead back to itself).
    Window* back = window->returnTo();
    QSet<Window*> seen{window};
    while (back && (back->isUnloaded() || !back->frame()->isVisible())) {
        if (seen.contains(back)) {
            back = nullptr;
            break;
        }
        seen.insert(back);
        back = back->returnTo();
    }
    lastPresented_ = back;
    pendingFront_ = back;
    if (!back) return;
    back->raiseWindow();
    // The main window area activates a window of its own choosing once the closed one is gone;
    // the one that was in front before comes back after that, unless another was shown since.
    QTimer::singleShot(0, this, [this] {
        Window* w = pendingFront_;
        pendingFront_ = nullptr;
        if (w && !w->isUnloaded() && w->frame()->isVisible()) w->raiseWindow();
    });
}

void WindowRegistry::forget(Window* window) {
    returnFrom(window);
    for (auto it = loaded_.begin(); it != loaded_.end();) {
        if (it.value() == window || !it.value())
            it = loaded_.erase(it);
        else
            ++it;
    }
}

Window* WindowRegistry::loadType(const QMetaObject& type) {
    if (Window* w = findType(type)) return w;
    const auto f = factories_.constFind(&type);
    if (f == factories_.constEnd()) {
        qCritical("WindowRegistry: window %s was never added to the registry", type.className());
        Q_ASSERT_X(false, "WindowRegistry", "window shown or loaded that was never added");
        return nullptr;
    }
    Window* w = (*f)(ctx_);
    // The class name without its namespace, as the window is named in the forms.
    w->setObjectName(QString::fromLatin1(type.className()).section(QStringLiteral("::"), -1));
    connect(w, &Window::unloaded, this, &WindowRegistry::forget);
    loaded_.insert(&type, w);
    w->Form_Load();
    if (w->isUnloaded()) return nullptr;
    return w;
}

Window* WindowRegistry::show(const QMetaObject& type) {
    return showType(type);
}

Window* WindowRegistry::showType(const QMetaObject& type) {
    if (Window* w = findType(type)) {
        if (!w->frame()->isVisible())
            present(w);
        else {
            if (Window* front = frontWindow(); front != w) w->setReturnTo(front);
            lastPresented_ = w;
            pendingFront_ = nullptr;
            w->raiseWindow();
        }
        return findType(type);
    }
    Window* w = loadType(type);
    if (!w) return nullptr;
    present(w);
    return w;
}

void WindowRegistry::unloadType(const QMetaObject& type) {
    if (Window* w = findType(type)) w->Unload();
}

void WindowRegistry::present(Window* w) {
    if (!w || w->isUnloaded()) return;
    if (Window* front = frontWindow() ? frontWindow() : lastPresented_.data(); front != w)
        w->setReturnTo(front);
    lastPresented_ = w;
    pendingFront_ = nullptr;
    if (w->kind() == Window::Kind::Child && mdi_ &&
        !qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
        QMdiSubWindow* sub =
            mdi_->addSubWindow(w, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowTitle(w->windowTitle());
        connect(w, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
        sub->adjustSize();
        if (w->hasPlacement()) sub->move(w->placement());
    } else if (w->kind() == Window::Kind::Separate && !w->parentWidget() && mdi_) {
        // Owned by the main window: as a window of the dialog type it is transient for the main
        // window, so the window manager keeps it over the main window when that is clicked.
        // It stays modeless.
        w->setParent(mdi_->window(), Qt::Dialog);
    }
    if (w->kind() == Window::Kind::Separate || !mdi_) {
        if (w->hasPlacement()) {
            w->move(w->placement());
        } else if (QWidget* owner = mdi_ ? mdi_->window() : nullptr) {
            // Centred over its owner.
            const QRect r = owner->frameGeometry();
            w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
        }
    }
    w->raiseWindow();
}

}  // namespace pellix::shell
