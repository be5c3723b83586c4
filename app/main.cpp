#include "app/program.h"

int main() { return app::program_main(); }
