// Opens the route of one profile (JSON on the command line), prints its
// local port and keeps it up until standard input closes. Used by the
// benchmarks to compare our SSH route with ssh -L.
#include <cstdio>
#include <iostream>
#include <string>

#include "connection/model/model.h"
#include "lib/paths.h"
#include "db/route/route.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: route_port SETTINGS_DIR PROFILE_JSON HOST PORT\n");
        return 2;
    }
    tazlo::lib::paths::set_settings_folder(argv[1]);
    auto profile = tazlo::connection::model::read_connection(std::string_view(argv[2]));
    if (!profile) {
        std::fprintf(stderr, "%s\n", profile.message().c_str());
        return 2;
    }
    tazlo::db::route::Endpoint endpoint{argv[3], static_cast<std::uint16_t>(std::stoi(argv[4]))};
    auto port = tazlo::db::route::local_port(*profile, endpoint, std::chrono::seconds(30));
    if (!port) {
        std::fprintf(stderr, "%s\n", port.message().c_str());
        return 1;
    }
    std::printf("%u\n", unsigned(*port));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    tazlo::db::route::close(profile->id);
    return 0;
}
