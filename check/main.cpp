// dobby-check: audits a data store against its lists, and repairs what can be repaired safely.
#include "check/run.h"

int main(int argc, char** argv) { return zel::check::run(argc, argv); }
