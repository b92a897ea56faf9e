#include "datasource/Workbook.h"

#include "datasource/BookReaders.h"
#include "platform/MessageText.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellix::datasource {

namespace {

// Beyond this a file is not a workbook of any format read but something else.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// A file descriptor closed on scope exit.
struct FileHandle {
    int fd = -1;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

// Stands for a path that names something other than a file or a folder (a device, a FIFO, a
// socket); no errno value means that.
constexpr int kNotRegular = -1;

// Where a path failed: looking it up, opening the file, or reading it.
enum class PathStep { Find, Open, Read };

// A workbook path that cannot be opened or read, with the reason in the user's words.
Result unusablePath(const QString& path, int error, PathStep step = PathStep::Open) {
    QString description;
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            description = QStringLiteral("ブック「%1」を開けません。ファイルが見つかりません。");
            break;
        case EISDIR:
            description =
                QStringLiteral("ブック「%1」を開けません。ファイルではなくフォルダーです。");
            break;
        case EACCES:
        case EPERM:
            if (step == PathStep::Find)
                description =
                    QStringLiteral("ブック「%1」を開けません。フォルダーに入る権限がありません。");
            else
                description =
                    QStringLiteral("ブック「%1」を開けません。ファイルを読む権限がありません。");
            break;
        case kNotRegular:
            description =
                QStringLiteral("ブック「%1」を開けません。通常のファイルではありません。");
            break;
        case ENAMETOOLONG:
            description = QStringLiteral("ブック「%1」を開けません。パスが長すぎます。");
            break;
        case ELOOP:
            description =
                QStringLiteral("ブック「%1」を開けません。シンボリックリンクの参照が多すぎます。");
            break;
        default:
            description = step == PathStep::Read
                              ? QStringLiteral("ブック「%1」を読み込めません（%2）。")
                              : QStringLiteral("ブック「%1」を開けません（%2）。");
            return Result::failure(
                ErrorKind::PathUnusable,
                description.arg(platform::shortened(path), platform::systemErrorText(error)));
    }
    return Result::failure(ErrorKind::PathUnusable, description.arg(platform::shortened(path)));
}

}  // namespace

Result notAWorkbook(const QString& fileName) {
    return Result::failure(ErrorKind::NotWorkbook,
                           QStringLiteral("「%1」は読める形式のブックではありません。読めるのは "
                                          "Excel (.xls .xlsx)、OpenDocument (.ods)、CSV "
                                          "(.csv .txt) のファイルです。")
                               .arg(platform::shortened(fileName)));
}

Result corruptBook(const QString& fileName) {
    return Result::failure(ErrorKind::Corrupt,
                           QStringLiteral("ブック「%1」は壊れているため読めません。")
                               .arg(platform::shortened(fileName)));
}

Result protectedBook(const QString& fileName) {
    return Result::failure(ErrorKind::Protected,
                           QStringLiteral("ブック「%1」はパスワードで保護されているため読めません。"
                                          "保護を解除して保存し直してください。")
                               .arg(platform::shortened(fileName)));
}

Result sheetTooLarge(const QString& fileName, const QString& sheetName) {
    return Result::failure(
        ErrorKind::Corrupt,
        QStringLiteral("ブック「%1」のシート「%2」は 1048576 行か 16384 列を超えるため読めません。")
            .arg(platform::shortened(fileName), platform::shortened(sheetName)));
}

Result tooManyCells(const QString& fileName) {
    return Result::failure(ErrorKind::Corrupt,
                           QStringLiteral("ブック「%1」は値のあるセルが多すぎるため読めません。")
                               .arg(platform::shortened(fileName)));
}

Result tooMuchContent(const QString& fileName) {
    return Result::failure(
        ErrorKind::Corrupt,
        QStringLiteral(
            "ブック「%1」は読み込むと大きすぎるため読めません（文字列かセルが多すぎます）。")
            .arg(platform::shortened(fileName)));
}

Result readTooLong() {
    return Result::failure(
        ErrorKind::Interrupted,
        QStringLiteral("ブックの読み込みに時間がかかりすぎるため中止しました。"));
}

Result tooManySheets(const QString& fileName) {
    return Result::failure(ErrorKind::Corrupt,
                           QStringLiteral("ブック「%1」はシートか書式が多すぎるため読めません。")
                               .arg(platform::shortened(fileName)));
}

Result unreadablePackage(const QString& fileName) {
    return Result::failure(
        ErrorKind::NotWorkbook,
        QStringLiteral("ブック「%1」は読めない形式で保存されています（ZIP の暗号化か、deflate "
                       "以外の圧縮）。Excel などで通常の形式で保存し直してください。")
            .arg(platform::shortened(fileName)));
}

