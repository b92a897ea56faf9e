#include "datasource/WorkbookCache.h"

#include "datasource/Workbook.h"

#include <QFile>

#include <sys/stat.h>

namespace pellix::datasource {

namespace {

// What tells one state of a file from another; false when the path names no regular file
// (reading it then reports why).
template <class Key>
bool keyOf(const QString& path, Key& key) {
    struct stat st {};
    if (path.isEmpty() || path.contains(QChar(0)) ||
        ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    key.path = path;
    key.size = qint64(st.st_size);
    key.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key.device = quint64(st.st_dev);
    key.inode = quint64(st.st_ino);
    return true;
}

}  // namespace

Result WorkbookCache::open(const QString& path, std::shared_ptr<Workbook>& workbook,
                           QDeadlineTimer deadline) {
    workbook.reset();
    Key key;
    const bool known = keyOf(path, key);
    {
        const std::lock_guard lock(mutex_);
        if (known && kept_ && key == key_) {
            workbook = kept_;
            return Result::success();
        }
    }
    auto read = std::make_shared<Workbook>();
    if (Result r = read->openFile(path, deadline); !r) return r;
    // The file may have changed while it was read: the key is taken again after reading, and a
    // workbook whose file did not stay the same is used once and not kept.
    Key after;
    const std::lock_guard lock(mutex_);
    if (known && keyOf(path, after) && after == key) {
        key_ = key;
        kept_ = read;
    } else {
        key_ = {};
        kept_.reset();
    }
    workbook = std::move(read);
    return Result::success();
}

void WorkbookCache::clear() {
    const std::lock_guard lock(mutex_);
    key_ = {};
    kept_.reset();
}

Result openWorkbook(WorkbookCache* cache, const QString& path, std::shared_ptr<Workbook>& workbook,
                    QDeadlineTimer deadline) {
    if (cache) return cache->open(path, workbook, deadline);
    workbook = std::make_shared<Workbook>();
    if (Result r = workbook->openFile(path, deadline); !r) {
        workbook.reset();
        return r;
    }
    return Result::success();
}

}  // namespace pellix::datasource
