/*
 * Turns the command line into options and runs the server with them; rejected arguments print the
 * error and usage, then exit with 2.
 */
#include <iostream>

#include "shell/devbridge/devbridge_server.h"

int main(int argc, char** argv) {
    std::string error;
    auto options = remdex::devbridge::parse_options(argc, argv, error);
    if (!options) {
        std::cerr << error << "\nusage: remdex-devbridge --data-dir DIR [--port N] [--ui DIR] "
                     "[--clock YYYY-MM-DDTHH:MM:SS] [--no-background] [--device-name NAME --machine-key KEY]\n";
        return 2;
    }
    return remdex::devbridge::run(*options);
}
