// vantrel-gamehost: the game host and its game server on 127.0.0.1 without the app, or
// (--write-pages) the page folder that any static server can serve.
#include "gamehost/GameHost.hpp"
#include "gamehost/StandaloneOptions.hpp"

#include <csignal>
#include <iostream>
#include <stdexcept>

int main(int argc, char** argv)
{
    gamehost::StandaloneOptions options;
    try {
        options = gamehost::parseStandaloneOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::cerr << "vantrel-gamehost: " << error.what() << "\n" << gamehost::standaloneUsage();
        return 2;
    }
    try {
        if (options.writePages) {
            gamehost::writePageFolder(*options.writePages, options.pageFolder);
            std::cout << "vantrel-gamehost: wrote the pages to " << options.writePages->string() << std::endl;
            return 0;
        }
        // Taken by sigwait below, in no thread of the server.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        sigaddset(&stop, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);

        gamehost::GameHost host(options.host);
        host.start();
        std::cout << "vantrel-gamehost: serving " << host.baseUrl() << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
        host.stop();
    } catch (const std::exception& error) {
        std::cerr << "vantrel-gamehost: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
