// The settings file parser on any bytes. Besides the sanitizers' checks: writing back what was
// read is stable (a second write changes nothing), and a value written is read back.
#include "model/settings.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const SettingsDocument first = SettingsDocument::parse(text);
    const QByteArray once = first.toText();
    SettingsDocument second = SettingsDocument::parse(once);
    if (second.toText() != once)
        std::abort();

    const QByteArray written = text.first(std::min<qsizetype>(text.size(), 64)).toByteArray();
    second.setValue(SettingsKey, "fuzzed", SettingsValue(written));
    const SettingsDocument third = SettingsDocument::parse(second.toText());
    if (third.value(SettingsKey, "FUZZED") != std::optional<SettingsValue>(written))
        std::abort();
    return 0;
}
