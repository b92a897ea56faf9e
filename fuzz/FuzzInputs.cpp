/*
 * Fuzz entry points that feed raw input bytes to the settings file reader, to a query over one
 * sample workbook and to the barcode maker with its painting. Every result is discarded, so only
 * crashes and sanitizer reports count. Costly setup, the settings file and the opened workbook, is
 * built once in function-local statics and reused by every later input.
 */
#include "FuzzInputs.h"

#include "datasource/RecordSource.h"
#include "datasource/Workbook.h"
#include "platform/Barcode.h"
#include "settings/Cp932.h"
#include "settings/SettingsFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#ifndef PELLIX_SAMPLE_WORKBOOK
#error PELLIX_SAMPLE_WORKBOOK names the workbook the query texts run over
#endif

namespace pellix::fuzz {

namespace {

QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace

void readSettingsFile(const std::uint8_t* data, std::size_t size) {
    // One settings folder and one settings file for the whole run, kept open for writing. Each
    // input is written over the file's bytes and the file cut to its length: on a disk file system
    // that costs far less than emptying the file and writing it anew. The readers open it by name.
    static const struct SettingsFolder {
        // Members are initialised in declaration order, so folder must precede path and path must
        // precede fd; reordering them would build the path before the folder exists.
        QTemporaryDir folder;
        QString name = QStringLiteral("pimraconfig.txt");
        QString path = folder.path() + u'/' + name;
        int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC,
                        0600);
        ~SettingsFolder() {
            if (fd >= 0) ::close(fd);
        }
    } settingsFolder;
    const SettingsFolder& s = settingsFolder;
    // Setup that failed aborts rather than returning, so the fuzzer reports it instead of silently
    // testing nothing.
    if (!s.folder.isValid() || s.fd < 0) std::abort();

    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)settings::fromCp932(bytes);

    // pwrite may write fewer bytes than asked, so the loop resumes at the offset reached, retries
    // on EINTR and aborts on any other error or a zero-byte write.
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(s.fd, data + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        done += std::size_t(n);
    }
    // Cuts off what a longer earlier input left: after a 100-byte input, a 40-byte one would
    // otherwise leave 60 stale bytes at the end.
    if (::ftruncate(s.fd, off_t(size)) != 0) std::abort();

    for (const settings::FileDeclaration* file :
         {&settings::databaseFile(), &settings::outputFile(), &settings::positionFile()}) {
        QStringList values;
        (void)settings::readRecordAt(s.path, *file, values);
    }
}

void runQueryText(const std::uint8_t* data, std::size_t size) {
    using namespace datasource;
    // Opened once from the workbook named at build time; a failure aborts, since every query would
    // fail without it.
    static const std::shared_ptr<Workbook> workbook = [] {
        auto wb = std::make_shared<Workbook>();
        QFile file(QStringLiteral(PELLIX_SAMPLE_WORKBOOK));
        if (!file.open(QIODevice::ReadOnly) || !wb->openBytes(file.readAll(), file.fileName()))
            std::abort();
        return wb;
    }();
    RecordSource::Options options;
    options.timeLimitMs = 2000;
    RecordSource source;
    if (!source.open(workbook, QString::fromUtf8(bytesOf(data, size)), options)) return;
    (void)source.columnNames();
    qint64 rows = 0;
    (void)source.count(rows);
    for (int i = 0; i < 256 && !source.atEnd(); ++i) {
        (void)source.record();
        for (int c = 0; c < source.columnCount(); ++c) (void)source.value(c);
        if (!source.moveNext()) break;
    }
}

void makeBarcode(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return;
    // Sign-extends each of the first three bytes into a value from -128 to 127: byte 0xFF gives
    // -1, byte 0x7F gives 127.
    const auto parameter = [](std::uint8_t b) { return std::int16_t(std::int8_t(b)); };
    const std::int16_t p1 = parameter(data[0]);
    const std::int16_t p2 = parameter(data[1]);
    const std::int16_t p3 = parameter(data[2]);
    const QByteArray text = bytesOf(data + 3, size - 3);
    (void)platform::janDigits(text);
    platform::PictureSlot slot;
    if (platform::BarcodeCopy(text, p1, p2, p3, slot) && slot.picture) {
        (void)slot.picture->naturalSizeMm();
        QImage page(200, 80, QImage::Format_RGB32);
        QPainter painter(&page);
        slot.picture->paint(painter, QRectF(1, 1, 150, 60));
    }
}

}  // namespace pellix::fuzz