ReadBudget::ReadBudget(std::uint64_t fileBytes) {
    constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
    constexpr std::uint64_t kMost = std::uint64_t(1) << 30;
    memoryLimit_ = fileBytes >= kMost / 64 ? kMost : std::min(kMost, fileBytes * 64 + 16 * kMiB);
}

bool ReadBudget::takeCells(std::uint64_t n) {
    if (n > kMaxCells - cells_) return false;
    if (n > (memoryLimit_ - memory_) / sizeof(Cell)) return false;
    cells_ += n;
    memory_ += n * sizeof(Cell);
    return true;
}

bool ReadBudget::takeMemory(std::uint64_t bytes) {
    if (bytes > memoryLimit_ - memory_) return false;
    memory_ += bytes;
    return true;
}

bool TextTable::add(QByteArrayView text, std::uint32_t& index) {
    const std::size_t at = std::size_t(block.size());
    block.append(text);
    return addFrom(at, index);
}

bool TextTable::addFrom(std::size_t at, std::uint32_t& index) {
    const std::size_t end = std::size_t(block.size());
    if (spans.size() >= std::numeric_limits<std::uint32_t>::max() ||
        end > std::numeric_limits<std::uint32_t>::max() || at > end)
        return false;
    spans.emplace_back(std::uint32_t(at), std::uint32_t(end - at));
    index = std::uint32_t(spans.size() - 1);
    return true;
}

Result makeReader(QByteArray bytes, const QString& fileName, std::unique_ptr<BookReader>& reader,
                  BookGlobals& globals, TextTable& texts, ReadBudget& budget) {
    if (looksLikeCompoundFile(bytes))
        return makeXlsReader(std::move(bytes), fileName, reader, globals, texts, budget);
    if (looksLikeZip(bytes))
        return makePackageReader(std::move(bytes), fileName, reader, globals, texts, budget);
    if (isTextTableName(fileName))
        return makeCsvReader(std::move(bytes), fileName, reader, globals, texts, budget);
    // The XLS reader also knows the bare worksheet streams of Excel 2 to 4.
    return makeXlsReader(std::move(bytes), fileName, reader, globals, texts, budget);
}

Workbook::Workbook() = default;
Workbook::~Workbook() = default;

QString Workbook::errorText(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return QStringLiteral("#NULL!");
        case 0x07:
            return QStringLiteral("#DIV/0!");
        case 0x0F:
            return QStringLiteral("#VALUE!");
        case 0x17:
            return QStringLiteral("#REF!");
        case 0x1D:
            return QStringLiteral("#NAME?");
        case 0x24:
            return QStringLiteral("#NUM!");
        case 0x2A:
            return QStringLiteral("#N/A");
        default:
            return QStringLiteral("#N/A");
    }
}

Result Workbook::openFile(const QString& path, QDeadlineTimer deadline) {
    if (path.isEmpty())
        return Result::failure(ErrorKind::PathUnusable,
                               QStringLiteral("ブックのパスが設定されていません。"));
    // A name with a NUL in it names no file; the system would see only the part before it.
    if (path.contains(QChar(0))) return unusablePath(path, ENOENT);
    const QByteArray name = QFile::encodeName(path);

    // Only a regular file is opened: opening a FIFO would wait for a writer, and a device may
    // act on being opened.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return unusablePath(path, errno, PathStep::Find);
    if (!S_ISREG(st.st_mode)) return unusablePath(path, S_ISDIR(st.st_mode) ? EISDIR : kNotRegular);
    const FileHandle file{::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) return unusablePath(path, errno);
    // The path may have been replaced between the two looks.
    if (::fstat(file.fd, &st) != 0) return unusablePath(path, errno);
    if (!S_ISREG(st.st_mode)) return unusablePath(path, S_ISDIR(st.st_mode) ? EISDIR : kNotRegular);

    const QString shortName = QFileInfo(path).fileName();
    const auto tooBig = [&] {
        return Result::failure(ErrorKind::NotWorkbook,
                               QStringLiteral("「%1」は大きすぎるため、ブックとして読めません。")
                                   .arg(platform::shortened(shortName)));
    };
    if (st.st_size > kMaxFileBytes) return tooBig();
    // The file is read to its end, whatever size it had when it was looked at.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > kMaxFileBytes) return tooBig();
            bytes.resize(std::min<qsizetype>(got * 2, kMaxFileBytes + 1));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unusablePath(path, errno, PathStep::Read);
        if (n == 0) break;
        got += n;
    }
    bytes.truncate(got);
    // The bytes are handed over: a compound file's go as soon as its workbook stream has been
    // copied out, before the workbook is read, so that the two are never in memory together with
    // the cells; a text file's stay as the book's texts.
    if (deadline.hasExpired()) return readTooLong();
    return open(std::move(bytes), shortName, deadline);
}

