#include "engine/engine_errors.h"

std::u16string_view FindDbengineErrorText(std::int32_t code) {
  for (const DbengineError& e : DbengineErrors) {
    if (e.code == code || e.code == 0) return e.text;
  }
  return DbengineErrors.back().text;
}
