#pragma once

#include <QPageSize>
#include <QString>

namespace pellix::platform {

// The name of a page as the operator reads it: the name Japanese shops use where there is one
// (B5 (JIS), はがき, 長形3号, …), the international name otherwise (A4 stays A4).
QString paperName(const QPageSize& page);

}  // namespace pellix::platform
