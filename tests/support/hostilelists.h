// List documents in the shapes that ask the most of the list parse for their size, for the
// tests that check what it makes of them and the benchmark that times it on them.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

namespace tunemark::test {

enum class HostileShape {
    // One long name and records whose only value is a looked-up field name, so each station
    // asks for the long name.
    LongValue,
    // Records of nothing but the looked-up field names, each of which takes a long name.
    NamesAsValues,
    // The most fields a list keeps, the looked-up names last in each record and each taking a
    // long name.
    ManyFields,
    // Listen addresses as long as a station keeps, of bytes that each take three escaped.
    EscapedAddresses,
    // Short complete records, many more than a list keeps.
    MostStations,
};

inline constexpr std::array<HostileShape, 5> HostileShapes{
    HostileShape::LongValue, HostileShape::NamesAsValues, HostileShape::ManyFields,
    HostileShape::EscapedAddresses, HostileShape::MostStations};

const char* hostileShapeName(HostileShape shape);

struct HostileList {
    QByteArray document;
    std::int32_t records = 0;       // records written; a parse keeps at most MaxListStations
    std::int64_t listenerTotal = 0; // the listeners the records kept state together
    QByteArray lastKey;             // the last kept station's key, where the shape says it
};

// A document in the shape, of `bytes` bytes or a little more. The long names are digits that
// read as 7, with zeros before it, so a number looked up through one reads all of it.
HostileList hostileList(HostileShape shape, qsizetype bytes);

} // namespace tunemark::test
