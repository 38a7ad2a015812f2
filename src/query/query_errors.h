#pragma once
// Error codes of the query engine beyond the engine's own table
// (engine/engine_errors.h holds the codes both share).

#include <cstdint>

inline constexpr std::int32_t ErrSourceNotFound = 16;      // a FROM item did not open
inline constexpr std::int32_t ErrOutputColumn = 18;        // an output column was not made
inline constexpr std::int32_t ErrUnionColumnCount = 21;
inline constexpr std::int32_t ErrUnionColumnType = 22;
inline constexpr std::int32_t ErrClauseOrder = 100;
inline constexpr std::int32_t ErrMalformedClause = 101;
inline constexpr std::int32_t ErrNoSqlText = 102;
inline constexpr std::int32_t ErrBareName = 103;
inline constexpr std::int32_t ErrOutOfMemory = 113;
