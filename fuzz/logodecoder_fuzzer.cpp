// Station pictures on any bytes. Besides the sanitizers' checks: a picture that decodes fits
// the square it is kept in and is never empty.
#include "logos/logodecoder.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    LogoLimits limits;
    // Sides and memory as the program allows, but no time limit to wait out in a fuzz run.
    limits.timeLimitMs = 60000;
    const std::optional<QImage> image = decodeLogo(bytes, limits);
    if (image &&
        (image->isNull() || image->width() > limits.keptSide || image->height() > limits.keptSide))
        std::abort();
    return 0;
}
