/*
 * The entry point hands the whole program to shell_main.
 */
#include "src/main/shell_main.h"

int main() { torvelin::shell_main(); }
