/*
 * Process entry point: hands the main thread to talvora::run, which never returns.
 */
#include "lib/run.h"

int main() {
  talvora::run();
}
