// vmkt-sim FILE...: plays scenario files against the clock in virtual time.
// vmkt-sim --steps: lists the steps ("step NAME") and the checks that follow
// "expect" ("check NAME"), one a line, as the driver's tables hold them.
#include "sim/runner.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: vmkt-sim FILE... | vmkt-sim --steps\n";
        return 2;
    }
    if (argc == 2 && std::string(argv[1]) == "--steps") {
        for (const std::string& name : vmkt::sim::stepNames())
            std::cout << "step " << name << '\n';
        for (const std::string& name : vmkt::sim::checkNames())
            std::cout << "check " << name << '\n';
        return 0;
    }
    return vmkt::sim::runFiles(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
