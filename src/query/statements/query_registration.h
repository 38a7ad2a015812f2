#pragma once
// The query engine's one registration: fills the engine's call into the
// executor (and registers the formula language it uses). The program's start and every test program that runs queries
// call it once before they open a database.

void RegisterQueryEngine();
