// tunemark-server's request head parser on any bytes: besides the sanitizers' checks, whatever
// it accepts is a GET, HEAD or POST (with a length) of a path.
#include "requesthead.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView head(reinterpret_cast<const char*>(data), qsizetype(size));
    const RequestHead r = parseRequestHead(head);
    if (r.status == 0 && (!r.path.startsWith('/') ||
                          (r.method != "GET" && r.method != "HEAD" && r.method != "POST")))
        std::abort();
    if (r.status == 0 && r.method == "POST" && r.contentLength < 0)
        std::abort();
    if (r.status != 0 && r.status != 400 && r.status != 405 && r.status != 411 && r.status != 505)
        std::abort();
    return 0;
}
