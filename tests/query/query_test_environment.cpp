// Every query test runs with the query engine registered, as the program does.

#include "query/statements/query_registration.h"

namespace {
const bool registered = (RegisterQueryEngine(), true);
}  // namespace
