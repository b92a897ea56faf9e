#include "CommandLine.h"

#include <QtGlobal>
#include <cstdio>

namespace pellix::cli {

void out(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
}

void err(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
}

void messageBox(const QString& prompt, const QString& title) {
    err(QStringLiteral("%1: %2\n").arg(title, prompt));
}

QString escaped(const datasource::Field& f) {
    if (!f) return {};
    QString s;
    s.reserve(f->size());
    for (QChar c : *f) {
        switch (c.unicode()) {
            case '\\':
                s += QLatin1String("\\\\");
                break;
            case '\t':
                s += QLatin1String("\\t");
                break;
            case '\r':
                s += QLatin1String("\\r");
                break;
            case '\n':
                s += QLatin1String("\\n");
                break;
            default:
                s += c;
        }
    }
    return s;
}

namespace {
QtMessageHandler nextHandler = nullptr;
}

void dropRuntimeDirNotice() {
    nextHandler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& m) {
            if (m.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
            if (nextHandler)
                nextHandler(type, context, m);
            else
                err(m + QLatin1Char('\n'));
        });
}

}  // namespace pellix::cli
