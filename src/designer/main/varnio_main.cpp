// varnio [database.dbs [form]]: the form designer.

#include "designer/program.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
