/*
 * Turns the argument array, program name included, into strings and returns the chosen mode's exit
 * status.
 */
#include <string>
#include <vector>

#include "app/modes.hpp"

int main(int argc, char** argv) { return mokrel::run(std::vector<std::string>(argv, argv + argc)); }
