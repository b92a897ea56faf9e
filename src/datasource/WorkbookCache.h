#pragma once

#include "platform/Result.h"

#include <QDeadlineTimer>
#include <QString>
#include <memory>
#include <mutex>

namespace pellix::datasource {

class Workbook;

// The last workbook read, kept for the next user of the same file: the record count, the preview
// of each job form and every print run open one workbook again and again, and each would
// otherwise read and parse it anew. A file is the same while its path, size, modification time,
// device and inode are; a file that changed in any of them is read again.
class WorkbookCache {
  public:
    // The workbook at path: the one kept when the file is unchanged, else read anew (and kept
    // when it could be read), stopping when the deadline passes.
    Result open(const QString& path, std::shared_ptr<Workbook>& workbook,
                QDeadlineTimer deadline = QDeadlineTimer::Forever);
    // Forgets the workbook kept.
    void clear();

  private:
    struct Key {
        QString path;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 device = 0, inode = 0;
        bool operator==(const Key&) const = default;
    };
    std::mutex mutex_;
    Key key_;
    std::shared_ptr<Workbook> kept_;
};

// The workbook at path through the cache when there is one, else read anew.
Result openWorkbook(WorkbookCache* cache, const QString& path, std::shared_ptr<Workbook>& workbook,
                    QDeadlineTimer deadline = QDeadlineTimer::Forever);

}  // namespace pellix::datasource
