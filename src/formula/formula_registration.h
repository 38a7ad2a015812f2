#pragma once
// The formula language's entries in the engine's upward calls. The program's
// start and every test program that uses the formula language call it once,
// before they open a database.

void RegisterFormulaLanguage();
