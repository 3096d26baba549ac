// dobby-register: files a staged dobby pattern into the pattern store and records it.
#include "command/run.h"

int main(int argc, char** argv) { return zel::run(argc, argv); }
