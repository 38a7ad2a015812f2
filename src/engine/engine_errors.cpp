/*
 * Records failures in the handle and finds a code's message by linear search.
 */
#include "engine/engine_errors.h"

#include <string>

#include "engine/database.h"

ErrorCode SetError(Database& db, ErrorCode code) {
  db.lastError = ErrorNumber(code);
  return code;
}

ErrorCode SetError(Database& db, ErrorCode code, std::u16string_view text) {
  db.lastError = ErrorNumber(code);
  // Copied, so the caller's text need not outlive the call.
  db.lastErrorText = std::u16string(text);
  return code;
}

std::u16string_view FindDbengineErrorText(std::int32_t code) {
  for (const DbengineError& e : DbengineErrors) {
    // Entry 0 matches any code, so it must stay last: 90 gets "***".
    if (e.code == code || e.code == 0) return e.text;
  }
  return DbengineErrors.back().text;
}
