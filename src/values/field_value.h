#pragma once
// The typed value that every subsystem passes around, its type codes and its
// status byte.
//
// What must stay true:
// 1. `value` holds the payload little-endian in its first bytes as the type
//    needs them (1, 2, 4 or 8: the type's width in a stored record,
//    `StoredWidth` of engine/stored_format.h); bytes a type does not use are 0
//    after a parse.
// 2. `data` owns the contents of a BLOB (type 11) or large object (type 21)
//    and is empty for every other type; `dataSize` is always data.size().
// 3. The text of a text value never lives here; it travels beside the value.

#include <array>
#include <cstdint>
#include <vector>

// One byte; kept as a plain byte because stored records carry it as one and
// callers do arithmetic on it (a fixed decimal's decimals are type - 12).
using FieldType = std::uint8_t;

inline constexpr FieldType TypeInt8 = 2;
inline constexpr FieldType TypeInt8Alt = 3;  // parsed and shown like TypeInt8
inline constexpr FieldType TypeInt16 = 4;
inline constexpr FieldType TypeInt32 = 5;
inline constexpr FieldType TypeInt64 = 6;
inline constexpr FieldType TypeFloat = 7;
inline constexpr FieldType TypeDouble = 8;
inline constexpr FieldType TypeDate = 9;
inline constexpr FieldType TypeText = 10;
inline constexpr FieldType TypeBlob = 11;
inline constexpr FieldType TypeAutoNumber = 12;
inline constexpr FieldType TypeFixed1 = 13;  // 1 decimal ... TypeFixed8 = 8 decimals
inline constexpr FieldType TypeFixed2 = 14;
inline constexpr FieldType TypeFixed3 = 15;
inline constexpr FieldType TypeFixed4 = 16;
inline constexpr FieldType TypeFixed5 = 17;
inline constexpr FieldType TypeFixed6 = 18;
inline constexpr FieldType TypeFixed7 = 19;
inline constexpr FieldType TypeFixed8 = 20;
inline constexpr FieldType TypeLargeObject = 21;
inline constexpr FieldType TypeExpression = 22;   // literal kind only, never stored
inline constexpr FieldType TypeColumnRef = 23;    // literal kind only, never stored
inline constexpr FieldType TypeAskStoredSize = 124;  // field read: stored size of a BLOB
inline constexpr FieldType TypeAskRawSize = 125;     // field read: uncompressed size

constexpr bool IsFixedType(FieldType t) { return t >= TypeFixed1 && t <= TypeFixed8; }
constexpr int FixedDecimals(FieldType t) { return t - 12; }
constexpr bool IsIntegerClass(FieldType t) {
  return (t >= TypeInt8 && t <= TypeInt64) || t == TypeDate || t == TypeAutoNumber;
}
constexpr bool IsFloatClass(FieldType t) { return t == TypeFloat || t == TypeDouble; }

// The state byte. Any other byte value may occur in a damaged value and is
// shown as an unknown status.
enum ValueStatus : std::int8_t {
  StatusNoRecord = -1,  // no current record, or the row is deleted
  StatusNull = 0,       // no value, or an empty non-text input
  StatusPresent = 1,
};

struct FieldValue {
  std::array<std::uint8_t, 8> value{};
  ValueStatus state = StatusNull;
  FieldType type = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t dataSize = 0;
};

// Powers of ten 10^0 .. 10^18, indexed by a number of decimals.
inline constexpr std::array<std::int64_t, 19> PowersOfTen = {
    1LL,
    10LL,
    100LL,
    1000LL,
    10000LL,
    100000LL,
    1000000LL,
    10000000LL,
    100000000LL,
    1000000000LL,
    10000000000LL,
    100000000000LL,
    1000000000000LL,
    10000000000000LL,
    100000000000000LL,
    1000000000000000LL,
    10000000000000000LL,
    100000000000000000LL,
    1000000000000000000LL,
};

// Payload access, little-endian in the value bytes.
void SetPayloadInt64(FieldValue& v, std::int64_t x);  // all 8 bytes
void SetPayloadInt32(FieldValue& v, std::int32_t x);  // first 4 bytes, rest untouched
void SetPayloadInt16(FieldValue& v, std::int16_t x);
void SetPayloadInt8(FieldValue& v, std::int8_t x);
void SetPayloadFloat(FieldValue& v, float x);
void SetPayloadDouble(FieldValue& v, double x);
std::int64_t PayloadInt64(const FieldValue& v);
std::int32_t PayloadInt32(const FieldValue& v);
std::int16_t PayloadInt16(const FieldValue& v);
std::int8_t PayloadInt8(const FieldValue& v);
float PayloadFloat(const FieldValue& v);
double PayloadDouble(const FieldValue& v);
// The second 32-bit word (a parsed text's length).
std::uint32_t PayloadHighWord(const FieldValue& v);
void SetPayloadHighWord(FieldValue& v, std::uint32_t x);

// The payload of an integer-class value sign-extended from its type's width
// (types 2-6, 9, 12); 0 for other types.
std::int64_t PayloadAsInteger(const FieldValue& v);

// Hands BLOB or large-object contents to the value, keeping dataSize in step.
void SetFieldData(FieldValue& v, std::vector<std::uint8_t> bytes);
