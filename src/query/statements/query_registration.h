#pragma once
// The query engine's one registration: fills the engine's calls into the
// query engine (a saved query named where a table was looked for, the rows
// of a Derived recordset, a LOOKUP column's reads and writes) and registers
// the formula language it uses. The program's start and every test program
// that runs queries call it once before they open a database.

void RegisterQueryEngine();