Result Workbook::openBytes(const QByteArray& bytes, const QString& fileName,
                           QDeadlineTimer deadline) {
    return open(bytes, fileName, deadline);
}

Result Workbook::open(QByteArray bytes, const QString& fileName, QDeadlineTimer deadline) {
    fileName_ = fileName;
    sheetNames_.clear();
    date1904_ = false;
    sheets_.clear();
    refused_.clear();
    texts_ = {};
    reader_.reset();
    budget_ = std::make_unique<ReadBudget>(std::uint64_t(bytes.size()));
    budget_->setDeadline(deadline);
    csv_ = !looksLikeCompoundFile(bytes) && !looksLikeZip(bytes) && isTextTableName(fileName);
    BookGlobals globals;
    std::unique_ptr<BookReader> reader;
    Result made = makeReader(std::move(bytes), fileName, reader, globals, texts_, *budget_);
    if (!made) {
        // A reader stopped by its deadline may have ended in any of its refusals.
        if (budget_->expired()) made = readTooLong();
        texts_ = {};
        return made;
    }
    // The shared texts take no more room than they need; a sheet's texts are added when it is read.
    texts_.block.squeeze();
    reader_ = std::move(reader);
    sheetNames_ = globals.names;
    date1904_ = globals.date1904;
    sheets_.resize(std::size_t(sheetNames_.size()));
    refused_.resize(std::size_t(sheetNames_.size()));
    return Result::success();
}

std::uint64_t Workbook::memoryUsed() const {
    if (!budget_) return 0;
    return budget_->memoryTaken() + (csv_ ? std::uint64_t(texts_.block.size()) : 0);
}

int Workbook::findSheet(const QString& name) const {
    // Text has one sheet, whatever name the settings give it.
    if (csv_) return sheetNames_.isEmpty() ? -1 : 0;
    const QString folded = name.toCaseFolded();
    for (qsizetype i = 0; i < sheetNames_.size(); ++i)
        if (sheetNames_[i].toCaseFolded() == folded) return int(i);
    return -1;
}

Result Workbook::readSheet(int index, std::shared_ptr<const Sheet>& sheet,
                           QDeadlineTimer deadline) {
    sheet.reset();
    if (!reader_ || index < 0 || std::size_t(index) >= sheets_.size())
        return corruptBook(fileName_);
    // Another entry may name the same cells: they are read once, for the first of them.
    const std::size_t source = reader_->sameCellsAs(std::size_t(index));
    if (source >= sheets_.size()) return corruptBook(fileName_);
    if (!refused_[source].ok()) return refused_[source];
    std::shared_ptr<const Sheet>& kept = sheets_[source];
    if (!kept) {
        budget_->setDeadline(deadline);
        if (budget_->expired()) return readTooLong();
        auto read = std::make_shared<Sheet>();
        read->name = sheetNames_[qsizetype(source)];
        const std::size_t textsBefore = texts_.spans.size();
        const qsizetype blockBefore = texts_.block.size();
        const ReadBudget before = *budget_;
        Result r = reader_->readSheet(source, *read, texts_);
        if (!r) {
            if (budget_->expired()) r = readTooLong();
            // The texts of a sheet that could not be read are not kept, nor counted.
            *budget_ = before;
            texts_.spans.resize(textsBefore);
            if (texts_.block.size() > blockBefore) texts_.block.truncate(blockBefore);
            // A sheet stopped by the deadline may be read again under another one.
            if (r.kind != ErrorKind::Interrupted) refused_[source] = r;
            return r;
        }
        kept = std::move(read);
    }
    sheet = kept;
    return Result::success();
}

// Cells come in row order from every writer we know; sorts only when they do not, and keeps the
// last of several cells written at one position.
void inPositionOrder(std::vector<Cell>& cells) {
    const auto before = [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    };
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (out > 0 && cells[out - 1].row == cells[i].row && cells[out - 1].col == cells[i].col)
            cells[out - 1] = cells[i];
        else
            cells[out++] = cells[i];
    }
    cells.resize(out);
}

}  // namespace pellix::datasource
