// A directory's answer to a vote, on any bytes. Besides the sanitizers' checks: the message is one
// short line, and an answer too long to read is never a vote counted.
#include "model/singlelinetext.h"
#include "query/directoryparse.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const VoteAnswer answer = parseVoteAnswer(text);
    if (answer.message.size() > MaxVoteMessageLength ||
        singleLineText(answer.message) != answer.message)
        std::abort();
    if (text.size() > MaxVoteAnswerBytes && (answer.ok || !answer.message.isEmpty()))
        std::abort();
    return 0;
}
