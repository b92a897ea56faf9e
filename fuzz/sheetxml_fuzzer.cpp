// libFuzzer entry: the first byte chooses the format (even: .xlsx, odd: .ods), the rest is the
// worksheet part, packed into a well-formed container so that changes reach the XML readers. An
// .xlsx part is also read by two threads, which must give what one thread gives.
#include "FuzzWorkbook.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool xlsx = (data[0] & 1) == 0;
    pellix::fuzz::readSheetPart(data + 1, size - 1, xlsx);
    if (xlsx && !pellix::fuzz::sameReadingInTwoThreads(data + 1, size - 1)) std::abort();
    return 0;
}
